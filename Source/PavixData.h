#pragma once

#include "ArbEditor.h"
#include "EngineCommand.h"
#include "ExpressionCurve.h"
#include "IsoEditor.h"
#include "LineGraph.h"
#include "MapperGraph.h"
#include "RelaxedAtomic.h"
#include "Scale.h"

#include "Tuning.h"
#include "TuningTablePublisher.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

/**
    The settings model: every setting the engine plays from, the four editors
    that keep the layout, LED and curve settings in their own fields, and the
    pointers through which the main panel tells the engine which layout, LED
    mode and curve are in force. Settings persist only through files the user
    saves and loads.

    The message thread writes the settings while the engine thread reads them:
    each one is a RelaxedAtomic read whole at the moment it is used, so a change
    takes effect with the next event. Whatever has to change the engine's play
    state, or needs the LEDs sent, goes through engineCommands instead.
*/
class PavixData
{
public:
    PavixData();
    ~PavixData();

    //==============================================================================
    /** The request value that asks for every pad's LED. */
    static constexpr int allPadsLedUpdate = 50;

    /** The LED request value that means nothing is pending. */
    static constexpr int noLedUpdate = -1;

    /** Room for one entry per pad, reserved up front so that holding pads in
        the monophonic modes never allocates on the engine thread. */
    static constexpr int heldPadsCapacity = 48;

    //==============================================================================
    RelaxedAtomic<int> editMode{1};
    RelaxedAtomic<int> channel{1};
    RelaxedAtomic<int> expChan{1};
    RelaxedAtomic<int> polyMono{1};
    RelaxedAtomic<float> thin{1.0f};
    RelaxedAtomic<int> pollInterval{1};
    RelaxedAtomic<bool> fastVel{true};
    RelaxedAtomic<int> slider0CC{2};
    RelaxedAtomic<int> slider1CC{5};
    RelaxedAtomic<int> numMultiChannels{8};
    RelaxedAtomic<int> expressionMode{1};
    RelaxedAtomic<int> ccToUse{-1};
    RelaxedAtomic<bool> hirescc{false};

    /** MPE: member channels of the lower zone (2 to 1 + mpeChannels) and their
        pitch-bend range in semitones. */
    RelaxedAtomic<int> mpeChannels{defaultMpeChannels};
    RelaxedAtomic<int> mpeBendRange{defaultMpeBendRange};

    static constexpr int defaultMpeChannels = 15;
    static constexpr int defaultMpeBendRange = 48;

    /** The channel of the MIDI input whose notes light pads and buttons
        directly (see MidiInputLights): 1 to 16, or inputDirectChannelOff. */
    RelaxedAtomic<int> inputDirectChannel{defaultInputDirectChannel};

    static constexpr int inputDirectChannelOff = 0;
    static constexpr int defaultInputDirectChannel = 16;

    /** The one way into the engine: the panel's requests and the editors'
        all go through MyPavix::request; the MIDI input, on its own thread,
        posts its one request straight into the queue (see MidiInputLights). */
    EngineCommandQueue engineCommands;

    /** How the editors post a request: MyPavix::request once an engine owns
        this model; until then the request waits in engineCommands. */
    std::function<void (EngineCommand)> requestEngine = [this] (EngineCommand command)
    { engineCommands.push (command); };

    /** The Pavix LED mode in force: redAndYellowLEDs of the layout editor shown. */
    RelaxedAtomic<RelaxedAtomic<int>*> activeLedMode;
    RelaxedAtomic<bool> freeLayoutShown{false};

    //==============================================================================
    /** The key and scale shown in the layout editors' Key and Scale boxes,
        and whether the scale lock is on: a pad whose note is outside that
        scale then plays nothing and stays dark. They name what the lock
        follows, whatever colours the pads show. Saved as scaleRoot (0-11
        semitones above C, or in a tuning of N degrees the degree, 0 to
        N - 1), scaleName (as the Scale box shows it) and scaleLock (1 on,
        0 off).

        Message thread only: the engine is handed the notes the lock lets
        through, whole, by request (see setScaleChoice). */
    int scaleRoot = 0;
    juce::String scaleName{defaultScaleName};
    bool scaleLock = false;

    /** A lock turned on before any scale was chosen silences nothing; in a
        tuning "All degrees" takes this one's place. */
    static constexpr auto defaultScaleName = "Chromatic";

    /** The scales the Scale box offers and the names of the roots the Key box
        lists: the twelve-tone scales and pitch classes, or in a tuning the
        scales offered in it and its degrees, "0" to "N - 1". */
    std::vector<Scale> getOfferedScales() const;
    juce::StringArray getKeyNames() const;

    /** The offered scale scaleName names (the default's should a name not be
        offered). Its notes are the steps whose degree, as the tuning's
        keyboard mapping has it, the scale holds. */
    Scale getChosenScale() const;

    /** Keeps a new key and scale, or turns the lock on or off: the engine
        gets the notes the lock lets through, and both layout editors relight
        and show the choice. A note sounding keeps sounding until its release. */
    void setScaleChoice (int root, const juce::String& name);
    void setScaleLock (bool on);

    /** Whether the scale lock keeps a pad playing this note silent. */
    bool isLockedOut (int note) const noexcept { return scaleLock && ! lockedIn.contains (note); }

    /** The row steps "Fill free layout with scale" offers: 1 to a whole row. */
    static constexpr int largestRowStep = PadGridEditor::padsPerRow;

    /** Lays the chosen scale out on the free layout from its root at pad 0,
        each row rowStep scale notes above the row below (see
        Scale::getFreeLayout), in the octave (the tuning's period) of the
        isomorphic base note, and lights the scale there. Each note goes on
        the lowest step the tuning's mapping gives its degree in its period;
        one the layout would put above 127 goes down by whole periods until
        the controller can play it. */
    void fillFreeLayoutWithScale (int rowStep);

