#include "MapperGraph.h"

#include "TraceOutput.h"

#include <cmath>

MapperGraph::MapperGraph()
    : CurveEditor (topValue)
{
    fillRamp();
    TraceOutput::printLine ("MapperGraph constructed");
}

MapperGraph::~MapperGraph() = default;

//==============================================================================
float MapperGraph::curveValue (int pressure) const noexcept
{
    return graphMap[juce::jlimit (0, numPoints - 1, pressure)] / topValue;
}

void MapperGraph::reset()
{
    fillRamp();
    repaint();
}

void MapperGraph::flip()
{
    float copy[numPoints];
    std::copy (std::begin (graphMap), std::end (graphMap), std::begin (copy));

    for (int i = 0; i < numPoints; ++i)
        graphMap[i] = copy[numPoints - 1 - i];

    repaint();
}

void MapperGraph::invert()
{
    for (auto& point : graphMap)
        point = topValue - point;

    repaint();
}

//==============================================================================
void MapperGraph::mouseDown (const juce::MouseEvent&)
{
    firstDrag = true;
}

void MapperGraph::mouseDrag (const juce::MouseEvent& e)
{
    const auto w = graphWidth;
    const auto h = getHeight();

    if (e.x >= w)
        return;

    const auto px = std::max (e.x, 0);
    const auto py = juce::jlimit (0, h, e.y);

    const auto i = std::min ((int) ((float) px / (float) w * (float) numPoints), numPoints - 1);
    const auto v = (float) (int) ((double) ((1.0f - (float) py / (float) h) * topValue) - 0.5);

    const auto d = i - lastIndex;

    if (firstDrag || d == 0)
    {
        firstDrag = false;
        graphMap[i] = v;
    }
    else
    {
        // The columns skipped since the last event get a straight line from the
        // last drawn height, accumulated in single precision and truncated
        // point by point, so the point under the pointer can end one below it.
        const auto step = d > 0 ? 1 : -1;
        const auto slope = (v - graphMap[lastIndex]) / (float) std::abs (d);
        float y = graphMap[lastIndex];

        for (int k = lastIndex + step; k != i + step; k += step)
        {
            y += slope;
            graphMap[k] = std::trunc (y);
        }
    }

    lastIndex = i;
    repaint();
}

void MapperGraph::paint (juce::Graphics& g)
{
    paintBackground (g);
    paintCentreLines (g, juce::Colours::lightgrey);
    paintBars (g, graphMap, juce::Colour (200, 200, 200));
}

//==============================================================================
void MapperGraph::fillRamp() noexcept
{
    for (int i = 0; i < numPoints; ++i)
        graphMap[i] = (float) (128 * i / numPoints);
}
