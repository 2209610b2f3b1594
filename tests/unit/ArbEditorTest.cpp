// The free layout: its starting notes, note editing by semitone and octave in the
// upper or lower half of a pad, LED clicks, its controls and colours.

#include "PadGridTestFixture.h"

#include <gmock/gmock.h>

using namespace padgrid;

TEST (ArbEditorNotes, StartsInWholeTonesWithEachPairOfRowsAFifthUp)
{
    ArbEditor editor;

    EXPECT_EQ (editor.arbNote[0], 42);
    EXPECT_EQ (editor.arbNote[8], 43);
    EXPECT_EQ (editor.arbNote[16], 49);
    EXPECT_EQ (editor.arbNote[47], 71);
    EXPECT_EQ (editor.arbNote[48], 0);
    EXPECT_EQ (editor.arbNote[49], 0);

    std::vector<int> padsPlaying56;

    for (int pad = 0; pad < PadGridEditor::numPads; ++pad)
        if (editor.arbNote[pad] == 56)
            padsPlaying56.push_back (pad);

    EXPECT_EQ (padsPlaying56, (std::vector<int>{7, 27, 32}));
    EXPECT_THAT (valuesOf (editor.padLedView), testing::Each (ledOff)) << "dark until first refreshed";
}

TEST (ArbEditorNotes, ClicksMoveTheNoteBySemitoneOrOctaveWithinMidiRange)
{
    enum Where
    {
        upperHalf = -1,
        levelWithCentre = 0,
        lowerHalf = 1
    };

    const struct
    {
        const char* what;
        juce::ModifierKeys mods;
        Where where;
        int before, after;
    } cases[] = {
        {"right, upper half", right, upperHalf, 60, 61},
        {"right, lower half", right, lowerHalf, 60, 59},
        {"middle, upper half", middle, upperHalf, 60, 72},
        {"middle, lower half", middle, lowerHalf, 60, 48},
        {"shift-left, upper half", shiftLeft, upperHalf, 60, 72},
        {"shift-right, lower half", shiftRight, lowerHalf, 60, 48},
        {"right, level with the centre", right, levelWithCentre, 60, 59},
        {"right, up from the top note", right, upperHalf, 127, 127},
        {"middle, an octave up from 120", middle, upperHalf, 120, 120},
        {"middle, an octave down from 5", middle, lowerHalf, 5, 5},
        {"right, down from the bottom note", right, lowerHalf, 0, 0},
        {"right, up from the bottom note", right, upperHalf, 0, 1},
    };

    for (const auto& c : cases)
    {
        ShownEditor<ArbEditor> shown;
        const auto pad = 20;
        shown.editor.arbNote[pad] = c.before;
        const auto ledsByPitchClass = valuesOf (shown.editor.pitchClassLedArray);

        testing::internal::CaptureStdout();
        shown.clickAt (shown.offCentre (pad, (float) c.where), c.mods);
        const auto traces = testing::internal::GetCapturedStdout();

        EXPECT_EQ (shown.editor.arbNote[pad], c.after) << c.what;
        EXPECT_THAT (traces, testing::StartsWith ("clicked pad 20\nnewvalue " + std::to_string (c.after) + "\n")) << c.what;
        EXPECT_EQ (shown.request(), PavixData::allPadsLedUpdate) << c.what;
        EXPECT_EQ (valuesOf (shown.editor.pitchClassLedArray), ledsByPitchClass) << c.what << ": no LED step";
    }
}

TEST (ArbEditorNotes, ANoteClickOffEveryPadChangesNothing)
{
    ShownEditor<ArbEditor> shown;
    const auto notes = valuesOf (shown.editor.arbNote);

    testing::internal::CaptureStdout();
    shown.clickAt ({790.0f, 390.0f}, right);
    shown.clickAt (shown.centreOf (0).translated (-34.0f, 0.0f), middle);

    EXPECT_EQ (testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ (valuesOf (shown.editor.arbNote), notes);
    EXPECT_EQ (shown.request(), PavixData::noLedUpdate);
}

TEST (ArbEditorNotes, APlainLeftClickSetsLedsAndNeverANote)
{
    ShownEditor<ArbEditor> shown;
    const auto notes = valuesOf (shown.editor.arbNote);

    shown.clickAt (shown.offCentre (3, -1.0f)); // pad 3 plays C: red by default

    EXPECT_EQ (valuesOf (shown.editor.arbNote), notes);
    EXPECT_EQ (shown.editor.pitchClassLedArray[3], ledOff);
}

TEST (ArbEditorNotes, ByMidiNoteAnEditedPadTakesTheColourOfItsNewNote)
{
    ShownEditor<ArbEditor> shown;
    shown.editor.settingModeBox.setSelectedId (ledsByMidiNote, juce::sendNotificationSync);
    shown.editor.midiNoteLedArray[61] = ledYellow;
    shown.editor.arbNote[20] = 60;
    shown.editor.refresh();
    ASSERT_EQ (shown.editor.padLedView[20], ledOff);

    shown.clickAt (shown.offCentre (20, -1.0f), right);

    EXPECT_EQ (shown.editor.arbNote[20], 61);
    EXPECT_EQ (shown.editor.padLedView[20], ledYellow);
}

//==============================================================================
TEST (ArbEditorControls, ControlsStandRightOfTheGridAt800x400AndResizingAsksForAllPads)
{
    PavixData data;
    ArbEditor editor;
    editor.owner = &data;
    editor.setSize (800, 400);

    EXPECT_EQ (editor.settingModeBox.getBounds(), juce::Rectangle<int> (583, 14, 201, 36));
    EXPECT_EQ (editor.redAndYellowBox.getBounds(), juce::Rectangle<int> (583, 58, 201, 36));
    EXPECT_EQ (editor.clearButton.getBounds(), juce::Rectangle<int> (583, 102, 201, 36));
    EXPECT_EQ (editor.helpLabel.getBounds(), juce::Rectangle<int> (583, 190, 201, 175)) << "above the live strip";
    EXPECT_EQ (editor.getLiveStripArea(), juce::Rectangle<int> (583, 372, 201, 24));
    EXPECT_EQ (takeLedRequest (data), PavixData::allPadsLedUpdate);

    EXPECT_EQ (editor.helpLabel.getText(),
               "Left click to change LEDs. Use upper or lower half of each pad to raise / lower pitch. "
               "Right Click for semitones, middle or shift click for 8ves");
    EXPECT_EQ (editor.settingModeBox.getItemText (2), "LEDs by Midi Note");
}

TEST (ArbEditorLook, PadsShowGoldenrodIndianredAndGrey)
{
    ShownEditor<ArbEditor> shown;
    const auto image = shown.snapshot();
    const auto fillOf = [&] (int pad)
    { return ShownEditor<ArbEditor>::padFill (image, shown.centreOf (pad), shown.editor.hexSize); };

    EXPECT_EQ (fillOf (0), juce::Colour (0xFF808080));      // F#
    EXPECT_EQ (fillOf (3), juce::Colour (0xFFCD5C5C));      // C
    EXPECT_EQ (fillOf (5), juce::Colour (0xFFDAA520));      // E
    EXPECT_EQ (fillOf (16 + 4), juce::Colour (0xFFCD5C5C)); // A
}
