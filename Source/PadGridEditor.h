#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "LedColourCode.h"
#include "LivePlayState.h"
#include "MidiInputLights.h"
#include "RelaxedAtomic.h"
#include "Scale.h"

#include <iostream>
#include <stdexcept>

class PavixData;

/** Which LED array decides the colour of every pad (field settingMode); also the item id in its box. */
enum LedSettingMode : int
{
    ledsByPitchClass = 1,
    ledsByPad = 2,
    ledsByMidiNote = 3
};

/** How the engine shows the colours on the controller (field redAndYellowLEDs); item id is value + 1. */
enum PavixLedMode : int
{
    redAndYellow = 0,
    redOnlyYellowOnTouch = 1,
    yellowOnTouchOnly = 2
};

/**
    The hexagonal pad grid that both layout editors are built on.

    It shows the controller's 48 pads, six rows of eight with the odd rows shifted
    right by half a pad, each labelled with its note and filled with the colour its
    LED is to show. It keeps the LED arrays (by pad, by pitch class, by MIDI note),
    derives the per-pad LED view the engine lights the controller from, and owns the
    LED controls every layout editor has: the setting-mode box, the Pavix LED mode box
    and the Clear button. The editors built on it bring the note array, their own
    controls, colours and clicks.

    The note array, the LED arrays, the LED view and the two modes are read by the
    engine thread while the message thread edits them, and a transposition on the
    engine thread rewrites the notes; so they are all relaxed atomics. Everything
    else, refresh() included, belongs to the message thread.
*/
class PadGridEditor : public juce::Component,
                      public juce::ComboBox::Listener,
                      public juce::Button::Listener,
                      private juce::Timer
{
public:
    static constexpr int numRows = 6;
    static constexpr int padsPerRow = 8;
    static constexpr int numPads = numRows * padsPerRow;
    static constexpr int numPadEntries = 50; // 48 pads and two spare entries stored with them
    static constexpr int numPitchClassEntries = 14;
    static constexpr int numMidiNotes = 128;

    ~PadGridEditor() override;

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;

    /** Steps the LED colour of the pad under the click, by the current setting mode. */
    void mouseDownLeds (const juce::MouseEvent&);

    void setByPitchClass();
    void setByMidiNote();

    /** Re-derives the LED view, asks the engine for an all-pads LED update and
        repaints. Message thread: a transposition the engine makes reaches the
        editor through the engine's notices.
    */
    void refresh();

    /** Draws what the player does as it happens: a touched pad fills in
        proportion to its pressure, a pad sounding a note is outlined, and a
        strip at the foot of the controls shows the sliders and buttons. The
        editor looks at state up to 60 times a second and repaints only what
        changed; nothing, while nothing is played. Null stops it.

        With inputLights, a pad or button the MIDI input lights shows that
        light over the layout's colour, as the controller does. */
    void showLivePlay (const LivePlayState* state, const MidiInputLights* inputLights = nullptr);

    /** The strip showing the sliders' positions and the buttons' pressures. */
    juce::Rectangle<int> getLiveStripArea() const;

    /** Turns off every LED of the current setting mode's array (no undo), then refreshes. */
    void clearLEDs();

    /** Shows settingMode and redAndYellowLEDs in their boxes without notifying anyone. */
    virtual void loadBoxesFromModel();

    void comboBoxChanged (juce::ComboBox*) override;
    void buttonClicked (juce::Button*) override;

    /** The note name of a pitch-class index (note + 3) mod 12, "-" for the notes
        below -3 whose remainder is negative.
    */
    static juce::String getNoteNameFromNumber (int note);

    /** Octave numbers change between G# and A, so MIDI note 60 is C5. */
    static int getOctaveFromNumber (int note);

    /** The index of a note's pitch class in pitchClassLedArray and the note
        names, (note + 3) mod 12 counted from A; -1 for the notes below -3
        whose remainder is negative. */
    static int pitchClassIndex (int note);

    /** The fill of a pad showing an LED colour code; throws std::invalid_argument for any other code. */
    juce::Colour getPadColour (int code) const;

    //==============================================================================
    RelaxedAtomic<int> padLedArray[numPadEntries];
    RelaxedAtomic<int> pitchClassLedArray[numPitchClassEntries];
    RelaxedAtomic<int> midiNoteLedArray[numMidiNotes];
    RelaxedAtomic<int> padLedView[numPadEntries];

    RelaxedAtomic<int> settingMode{ledsByPitchClass};
    RelaxedAtomic<int> redAndYellowLEDs{redAndYellow};

    /** The settings model that owns this editor; set by it right after construction. */
    PavixData* owner = nullptr;

    int hexSize = 0;
    int gridWidth = 0;
    int gridMargin = 3;
    int rowOverlap = 2;

    juce::Point<float> padCentres[numPads];
    juce::Path padPaths[numPads];
    int clickedPad = -1;

    juce::ComboBox settingModeBox;
    juce::ComboBox redAndYellowBox;
    juce::TextButton clearButton;

    //==============================================================================
    /** The Key and Scale boxes show the key and scale the owner keeps (the
        ones the scale lock follows). Choosing either lights that scale in
        this editor the way a player would by hand, root red, the scale's
        other notes yellow and the rest off, in "LEDs by Pitch Class". The
        Scale box says "Custom" whenever the pads do not show the scale it
        would name, so it never claims a scale the colours do not show. */
    juce::ComboBox keyBox;
    juce::ComboBox scaleBox;

    /** Lists the roots and scales to choose from: the twelve pitch classes and
        the twelve-tone scales, or a tuning's degrees and the scales offered in
        it. Scale box item ids are index + 1, then "Custom". */
    void fillScaleBoxes (const juce::StringArray& keyNames, const std::vector<Scale>& offered);

    /** Writes the colours of scale on root into the pitch-class colours (in
        a tuning the degree colours both layouts share) and selects "LEDs by
        Pitch Class"; the caller refreshes. */
    void lightScale (const Scale& scale, int root);

    /** Shows the owner's key and scale in the boxes, quietly: the scale's name
        when the pads show it, "Custom" otherwise. */
    void showScaleChoice();

    /** Whether the scale lock keeps the pad silent and dark: the owner's lock
        is on and the pad's note is outside the scale. */
    bool isLockedOut (int pad) const;

protected:
    /** The colours that tell the two layouts apart. */
    struct Palette
    {
        juce::Colour yellowPad, redPad, labelText;
    };

    /** padNotes is the derived editor's note array; it is only read once construction is over. */
    PadGridEditor (RelaxedAtomic<int>* padNotes,
                   const juce::String& midiNoteModeItemText,
                   const juce::String& refreshTraceText,
                   Palette palette);

    /** Adds the Clear button and the two LED boxes, in that order, after the
        editor's own controls, then the Key and Scale boxes. */
    void addLedControls();

    /** The column of controls to the right of the grid, from the current size. */
    struct ControlColumn
    {
        float rowPitch, gap, width;
        int x, rowHeight;

        int top (int row) const { return (int) ((float) row * rowPitch + gap); }
    };

    ControlColumn getControlColumn() const;

    /** Puts the Key box (a third) and the Scale box side by side in a row of the column. */
    void placeScaleBoxes (const ControlColumn& column, int row);

    /** The combo-box part every layout editor shares: LED boxes, then a refresh. */
    void applyLedBoxChange (juce::ComboBox*);

    /** Hit-tests the click against the painted pads; sets and returns clickedPad (-1 for none). */
    int findPadAt (juce::Point<float> position);

    static juce::Point<float> clickPosition (const juce::MouseEvent&);

    static bool isMidiNote (int note);

    /** Asks the engine to light one pad or all pads from the LED view, which
        is written first. The engine gathers the requests of a pass into one
        LED frame.
    */
    void postLedUpdate (int request);

    /** Runs what a click or a control asked for. Invalid modes and codes can only come
        from a settings file; they are reported on stderr rather than thrown into the
        message loop, which would end the program.
    */
    template <typename Action>
    static void runUserAction (Action&& action)
    {
        try
        {
            action();
        }
        catch (const std::invalid_argument& e)
        {
            std::cerr << "ignored: " << e.what() << std::endl;
        }
    }

    /** Developer trace lines go to standard output, one per line, flushed at once. */
    static void trace (const juce::String& line);

private:
    //==============================================================================
    juce::Point<float> computePadCentre (int pad) const;
    void deriveLedView();
    static void checkSettingMode (int mode);
    static bool isColourCode (int code);
    static int nextColourCode (int code);

    /** The code a pad's LED view takes for a colour: off while the scale lock
        keeps it dark, or while its step does not sound (see isSilent). */
    int viewCode (int pad, int code) const;

    /** With a tuning or a keyboard mapping in force, a pad whose step plays
        nothing (an unmapped key, or one the output cannot reach) must look
        it. Twelve-tone play with its own mapping lights every pad as it
        always did. */
    bool isSilent (int pad) const;

    void applyScaleBoxChange (juce::ComboBox*);

    /** The colours "LEDs by Pitch Class" lights by degree from degree 0: the
        pitch classes from C, or the tuning's degree colours. */
    std::vector<int> colourByDegree() const;
    std::vector<Scale> offeredScales() const;
    int customScaleId() const;

    void timerCallback() override;
    void paintLiveStrip (juce::Graphics&) const;

    RelaxedAtomic<int>* const notes;
    const juce::String refreshTrace;

    /** The play state being shown, and what of it was drawn last. */
    const LivePlayState* live = nullptr;
    std::uint32_t shownChanges = 0;
    int shownPressure[LivePlayState::numPads] = {};
    int shownNote[LivePlayState::numPads] = {};
    int shownSlider[LivePlayState::numSliders] = {};
    int shownButton[LivePlayState::numButtons] = {};

    /** The lights asked for through the MIDI input, and those drawn last. */
    const MidiInputLights* inputLights = nullptr;
    std::uint32_t shownLightChanges = 0;
    int shownLight[LivePlayState::numPads] = {};
    int shownButtonLight[LivePlayState::numButtons] = {};

    int inputLightOf (int pad) const;

    /** With a tuning chosen, labels and pitch-class colours go by its degrees. */
    bool tuned() const;
    bool stepPlays (int step) const;

    /** The colour code of the step's degree; null for a step that does not
        play, or with no tuning. */
    int* degreeLedOf (int step) const;

    /** A pad's label: note and octave, or with a tuning degree and period. */
    juce::String labelOf (int note) const;

    const Palette palette;
    juce::Path outlineScratch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PadGridEditor)
};
