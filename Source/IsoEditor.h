#pragma once

#include "PadGridEditor.h"
#include "Tuning.h"
#include "TuningButton.h"
#include "TuningPanel.h"

#include <vector>

/**
    The isomorphic layout editor: every pad's note follows from a fixed base note
    and two intervals, the one to the pad's upper-left neighbour and the one to
    its upper-right neighbour, so a chord or scale shape plays the same anywhere
    on the grid. Clicking a pad, with any button, only sets LED colours.

    The Layout box names the well-known isomorphic layouts by their pair of
    intervals: choosing one sets both interval boxes, which stay editable, and
    the box names whichever layout the two boxes hold ("Custom" for any other
    pair, and only then, even just after "Custom" was chosen). Only the two intervals are saved, so a file stays as it was.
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

    /** The tuning in force changed: the interval boxes offer its range, the
        Layout box the named layouts it has, and the intervals follow it (a
        named layout's become its steps in the tuning, others are held
        within the range); then the notes are rewritten. */
    void followTuning();

    //==============================================================================
    /** A named isomorphic layout: its intervals on this grid's two upward axes. */
    struct NamedLayout
    {
        const char* name;
        int upLeft, upRight;

        /** The intervals as frequency ratios, below 1 for a step down: what
            the layout takes the nearest steps to in any other tuning. */
        double upLeftRatio = 1.0, upRightRatio = 1.0;
    };

    /** The layouts the Layout box offers, in its order; item id is index + 1. */
    static const std::vector<NamedLayout>& getNamedLayouts();

    /** The named layouts a tuning has: each with the steps nearest its
        intervals, left out where they come out equal or zero. */
    static std::vector<NamedLayout> namedLayoutsOf (const Tuning&);

    /** The interval boxes reach from minus this to this: 12 semitones in
        twelve-tone equal temperament, one period's steps with a tuning. */
    static int largestIntervalOf (const Tuning&);
    static constexpr int largestTwelveToneInterval = 12;

    /** The most steps a box offers in any tuning: past them, the layout's 48
        pads would span more than the 128 steps. */
    static constexpr int mostStepsOffered = 127;

    /** The Layout box's item shown when the intervals match no named layout. */
    static constexpr auto customLayoutName = "Custom";

    //==============================================================================
    /** MIDI note of each pad; not clamped, so it may lie outside 0-127. */
    RelaxedAtomic<int> isoNote[numPadEntries];

    int upLeft = defaultUpLeft;   // semitones from a pad to its upper-left neighbour, -12 to 12
    int upRight = defaultUpRight; // semitones from a pad to its upper-right neighbour, -12 to 12

    /** Wicki-Hayden: a fourth up-left, a fifth up-right. */
    static constexpr int defaultUpLeft = 5;
    static constexpr int defaultUpRight = 7;

    /** The note of pad 0 (F#2 on the labels); nothing changes it. */
    static constexpr int baseNote = 30;

    juce::ComboBox upLeftBox;
    juce::ComboBox upRightBox;
    juce::Label upLeftLabel;
    juce::Label upRightLabel;
    juce::ComboBox layoutBox;
    juce::Label layoutLabel;

    /** The tuning controls, which apply to both layouts, and the column's
        button that names the tuning and opens them. The button comes second:
        it goes first, closing a call-out still showing the panel. */
    TuningPanel tuningPanel;
    TuningButton tuningButton{tuningPanel};

    /** What the boxes offer now, following the tuning in force. */
    int largestInterval = largestTwelveToneInterval;
    std::vector<NamedLayout> offeredLayouts = getNamedLayouts();

private:
    void applyComboBoxChange (juce::ComboBox*);
    void setIntervals (int newUpLeft, int newUpRight);

    /** Selects the named layout the two intervals make, or "Custom", quietly. */
    void showLayoutName();

    /** Shows the tuning in force on the controls and the button naming it. */
    void showTuning();

    /** Fills the interval and Layout boxes with what the tuning offers. */
    void fillBoxes (const Tuning&);

    int intervalBoxId (int interval) const { return largestInterval + 1 - interval; }
    int intervalShownIn (const juce::ComboBox& box) const { return largestInterval - box.getSelectedItemIndex(); }
    int customLayoutId() const { return (int) offeredLayouts.size() + 1; }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IsoEditor)
};
