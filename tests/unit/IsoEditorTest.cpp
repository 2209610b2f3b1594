// The isomorphic layout: notes from a base note and two intervals, the interval
// boxes, clicks that only set LEDs, its controls and colours.

#include "PadGridTestFixture.h"

#include <gmock/gmock.h>

using namespace padgrid;

namespace
{
std::vector<int> rowOf (const IsoEditor& editor, int row)
{
    return {editor.isoNote + row * 8, editor.isoNote + row * 8 + 8};
}
} // namespace

//==============================================================================
TEST (IsoEditorNotes, DefaultIntervalsGiveFourthsUpLeftAndFifthsUpRight)
{
    ShownEditor<IsoEditor> shown;
    const std::vector<std::vector<int>> rowsFromTheBottom = {
        {30, 32, 34, 36, 38, 40, 42, 44},
        {37, 39, 41, 43, 45, 47, 49, 51},
        {42, 44, 46, 48, 50, 52, 54, 56},
        {49, 51, 53, 55, 57, 59, 61, 63},
        {54, 56, 58, 60, 62, 64, 66, 68},
        {61, 63, 65, 67, 69, 71, 73, 75},
    };

    for (int row = 0; row < 6; ++row)
        EXPECT_EQ (rowOf (shown.editor, row), rowsFromTheBottom[(size_t) row]) << "row " << row;

    EXPECT_EQ (shown.editor.isoNote[48], 0);
    EXPECT_EQ (shown.editor.isoNote[49], 0);
    EXPECT_EQ (shown.editor.upLeftBox.getSelectedId(), 8);
    EXPECT_EQ (shown.editor.upRightBox.getSelectedId(), 6);
}

TEST (IsoEditorNotes, IntervalBoxesRewriteEveryPadUnclamped)
{
    const struct
    {
        int upLeft, upRight;
        std::vector<int> rowStarts; // every row climbs by upRight - upLeft per pad
        int pad47;
    } cases[] = {
        {4, 4, {30, 34, 38, 42, 46, 50}, 50},     // equal intervals: every row repeats one note
        {12, 12, {30, 42, 54, 66, 78, 90}, 90},   // octaves up both ways
        {-12, 12, {30, 42, 30, 42, 30, 42}, 210}, // 24 semitones per pad, nothing clamped
        {0, -7, {30, 23, 23, 16, 16, 9}, -40},    // below 0 as well
    };

    for (const auto& c : cases)
    {
        ShownEditor<IsoEditor> shown;
        selectIntervals (shown.editor, c.upLeft, c.upRight);

        EXPECT_EQ (shown.editor.upLeft, c.upLeft);
        EXPECT_EQ (shown.editor.upRight, c.upRight);

        for (int row = 0; row < 6; ++row)
            for (int column = 0; column < 8; ++column)
                EXPECT_EQ (shown.editor.isoNote[row * 8 + column], c.rowStarts[(size_t) row] + column * (c.upRight - c.upLeft))
                    << c.upLeft << "/" << c.upRight << " row " << row << " column " << column;

        EXPECT_EQ (shown.editor.isoNote[47], c.pad47);
        EXPECT_EQ (shown.request(), PavixData::allPadsLedUpdate);
    }
}

TEST (IsoEditorNotes, EveryUpperNeighbourIsTheIntervalAbove)
{
    ShownEditor<IsoEditor> shown;
    selectIntervals (shown.editor, 3, 4);
    const auto* notes = shown.editor.isoNote;

    for (int pad = 0; pad < 40; ++pad)
    {
        const auto row = pad / 8;
        const auto column = pad % 8;
        const auto upLeftPad = row % 2 == 0 ? pad + 7 : pad + 8;
        const auto hasUpLeft = row % 2 == 1 || column > 0;
        const auto hasUpRight = row % 2 == 0 || column < 7;

        if (hasUpLeft)
        {
            EXPECT_EQ (notes[upLeftPad] - notes[pad], 3) << "pad " << pad;
        }

        if (hasUpRight)
        {
            EXPECT_EQ (notes[upLeftPad + 1] - notes[pad], 4) << "pad " << pad;
        }
    }
}

TEST (IsoEditorNotes, AnIntervalChangeLosesATransposition)
{
    ShownEditor<IsoEditor> shown;

    for (auto& note : shown.editor.isoNote)
        note += 1; // as a transposition by a semitone leaves them

    shown.editor.upLeftBox.setSelectedId (13 - 4, juce::sendNotificationSync);

    EXPECT_EQ (shown.editor.isoNote[0], 30);
    EXPECT_EQ (shown.editor.isoNote[8], 37);
}

