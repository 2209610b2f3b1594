#include "LineGraph.h"

#include "TraceOutput.h"


namespace
{
/** A node's x as the index of a point of the table. Out-of-range or NaN
    coordinates from a damaged settings file land on the table's ends
    instead of writing past it.
*/
int pointIndex (float x) noexcept
{
    if (! (x > 0.0f))
        return 0;

    if (x >= (float) CurveEditor::fullPressure)
        return CurveEditor::fullPressure;

    return (int) x;
}
} // namespace

LineGraph::LineGraph()
    : CurveEditor (1.0f)
{
    posLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (posLabel);

    reset();
    TraceOutput::printLine ("LineGraph constructed");
}

LineGraph::~LineGraph() = default;

//==============================================================================
float LineGraph::curveValue (int pressure) const noexcept
{
    return graphMap[juce::jlimit (0, numPoints - 1, pressure)];
}

void LineGraph::recalcGraphMap()
{
    const auto n = nodesInUse();

    // The slope is accumulated point by point in single precision rather than
    // recomputed from k: the velocities and expression values players have
    // tuned their sounds to depend on exactly these values.
    for (int j = 0; j < n - 1; ++j)
    {
        const auto x0 = pointIndex (nodeArray[j].x);
        const auto x1 = pointIndex (nodeArray[j + 1].x);

        if (x0 >= x1)
            continue;

        const auto slope = (nodeArray[j + 1].y - nodeArray[j].y) / (float) (x1 - x0);
        auto y = nodeArray[j].y;

        for (int k = x0 + 1; k <= x1; ++k)
        {
            y += slope;
            graphMap[k] = y;
        }
    }
}

void LineGraph::reset()
{
    for (int i = 0; i < fullPressure; ++i)
        graphMap[i] = 0.0f;

    const auto n = nodesInUse();
    const auto xStep = (float) fullPressure / (float) (n - 1);
    const auto yStep = 1.0f / (float) (n - 1);

    for (int i = 0; i < n; ++i)
        nodeArray[i] = {xStep * (float) i, yStep * (float) i};

    nodesChanged ("initialised nodeArray ");
}

void LineGraph::flip()
{
    const auto n = nodesInUse();
    Node copy[maxNodes + 1];
    std::copy (std::begin (nodeArray), std::end (nodeArray), std::begin (copy));

    // Taking x from the mirrored node too keeps the nodes in order of x.
    for (int i = 0; i < n; ++i)
    {
        const auto& mirrored = copy[n - 1 - i];
        nodeArray[i] = {(float) fullPressure - mirrored.x, mirrored.y};
    }

    nodesChanged ("flipped nodeArray ");
}

void LineGraph::invert()
{
    const auto n = nodesInUse();

    for (int i = 0; i < n; ++i)
        nodeArray[i].y = 1.0f - nodeArray[i].y;

    nodesChanged ("inverted nodeArray ");
}

int LineGraph::clickInNode (int x, int y)
{
    const auto n = nodesInUse();
    const auto r = (float) nodeRadius;
    const auto px = (float) x;
    const auto py = (float) y;

    for (int i = 0; i < n; ++i)
    {
        const auto centre = nodeCentre (nodeArray[i]);

        if (centre.x - r < px && px < centre.x + r && centre.y - r < py && py < centre.y + r)
        {
            selectedNode = i;
            return i;
        }
    }

    return -1;
}

int LineGraph::getRealX (int x) const
{
    return (int) ((float) x / xScale);
}

float LineGraph::getRealY (int y) const
{
    return (float) (getHeight() - y) / yScale;
}

//==============================================================================
void LineGraph::mouseDown (const juce::MouseEvent& e)
{
    justPressed = true;
    nodeGrabbed = clickInNode (e.x, e.y) >= 0;
}

