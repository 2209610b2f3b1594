#include "CurveEditorTest.h"
#include "LineGraph.h"

#include <cmath>
#include <limits>
#include <vector>

namespace
{
using Node = LineGraph::Node;

class LineGraphTest : public CurveEditorTest<LineGraph>
{
protected:
    /** The pixel showing a pressure and a curve value. */
    juce::Point<int> pixelAt (float pressure, float value) const
    {
        return {juce::roundToInt (pressure * editor.xScale),
                juce::roundToInt ((float) editor.getHeight() - value * editor.yScale)};
    }

    juce::Point<int> nodePixel (int index) const
    {
        return pixelAt (editor.nodeArray[index].x, editor.nodeArray[index].y);
    }

    std::vector<Node> nodes() const
    {
        return {editor.nodeArray, editor.nodeArray + editor.numNodes};
    }

    void setNodes (const std::vector<Node>& newNodes)
    {
        editor.numNodes = (int) newNodes.size();
        std::copy (newNodes.begin(), newNodes.end(), editor.nodeArray);
        editor.recalcGraphMap();
    }

    /** One pixel either way, in pressure and curve units. */
    float xTolerance() const { return 1.0f / editor.xScale; }
    float yTolerance() const { return 1.0f / editor.yScale; }

    void expectNodes (const std::vector<Node>& expected, float xTol = 1.0e-4f, float yTol = 1.0e-5f)
    {
        ASSERT_EQ (editor.numNodes, (int) expected.size());

        for (size_t i = 0; i < expected.size(); ++i)
        {
            EXPECT_NEAR (editor.nodeArray[i].x, expected[i].x, xTol) << "node " << i;
            EXPECT_NEAR (editor.nodeArray[i].y, expected[i].y, yTol) << "node " << i;
        }
    }

    const std::vector<Node> diagonal{{0.0f, 0.0f}, {52.5f, 0.25f}, {105.0f, 0.5f}, {157.5f, 0.75f}, {210.0f, 1.0f}};
};
} // namespace

TEST_F (LineGraphTest, StartsOnTheDiagonalWithFiveNodes)
{
    expectNodes (diagonal);

    // Node x values are truncated to points, so the second quarter starts at 53.
    EXPECT_EQ (editor.graphMap[0], 0.0f);
    EXPECT_NEAR (editor.graphMap[52], 0.25f, 1.0e-5f);
    EXPECT_NEAR (editor.graphMap[105], 0.5f, 1.0e-5f);
    EXPECT_NEAR (editor.graphMap[106], 0.5048f, 1.0e-4f);
    EXPECT_NEAR (editor.graphMap[210], 1.0f, 1.0e-5f);
    EXPECT_FLOAT_EQ (editor.curveValue (105), editor.graphMap[105]);
}

TEST_F (LineGraphTest, TracesItsConstruction)
{
    testing::internal::CaptureStdout();
    LineGraph another;
    EXPECT_EQ (testing::internal::GetCapturedStdout(), "initialised nodeArray \nLineGraph constructed\n");
}

TEST_F (LineGraphTest, ResetWithThreeNodesRisesEvenly)
{
    setNodes ({{0.0f, 0.3f}, {20.0f, 0.9f}, {210.0f, 0.1f}});
    editor.buttonClicked (&editor.resetButton);

    expectNodes ({{0.0f, 0.0f}, {105.0f, 0.5f}, {210.0f, 1.0f}});

    for (int p = 0; p <= 210; ++p)
        EXPECT_NEAR (editor.graphMap[p], (float) p / 210.0f, 1.0e-5f) << "point " << p;
}

TEST_F (LineGraphTest, InvertTurnsTheCurveUpsideDownButKeepsPointZero)
{
    editor.buttonClicked (&editor.invertButton);

    expectNodes ({{0.0f, 1.0f}, {52.5f, 0.75f}, {105.0f, 0.5f}, {157.5f, 0.25f}, {210.0f, 0.0f}});
    EXPECT_EQ (editor.graphMap[0], 0.0f);
    EXPECT_NEAR (editor.graphMap[1], 0.9952f, 1.0e-4f);
    EXPECT_NEAR (editor.graphMap[210], 0.0f, 1.0e-5f);
}