    /** The tuning the pads' numbers are steps of, and how its pitches reach
        the synth (a TuningTable::Output). Message thread: the engine plays
        from the table tuningTables hands it. */
    Tuning tuning;
    int tuningOutput = TuningTable::mpePitchBend;

    /** The LED colour code of each degree of the tuning: what "LEDs by Pitch
        Class" shows while a tuning is chosen, one entry per degree. */
    std::vector<int> degreeLeds;

    /** A scale is chosen: anything but twelve-tone equal temperament, whose
        scale text is empty. */
    bool hasTuning() const { return tuning.scl().isNotEmpty(); }

    /** A keyboard mapping is in force, with a scale or without one: keys may
        then sound other notes than their own, or none. */
    bool hasMapping() const { return tuning.kbm().isNotEmpty(); }

    /** Puts a tuning and its output in force. A different tuning starts the
        degree colours from its defaults. The editors follow it, their Key and
        Scale boxes too (a key or scale the tuning lacks falls back to key 0
        and "Chromatic" or "All degrees"), and the engine gets its table (see
        publishTuningTable) and the notes the lock lets through in it. */
    void setTuning (const Tuning& newTuning, int output);

    /** Builds the table of the tuning, its output and the MPE bend range in
        force and hands it to the engine, unless the engine has that one
        already. The engine ends the notes sounding as it takes a new one. */
    void publishTuningTable();

    /** Hands the tables to the engine thread. Declared before the editors and
        held by the model, which the engine outlives. */
    TuningTablePublisher tuningTables;

    //==============================================================================
    IsoEditor isoEditor;
    ArbEditor arbEditor;
    MapperGraph mapperGraph;
    LineGraph lineGraph;

    //==============================================================================
    /** Pads held in the monophonic modes, oldest first. Play state: the engine
        thread's while it runs (see EngineCommand). */
    std::vector<int> heldPads;

    /** The note of each pad in force: isoNote or arbNote. */
    RelaxedAtomic<RelaxedAtomic<int>*> activeNoteMap;

    /** The expression curve in force: the line graph's or the drag mapper's. */
    RelaxedAtomic<ExpressionCurve*> activeCurve;

    RelaxedAtomic<bool> exprOut{false};

    //==============================================================================
    /** Builds the settings tree from the current values and asks the user where
        to save it. onSaved is called on the message thread after a write, with
        the reason when it failed; a cancelled dialog calls nothing. */
    void createDataTree (std::function<void (juce::Result)> onSaved = {});

    /** Asks the user for a file and writes the tree to it (see createDataTree). */
    void save (juce::ValueTree tree, std::function<void (juce::Result)> onSaved = {});

    /** Asks the user for a settings file to read; onChosen gets the file, or a
        file with an empty path when the dialog was cancelled. */
    void load (std::function<void (juce::File)> onChosen);

    /** Asks for a file with load() and copies its settings into the model.
        onLoaded is called after a file was chosen: ok when its settings are now
        in force (with the keys that took their defaults, as loadFromFile
        says), otherwise the reason and the model is untouched. A cancelled
        dialog calls nothing. */
    void loadDataTree (std::function<void (juce::Result, const juce::StringArray& keysOutOfRange)> onLoaded = {});

    /** The settings tree of the current values. */
    juce::ValueTree makeDataTree() const;

    /** The largest settings file loadFromFile reads; a larger one is refused
        unread. Big enough for whatever the program saves: see PavixData.cpp. */
    static const juce::int64 maxSettingsFileBytes;

    /** Writes a settings tree to a file; the old file stays intact when this fails. */
    static juce::Result writeTreeToFile (const juce::ValueTree& tree, const juce::File& file);

    /** Reads a settings file into the model: all of it, or nothing and the
        reason. Once it has loaded, loadedTree (when given) holds the whole
        file as read, keys the model does not keep included, and keysOutOfRange
        (when given) the keys added later whose value was out of range, which
        took their defaults instead (see outOfRangeNotice). */
    juce::Result loadFromFile (const juce::File& file,
                               juce::ValueTree* loadedTree = nullptr,
                               juce::StringArray* keysOutOfRange = nullptr);

    /** For the status line: what was loaded ("Session", "Settings") and the
        keys that took their defaults; empty when there are none. */
    static juce::String outOfRangeNotice (const juce::String& what, const juce::StringArray& keysOutOfRange);

    /** Shifts every entry of the note map in force, wrapping by 120 at the
        ends; then its editor derives its LED view, asks for the LEDs and
        redraws, and the trace line is printed. Message thread: the engine
        thread only reads the note maps, and asks for a transposition through
        a notice. */
    void transpose (int semitones);

private:
    /** Works out the notes the lock lets through and hands them to the engine. */
    void followScaleChoice();

    /** After a change of tuning: a key or scale it does not offer gives way
        to its defaults, the editors' Key and Scale boxes list its own, and
        the lock follows its mapping. */
    void followTuningInScaleChoice();

    /** The notes of the chosen scale, for the editors; the engine has its own copy. */
    Scale::NoteSet lockedIn;

    /** Opens a file dialog; onChosen gets the file, or an empty one on cancel.
        A request while a dialog is still open is dropped. */
    void chooseFile (const juce::String& title, int flags, std::function<void (const juce::File&)> onChosen);

    /** The dialogs run asynchronously (modal loops are off), so the chooser
        has to outlive the call that opened it. */
    std::unique_ptr<juce::FileChooser> chooser;
    bool chooserOpen = false;

    /** The tuning of the table published last. */
    Tuning tableTuning;

    JUCE_DECLARE_NON_COPYABLE (PavixData)
};