void LineGraph::mouseDrag (const juce::MouseEvent& e)
{
    posLabel.setText ("In " + juce::String (getRealX (e.x)) + ", Out " + juce::String (getRealY (e.y)).substring (0, 5),
                      juce::dontSendNotification);

    // The press itself may land a few pixels off the node's centre; moving the
    // node only from the second drag event on keeps a click from jolting it.
    if (nodeGrabbed && ! justPressed)
    {
        const auto last = nodesInUse() - 1;
        const auto s = juce::jlimit (0, last, selectedNode);
        auto& node = nodeArray[s];

        if (s == 0)
        {
            node.x = 0.0f;
        }
        else if (s == last)
        {
            // graphWidth / xScale comes out a hair under 210 at many widths,
            // which would leave the full-pressure point out of the table.
            node.x = (float) fullPressure;
        }
        else
        {
            // The pointer is held between the neighbours' pixels, and the x it
            // gives is then held between their exact x: a truncated pixel turned
            // back into pressure units lands a little left of the node drawn
            // there, and a node left of its left neighbour would make a curve
            // whose x falls back, which a saved file must never hold.
            const auto left = nodeArray[s - 1].x;
            const auto right = nodeArray[s + 1].x;
            const auto px = std::min (std::max (e.x, (int) (left * xScale)), (int) (right * xScale));
            node.x = std::min (std::max ((float) px / xScale, left), right);
        }

        node.y = getRealY (juce::jlimit (0, getHeight(), e.y));
        repaint();
    }

    justPressed = false;
}

void LineGraph::mouseUp (const juce::MouseEvent&)
{
    if (nodeGrabbed)
    {
        recalcGraphMap();
        repaint();
    }

    nodeGrabbed = false;
}

void LineGraph::mouseDoubleClick (const juce::MouseEvent& e)
{
    const auto n = nodesInUse();
    const auto hit = clickInNode (e.x, e.y);

    if (hit > 0 && hit < n - 1)
    {
        TraceOutput::printLine ("doubleclick in node = " + juce::String (hit));
        std::copy (nodeArray + hit + 1, nodeArray + n, nodeArray + hit);
        numNodes = n - 1;
    }
    else if (e.x < graphWidth && n < maxNodes)
    {
        TraceOutput::printLine ("doubleclick outside node = " + juce::String (hit));

        // A click within a node's radius of a node's column falls in no gap,
        // which is also what keeps the end nodes from being doubled.
        for (int j = 0; j < n - 1; ++j)
        {
            const auto left = (int) (nodeArray[j].x * xScale);
            const auto right = (int) (nodeArray[j + 1].x * xScale);

            if (left < e.x - nodeRadius && e.x + nodeRadius < right)
            {
                std::copy_backward (nodeArray + j + 1, nodeArray + n, nodeArray + n + 1);
                nodeArray[j + 1] = {(float) e.x / xScale, getRealY (e.y)};
                numNodes = n + 1;
                break;
            }
        }
    }

    recalcGraphMap();
    repaint();
}

void LineGraph::paint (juce::Graphics& g)
{
    paintBackground (g);
    g.drawRect (graphWidth, 0, getWidth() - graphWidth, getHeight(), 1);

    const juce::Colour paleBlue (225, 235, 255);
    paintBars (g, graphMap, paleBlue);
    paintCentreLines (g, paleBlue);

    // The polyline shows the nodes, which run ahead of the bars (the table the
    // engine plays from) while a node is being dragged.
    const auto n = nodesInUse();
    const auto r = (float) nodeRadius;
    g.setColour (juce::Colours::green);

    for (int i = 0; i < n; ++i)
    {
        const auto centre = nodeCentre (nodeArray[i]);
        g.fillEllipse (centre.x - r, centre.y - r, 2.0f * r - 1.0f, 2.0f * r - 1.0f);

        if (i > 0)
            g.drawLine ({nodeCentre (nodeArray[i - 1]), centre}, 2.0f);
    }
}

void LineGraph::resized()
{
    CurveEditor::resized();

    nodeRadius = graphWidth / 100 + 2;
    posLabel.setBounds (panelSlot (3));
    posLabel.setText ("pos", juce::dontSendNotification);
}

//==============================================================================
int LineGraph::nodesInUse() const noexcept
{
    return juce::jlimit (minNodes, maxNodes, numNodes);
}

juce::Point<float> LineGraph::nodeCentre (const Node& node) const noexcept
{
    return {node.x * xScale, (float) getHeight() - node.y * yScale};
}

void LineGraph::nodesChanged (const char* traceLine)
{
    TraceOutput::printLine (juce::String (traceLine));
    recalcGraphMap();
    repaint();
}