TEST_F (LineGraphTest, FlipMirrorsTheNodesAndKeepsTheirOrder)
{
    struct Case
    {
        std::vector<Node> before, after;
    };

    const Case cases[] = {
        {{{0.0f, 0.0f}, {52.5f, 0.8f}, {210.0f, 1.0f}},
         {{0.0f, 1.0f}, {157.5f, 0.8f}, {210.0f, 0.0f}}},
        {{{0.0f, 0.0f}, {30.0f, 0.2f}, {100.0f, 0.9f}, {210.0f, 1.0f}},
         {{0.0f, 1.0f}, {110.0f, 0.9f}, {180.0f, 0.2f}, {210.0f, 0.0f}}},
    };

    for (const auto& c : cases)
    {
        setNodes (c.before);
        editor.buttonClicked (&editor.flipButton);

        expectNodes (c.after);
        EXPECT_NEAR (editor.graphMap[1], c.after[0].y + (c.after[1].y - c.after[0].y) / (float) (int) c.after[1].x, 1.0e-5f);
        EXPECT_NEAR (editor.graphMap[210], 0.0f, 1.0e-5f);
    }
}

TEST_F (LineGraphTest, DoubleClickBetweenNodesAddsOneThere)
{
    const auto pixel = pixelAt (80.0f, 0.6f);
    doubleClick (pixel);

    ASSERT_EQ (editor.numNodes, 6);
    EXPECT_NEAR (editor.nodeArray[2].x, 80.0f, xTolerance());
    EXPECT_NEAR (editor.nodeArray[2].y, 0.6f, yTolerance());
    EXPECT_FLOAT_EQ (editor.nodeArray[3].x, 105.0f);
    EXPECT_NEAR (editor.graphMap[80], editor.nodeArray[2].y, 0.01f);
}

TEST_F (LineGraphTest, DoubleClickOnAnInnerNodeRemovesIt)
{
    testing::internal::CaptureStdout();
    doubleClick (nodePixel (2));
    EXPECT_EQ (testing::internal::GetCapturedStdout(), "doubleclick in node = 2\n");

    expectNodes ({diagonal[0], diagonal[1], diagonal[3], diagonal[4]});
    EXPECT_NEAR (editor.graphMap[105], 0.25f + 0.5f * (105 - 52) / (157 - 52), 1.0e-5f);
}

TEST_F (LineGraphTest, EndNodesAreNeverRemovedOrDoubled)
{
    // Just inside the graph: a click on the last node's centre lies on the
    // graph's right edge, where double-clicks are ignored altogether.
    for (const auto end : {0, 4})
    {
        testing::internal::CaptureStdout();
        doubleClick (nodePixel (end).translated (end == 0 ? 2 : -2, end == 0 ? -2 : 2));
        EXPECT_EQ (testing::internal::GetCapturedStdout(), "doubleclick outside node = " + std::to_string (end) + "\n");
        expectNodes (diagonal);
    }

    // Down to two nodes, neither can go.
    doubleClick (nodePixel (3));
    doubleClick (nodePixel (2));
    doubleClick (nodePixel (1));
    expectNodes ({diagonal[0], diagonal[4]});
    doubleClick (nodePixel (0));
    doubleClick (nodePixel (1));
    expectNodes ({diagonal[0], diagonal[4]});
}

TEST_F (LineGraphTest, NoMoreThanTenNodes)
{
    editor.numNodes = 9;
    editor.reset();

    doubleClick (pixelAt (12.0f, 0.5f));
    ASSERT_EQ (editor.numNodes, 10);

    const auto before = nodes();
    doubleClick (pixelAt (100.0f, 0.5f));
    expectNodes (before, 0.0f, 0.0f);
}

TEST_F (LineGraphTest, DoubleClickRightOfTheGraphIsIgnored)
{
    testing::internal::CaptureStdout();
    doubleClick ({editor.graphWidth, 100});
    doubleClick ({editor.graphWidth + 30, 100});
    EXPECT_EQ (testing::internal::GetCapturedStdout(), "");
    expectNodes (diagonal);
}

TEST_F (LineGraphTest, TheFirstDragEventAfterAPressNeverMovesANode)
{
    press (nodePixel (2));
    dragTo (pixelAt (130.0f, 0.9f));
    release (pixelAt (130.0f, 0.9f));

    expectNodes (diagonal);
    EXPECT_NEAR (editor.graphMap[130], 0.5f + 0.25f * (130 - 105) / (157 - 105), 1.0e-5f);
}

