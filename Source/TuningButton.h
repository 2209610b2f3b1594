#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class TuningPanel;

/**
    The isomorphic editor's row for the tuning: a button that names the tuning
    in force and its output ("Tuning: 19-EDO, MPE pitch bend"), and opens the
    tuning controls at a readable size in a call-out pointing at it. The
    column's rows are too low for the controls themselves at the window's
    smallest size, and a tuning is chosen once per song, not during it.

    The call-out shows the panel without owning it: the panel keeps its state
    (a file chooser still open, the settings it edits) whether the call-out is
    open or not. A call-out still open when the button goes (the window
    closing) is closed first, so it never shows a panel that is gone.

    Message thread only.
*/
class TuningButton final : public juce::TextButton
{
public:
    explicit TuningButton (TuningPanel& panelToOpen);
    ~TuningButton() override;

    /** Names the tuning in force, in as many words as the button fits. */
    void showTuning();

    /** Opens the tuning controls over the window's content, the kind box
        taking the keyboard focus. Does nothing while they are open. */
    void openPanel();

    /** The call-out showing the controls, or nullptr while closed. */
    juce::CallOutBox* getCallOut() const { return callOut.getComponent(); }

    /** The font the button's text is drawn in, and the width it may take:
        the button less the margins the look and feel keeps either side. */
    juce::Font getTextFont();
    int getTextWidthAvailable();

    void resized() override;
    void clicked() override;

private:
    /** The first text that fits: "Tuning: " with the full names, with the
        shorter output name, without "Tuning: ", then the scale's
        description cut short. */
    juce::String fittedText (const juce::String& name, const juce::String& output, const juce::String& shortOutput);

    TuningPanel& panel;
    juce::Component::SafePointer<juce::CallOutBox> callOut;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TuningButton)
};
