#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "Tuning.h"

#include <functional>
#include <memory>

class PavixData;

/**
    The tuning controls, which apply to both layouts: the kind of tuning
    (twelve-tone equal temperament, N equal divisions of the octave, or a Scala
    file), the number of divisions, the buttons that load a scale (.scl) and a
    keyboard mapping (.kbm), and the output through which the tuning's pitches
    reach the synth. The isomorphic editor's column has no room to show them
    readably, so a TuningButton there opens them in a call-out; the panel
    itself lives as long as the editor, with or without a call-out showing it.

    Tab goes round the controls within the panel, so they can be worked from
    the keyboard alone.

    A file is read whole before anything changes: a file refused (too large,
    unreadable, malformed or empty) leaves the tuning as it was and its reason, with
    the line at fault, goes to the status line.

    Message thread only.
*/
class TuningPanel final : public juce::Component,
                          private juce::ComboBox::Listener,
                          private juce::Button::Listener
{
public:
    /** Item ids of the kind box. */
    enum Kind : int
    {
        twelveTone = 1,
        equalDivisions = 2,
        scalaFile = 3
    };

    TuningPanel();
    ~TuningPanel() override;

    /** The settings model the panel edits; set by the editor holding it. */
    PavixData* owner = nullptr;

    /** Tells the player something in the status line: a file refused, or the
        expression mode a tuning needed. */
    std::function<void (const juce::String&)> onNotice;

    /** Puts the MPE expression mode in force, as choosing it in the panel
        does: MPE pitch bend output needs it. */
    std::function<void()> onMpeNeeded;

    /** Shows the tuning in force in the boxes, without changing anything. */
    void showTuning();

    /** Reads a scale (or, with scale false, a keyboard mapping) file and puts
        it in force with the other text in force; refuses it with a notice. */
    void loadFile (const juce::File& file, bool scale);

    /** Sizes the panel for rows this tall; never below smallestRowHeight,
        where the boxes' text would get small. */
    void setRowHeight (int height);

    /** The name the output box gives an output (TuningTable::mpePitchBend...). */
    juce::String outputName (int output) const { return outputBox.getItemText (output); }

    void paint (juce::Graphics&) override;
    void resized() override;

    static constexpr int smallestRowHeight = 28;

    /** How much lower than its row a control is: the room kept above and below it. */
    static constexpr int rowMargin = 4;

    //==============================================================================
    juce::Label kindLabel;
    juce::Label divisionsLabel;
    juce::Label outputLabel;
    juce::ComboBox kindBox;
    juce::ComboBox divisionsBox;
    juce::ComboBox outputBox;
    juce::TextButton loadSclButton;
    juce::TextButton loadKbmButton;

private:
    void comboBoxChanged (juce::ComboBox*) override;
    void buttonClicked (juce::Button*) override;

    /** Puts the tuning read from the two texts in force, or tells why not. */
    void apply (const juce::String& scl, const juce::String& kbm);

    /** Puts a tuning read in force, or tells why it was refused, naming the
        file it was read from (if any). */
    void putInForce (const std::optional<Tuning>& tuning, const Tuning::Problem& problem, const juce::String& fileName);

    void notify (const juce::String& text);

    std::unique_ptr<juce::FileChooser> chooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TuningPanel)
};
