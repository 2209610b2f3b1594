// Curves edited by mouse in the window, at the window widths a player can
// choose, saved to a settings file and loaded back: whatever the mouse made,
// the file of it loads, and loads as it was saved.
#include "CurveEditorTest.h"
#include "MainContentComponentTestFixture.h"

namespace
{
class CurveEditsSaveAndLoad : public MainPanelTest
{
protected:
    void SetUp() override
    {
        dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("pavixer-curves-" + juce::Uuid().toString());
        ASSERT_TRUE (dir.createDirectory().wasOk());
        build();
    }

    void TearDown() override { dir.deleteRecursively(); }

    LineGraph& graph() { return data().lineGraph; }

    /** The default curve: five nodes on the diagonal (a reset keeps the
        number of nodes, so it is set first). */
    void startFromTheDefaultCurve()
    {
        graph().numNodes = 5;
        graph().reset();
    }

    juce::Point<int> nodePixel (int index)
    {
        const auto& node = graph().nodeArray[index];
        return {juce::roundToInt (node.x * graph().xScale),
                juce::roundToInt ((float) graph().getHeight() - node.y * graph().yScale)};
    }

    /** Saves the settings with the real file code and loads them into a model
        of their own; the model's curve must be the one saved. */
    void expectSavedCurveLoadsBack (const std::string& edit)
    {
        SCOPED_TRACE (edit);
        const auto file = dir.getChildFile ("curve.pavix");
        ASSERT_TRUE (PavixData::writeTreeToFile (data().makeDataTree(), file).wasOk());

        const auto result = loaded.loadFromFile (file);
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
        ASSERT_EQ (loaded.lineGraph.numNodes, graph().numNodes);

        for (int i = 0; i < graph().numNodes; ++i)
        {
            EXPECT_EQ (loaded.lineGraph.nodeArray[i].x, graph().nodeArray[i].x) << "node " << i;
            EXPECT_EQ (loaded.lineGraph.nodeArray[i].y, graph().nodeArray[i].y) << "node " << i;
        }
    }

    juce::File dir;

    /** A model of its own that each saved file is loaded into. */
    PavixData loaded;
};
} // namespace

TEST_F (CurveEditsSaveAndLoad, EveryNodeDraggedOntoItsNeighbourAtEveryWindowWidthLoadsBack)
{
    // 615 is the width at which the editor itself is 600 pixels wide.
    for (const auto width : {500, 600, 615, 700, 1200})
    {
        SCOPED_TRACE ("window width " + std::to_string (width));
        p().setSize (width, 600);
        ASSERT_EQ (graph().getParentComponent(), &p());
        ASSERT_EQ (graph().getBounds(), p().editorArea);

        MousePlayer mouse (graph());
        const auto farLeft = juce::Point<int> (0, graph().getHeight() / 2);
        const auto farRight = juce::Point<int> (graph().getWidth(), graph().getHeight() / 2);

        // Double-click at every pixel of the graph to add a node there, then
        // drag its right neighbour fully left onto it, and its left neighbour
        // fully right. A file trip takes tens of milliseconds, so every tenth
        // curve goes through one; the order of x, which is what a load once
        // refused, is checked on every curve.
        for (int x = 1; x < graph().getWidth() * 4 / 5; ++x)
        {
            startFromTheDefaultCurve();
            mouse.doubleClick ({x, graph().getHeight() / 3});

            const auto added = graph().clickInNode (x, graph().getHeight() / 3);

            if (graph().numNodes != 6 || added <= 0)
                continue; // within a node's radius of a node: nothing is added

            const auto at = "node added at pixel " + std::to_string (x);
            const auto tripToFile = x % 10 == 0;

            mouse.drag (nodePixel (added + 1), farLeft);
            EXPECT_GE (graph().nodeArray[added + 1].x, graph().nodeArray[added].x) << at;

            if (tripToFile)
                expectSavedCurveLoadsBack (at + ", right neighbour dragged left onto it");

            mouse.drag (nodePixel (added - 1), farRight);
            EXPECT_LE (graph().nodeArray[added - 1].x, graph().nodeArray[added].x) << at;

            if (tripToFile)
                expectSavedCurveLoadsBack (at + ", left neighbour dragged right onto it");
        }

        // Each interior node of a freshly reset curve dragged onto either neighbour.
        for (int node = 1; node <= 3; ++node)
        {
            for (const auto target : {farLeft, farRight})
            {
                startFromTheDefaultCurve();
                mouse.drag (nodePixel (node), target);
                EXPECT_GE (graph().nodeArray[node].x, graph().nodeArray[node - 1].x) << "node " << node;
                EXPECT_LE (graph().nodeArray[node].x, graph().nodeArray[node + 1].x) << "node " << node;
                expectSavedCurveLoadsBack ("reset node " + std::to_string (node) + " dragged to x " + std::to_string (target.x));
            }
        }
    }
}