TEST_F (LineGraphTest, DraggedNodesStayBetweenTheirNeighbours)
{
    struct Case
    {
        int node;
        juce::Point<int> target;
        float expectedX;
        int point;
        float expectedPoint;
    };

    // Point 0 stays 0 whatever the first node says, so a released pad maps to
    // 0; and of two nodes in one column, the left one sets that column's point.
    const Case cases[] = {
        {2, pixelAt (120.0f, 0.9f), 120.0f, 119, 0.9f},               // free move
        {2, pixelAt (200.0f, 0.9f), 157.5f, 157, 0.9f},               // stopped by node 3
        {2, pixelAt (10.0f, 0.9f), 52.5f, 53, 0.9f - 0.15f / 105.0f}, // stopped by node 1
        {0, pixelAt (40.0f, 0.9f), 0.0f, 0, 0.0f},                    // the first node keeps its column
        {4, pixelAt (100.0f, 0.9f), 210.0f, 210, 0.9f},               // and so does the last
    };

    for (const auto& c : cases)
    {
        editor.reset();
        const auto start = nodePixel (c.node);
        press (start);
        dragTo (start.translated (2, 0));
        dragTo (c.target);

        EXPECT_NEAR (editor.nodeArray[c.node].x, c.expectedX, xTolerance()) << "node " << c.node;
        EXPECT_NEAR (editor.nodeArray[c.node].y, 0.9f, yTolerance()) << "node " << c.node;
        EXPECT_NEAR (editor.graphMap[105], 0.5f, 1.0e-5f) << "the table follows only at the release";

        release (c.target);
        EXPECT_NEAR (editor.curveValue (c.point), c.expectedPoint, 1.0e-5f) << "node " << c.node;
    }
}

TEST_F (LineGraphTest, DraggingTheLastNodeSetsFullPressureAtEveryWidth)
{
    // At some widths the graph's pixel width over its scale falls just short
    // of 210, which once left the full-pressure point behind.
    for (const auto width : {585, 600, 732, 1170})
    {
        editor.setSize (width, 240);
        editor.reset();
        const auto start = nodePixel (4);
        press (start);
        dragTo (start.translated (0, 2));
        dragTo (pixelAt (210.0f, 0.25f));
        release (pixelAt (210.0f, 0.25f));

        EXPECT_EQ (editor.nodeArray[4].x, 210.0f) << "width " << width;
        EXPECT_NEAR (editor.curveValue (210), 0.25f, 1.0e-5f) << "width " << width;
        EXPECT_NEAR (editor.curveValue (255), 0.25f, 1.0e-5f) << "width " << width;
    }
}

TEST_F (LineGraphTest, DragsBeyondTheTopOrBottomStopAtTheEdge)
{
    press (nodePixel (2));
    dragTo (nodePixel (2).translated (0, 1));
    dragTo ({nodePixel (2).x, -50});
    EXPECT_FLOAT_EQ (editor.nodeArray[2].y, 1.0f);

    dragTo ({nodePixel (2).x, editor.getHeight() + 50});
    EXPECT_FLOAT_EQ (editor.nodeArray[2].y, 0.0f);
    EXPECT_EQ (editor.posLabel.getText(), "In 105, Out -0.20");
}

TEST_F (LineGraphTest, PressuresBeyondTheCurveReadItsEnds)
{
    editor.invert();

    EXPECT_NEAR (editor.curveValue (210), 0.0f, 1.0e-5f);
    EXPECT_FLOAT_EQ (editor.curveValue (255), editor.graphMap[210]);
    EXPECT_EQ (editor.curveValue (-1), 0.0f);
    EXPECT_EQ (editor.curveValue (std::numeric_limits<int>::min()), 0.0f);
}

TEST_F (LineGraphTest, DamagedNodesFromAFileStayInsideTheTable)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    setNodes ({{nan, 0.0f}, {-5.0e9f, 0.5f}, {5.0e9f, 1.0f}});
    editor.numNodes = 50;

    editor.recalcGraphMap();
    editor.flip();
    editor.invert();
    editor.reset();
    (void) snapshot();

    EXPECT_EQ (editor.graphMap[0], 0.0f);
    EXPECT_NEAR (editor.curveValue (210), 1.0f, 1.0e-5f);
}

TEST_F (LineGraphTest, PaintsTheTableAsBarsAndTheNodesInGreen)
{
    const auto image = snapshot();
    const juce::Colour bar (225, 235, 255);

    const auto barX = (int) (200.0f * editor.xScale);
    const juce::Point<int> underCurve{barX, pixelAt (200.0f, 0.3f).y};
    const juce::Point<int> aboveCurve{barX, pixelAt (200.0f, 0.99f).y};
    EXPECT_EQ (image.getPixelAt (underCurve.x, underCurve.y), bar);
    EXPECT_EQ (image.getPixelAt (aboveCurve.x, aboveCurve.y), juce::Colours::white);
    EXPECT_EQ (image.getPixelAt (nodePixel (1).x, nodePixel (1).y), juce::Colours::green);
    EXPECT_EQ (image.getPixelAt (editor.graphWidth + 5, 200), juce::Colours::lightgrey);
    EXPECT_EQ (editor.invertButton.getBounds(), juce::Rectangle<int> (480, 12, 93, 24));
}
