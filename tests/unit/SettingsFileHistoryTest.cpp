// Settings files saved by earlier versions of the program. Players keep their
// files for years: every later version must keep loading each file here, with
// the very values this test expects. Never change a file or an expected value
// here; a new setting must be optional on load so that these files load
// without it.
#include "PavixData.h"

#include <gtest/gtest.h>

namespace
{
juce::File historyFile (const char* name)
{
    return juce::File (PAVIXER_TEST_DATA_DIR).getChildFile (name);
}
} // namespace

TEST (SettingsFileHistory, TheFileSavedInDecember2026LoadsWithEveryValue)
{
    PavixData d;
    d.inputDirectChannel = 3;
    const auto result = d.loadFromFile (historyFile ("settings-2026-12.pavix"));
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

    EXPECT_FALSE (d.fastVel.get());
    EXPECT_EQ (d.channel.get(), 5);
    EXPECT_EQ (d.pollInterval.get(), 3);
    EXPECT_EQ (d.editMode.get(), 2);
    EXPECT_EQ (d.thin.get(), 0.2f);
    EXPECT_EQ (d.slider0CC.get(), 7);
    EXPECT_EQ (d.slider1CC.get(), 11);
    EXPECT_EQ (d.numMultiChannels.get(), 6);
    EXPECT_EQ (d.expressionMode.get(), 3);
    EXPECT_EQ (d.ccToUse.get(), 10);
    EXPECT_TRUE (d.hirescc.get());
    EXPECT_TRUE (d.exprOut.get());

    // Saved before the input's direct channel was a setting: the channel it
    // always was.
    EXPECT_EQ (d.inputDirectChannel.get(), 16);

    const auto& iso = d.isoEditor;
    const auto& arb = d.arbEditor;
    EXPECT_EQ (iso.redAndYellowLEDs.get(), 1);
    EXPECT_EQ (iso.upLeft, 5);
    EXPECT_EQ (iso.upRight, -3);
    EXPECT_EQ (iso.settingMode.get(), 2);
    EXPECT_EQ (arb.redAndYellowLEDs.get(), 2);
    EXPECT_EQ (arb.settingMode.get(), 3);

    for (int i = 0; i < 50; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ ((int) iso.isoNote[i], i < 48 ? 40 + i : 2);
        EXPECT_EQ ((int) arb.arbNote[i], i < 48 ? 90 - i : 0);
        EXPECT_EQ ((int) iso.padLedArray[i], i < 48 ? i % 3 : 0);
        EXPECT_EQ ((int) arb.padLedArray[i], i < 48 ? (i + 2) % 3 : 0);
    }

    for (int i = 0; i < 14; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ ((int) iso.pitchClassLedArray[i], (i + 1) % 3);
        EXPECT_EQ ((int) arb.pitchClassLedArray[i], i % 4 == 0 ? 2 : 0);
    }

    for (int n = 0; n < 128; ++n)
    {
        SCOPED_TRACE (n);
        EXPECT_EQ ((int) iso.midiNoteLedArray[n], (n / 2) % 3);
        EXPECT_EQ ((int) arb.midiNoteLedArray[n], n % 3);
    }

    for (int p = 0; p < 210; ++p)
        EXPECT_EQ ((float) d.mapperGraph.graphMap[p], (float) p * 0.5f) << p;

    // Node 2 was saved at 17.5, left of node 1 at 17.75, as a drag could leave
    // it then; it loads onto node 1.
    const LineGraph::Node nodes[] = {{0.0f, 0.0f}, {17.75f, 0.25f}, {17.75f, 0.5f}, {210.0f, 1.0f}, {210.0f, 1.0f}};
    EXPECT_EQ (d.lineGraph.numNodes, 4);

    for (int i = 0; i < LineGraph::maxNodes; ++i)
    {
        const auto expected = i < 5 ? nodes[i] : LineGraph::Node{};
        EXPECT_EQ (d.lineGraph.nodeArray[i].x, expected.x) << i;
        EXPECT_EQ (d.lineGraph.nodeArray[i].y, expected.y) << i;
    }
}
