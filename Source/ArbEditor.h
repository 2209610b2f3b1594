#pragma once

#include "PadGridEditor.h"

/**
    The free layout editor: every pad's note is set by hand. A left click sets LED
    colours; a right click moves the pad's note a semitone, a middle click or a
    click with shift held an octave, up in the upper half of the pad and down in
    the lower half.
*/
class ArbEditor final : public PadGridEditor
{
public:
    ArbEditor();
    ~ArbEditor() override;

    //==============================================================================
    void mouseDown (const juce::MouseEvent&) override;

    /** Raises or lowers the note of the pad under the click, then refreshes. */
    void mouseDownNotes (const juce::MouseEvent&);

    /** value + step if that is a MIDI note (0-127), otherwise value unchanged. */
    static int transposeOneValue (int value, int step);

    void resized() override;

    //==============================================================================
    /** MIDI note of each pad. */
    RelaxedAtomic<int> arbNote[numPadEntries];

    juce::Label helpLabel;

private:
    void handleClick (const juce::MouseEvent&);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ArbEditor)
};
