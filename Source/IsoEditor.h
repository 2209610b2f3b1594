#pragma once

#include "PadGridEditor.h"

/**
    The isomorphic layout editor: every pad's note follows from a fixed base note
    and two intervals, the one to the pad's upper-left neighbour and the one to
    its upper-right neighbour, so a chord or scale shape plays the same anywhere
    on the grid. Clicking a pad, with any button, only sets LED colours.
*/
class IsoEditor final : public PadGridEditor
{
public:
    IsoEditor();
    ~IsoEditor() override;

    /** Rewrites every pad's note from baseNote and the two intervals, then refreshes.
        A transposition applied since the last rewrite is lost.
    */
    void fillIsoNoteMap();

    //==============================================================================
    void mouseDown (const juce::MouseEvent&) override;
    void resized() override;
    void comboBoxChanged (juce::ComboBox*) override;
    void loadBoxesFromModel() override;

    //==============================================================================
    /** MIDI note of each pad; not clamped, so it may lie outside 0-127. */
    RelaxedAtomic<int> isoNote[numPadEntries];

    int upLeft = 5;  // semitones from a pad to its upper-left neighbour, -12 to 12
    int upRight = 7; // semitones from a pad to its upper-right neighbour, -12 to 12

    /** The note of pad 0 (F#2 on the labels); nothing changes it. */
    static constexpr int baseNote = 30;

    juce::ComboBox upLeftBox;
    juce::ComboBox upRightBox;
    juce::Label upLeftLabel;
    juce::Label upRightLabel;

private:
    void applyComboBoxChange (juce::ComboBox*);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IsoEditor)
};