TEST (IsoEditorNotes, PitchClassColoursFollowTheNewNotes)
{
    ShownEditor<IsoEditor> shown;
    selectIntervals (shown.editor, 1, 1); // row 0 all F#, row 1 all G, row 2 all G#, row 3 all A

    EXPECT_THAT (std::vector<int> (shown.editor.padLedView + 24, shown.editor.padLedView + 32), testing::Each (ledRed));
    EXPECT_THAT (std::vector<int> (shown.editor.padLedView + 0, shown.editor.padLedView + 24), testing::Each (ledOff));
}

TEST (IsoEditorNotes, LoadingShowsTheIntervalsAndKeepsTheLoadedNotes)
{
    ShownEditor<IsoEditor> shown;
    shown.editor.upLeft = 3;
    shown.editor.upRight = -2;
    shown.editor.isoNote[0] = 99;
    const auto notes = valuesOf (shown.editor.isoNote);

    shown.editor.loadBoxesFromModel();

    EXPECT_EQ (shown.editor.upLeftBox.getSelectedId(), 10);
    EXPECT_EQ (shown.editor.upLeftBox.getText(), "3");
    EXPECT_EQ (shown.editor.upRightBox.getSelectedId(), 15);
    EXPECT_EQ (shown.editor.upRightBox.getText(), "-2");
    EXPECT_EQ (valuesOf (shown.editor.isoNote), notes);
    EXPECT_EQ (shown.request(), PavixData::noLedUpdate);
}

//==============================================================================
TEST (IsoEditorControls, IntervalBoxesListTwelveDownToMinusTwelve)
{
    IsoEditor editor;

    for (auto* box : {&editor.upLeftBox, &editor.upRightBox})
    {
        ASSERT_EQ (box->getNumItems(), 25);

        for (int index = 0; index < 25; ++index)
        {
            EXPECT_EQ (box->getItemText (index), juce::String (12 - index));
            EXPECT_EQ (box->getItemId (index), index + 1);
        }
    }

    EXPECT_EQ (editor.settingModeBox.getItemText (2), "LEDs by Midi Note number");
}

TEST (IsoEditorControls, ControlsStandRightOfTheGridAt800x400)
{
    IsoEditor editor;
    editor.setSize (800, 400);

    EXPECT_EQ (editor.upLeftLabel.getBounds(), juce::Rectangle<int> (583, 14, 100, 36));
    EXPECT_EQ (editor.upRightLabel.getBounds(), juce::Rectangle<int> (684, 14, 100, 36));
    EXPECT_EQ (editor.upLeftBox.getBounds(), juce::Rectangle<int> (583, 58, 67, 36));
    EXPECT_EQ (editor.upRightBox.getBounds(), juce::Rectangle<int> (684, 58, 67, 36));
    EXPECT_EQ (editor.settingModeBox.getBounds(), juce::Rectangle<int> (583, 102, 201, 36));
    EXPECT_EQ (editor.redAndYellowBox.getBounds(), juce::Rectangle<int> (583, 146, 201, 36));
    EXPECT_EQ (editor.clearButton.getBounds(), juce::Rectangle<int> (583, 190, 201, 36));
}

//==============================================================================
TEST (IsoEditorClicks, EveryButtonSetsLedsAndNeverANote)
{
    ShownEditor<IsoEditor> shown;
    shown.editor.settingModeBox.setSelectedId (ledsByPad, juce::sendNotificationSync);
    const auto notes = valuesOf (shown.editor.isoNote);

    testing::internal::CaptureStdout();
    shown.clickPad (10, right);
    const auto traces = testing::internal::GetCapturedStdout();

    EXPECT_EQ (shown.editor.padLedArray[10], ledYellow);
    EXPECT_THAT (traces, testing::StartsWith ("right click  \nmouseflag 32\nclicked pad 10\n"));

    shown.clickPad (10, middle);
    shown.clickPad (10, shiftLeft);
    EXPECT_EQ (shown.editor.padLedArray[10], ledOff) << "middle and shift clicks step it on to red, then off";
    EXPECT_EQ (valuesOf (shown.editor.isoNote), notes);
}

TEST (IsoEditorLook, PadsShowGoldRedAndGrey)
{
    ShownEditor<IsoEditor> shown;
    const auto image = shown.snapshot();
    const auto fillOf = [&] (int pad)
    { return ShownEditor<IsoEditor>::padFill (image, shown.centreOf (pad), shown.editor.hexSize); };

    EXPECT_EQ (fillOf (0), juce::Colour (0xFF808080));              // F#2
    EXPECT_EQ (fillOf (3), juce::Colour (0xFFFF0000));              // C3
    EXPECT_EQ (fillOf (5), juce::Colour (0xFFFFD700));              // E3
    EXPECT_EQ (fillOf (28), juce::Colour (0xFFFF0000));             // A5
    EXPECT_EQ (image.getPixelAt (0, 0), juce::Colour (0xFF808080)); // frame
    EXPECT_EQ (image.getPixelAt (5, 5), juce::Colour (0xFFD3D3D3)); // background
}
