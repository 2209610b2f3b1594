#pragma once

#include "CurveEditor.h"

/**
    The line graph editor of the expression curve: a polyline through 2 to 10
    nodes that the player drags, adds by double-clicking between nodes and
    removes by double-clicking on them.

    The nodes are the editor's own; graphMap, the table the engine reads, is
    recomputed from them when a drag ends, on a double-click, on a button and
    when the main panel shows the graph. The settings model saves and loads
    numNodes and nodeArray directly and keeps numNodes within 2 to 10.
*/
class LineGraph : public CurveEditor
{
public:
    /** A node: x in pressure units (0 to 210), y in curve units (0 to 1). */
    struct Node
    {
        float x = 0.0f;
        float y = 0.0f;
    };

    static constexpr int minNodes = 2;
    static constexpr int maxNodes = 10;
    static constexpr int numPoints = fullPressure + 1;

    LineGraph();
    ~LineGraph() override;

    //==============================================================================
    /** graphMap's point for the pressure; engine thread. */
    float curveValue (int pressure) const noexcept override;

    /** Recomputes graphMap from the nodes in use. Point 0 is never written, so
        a released pad always maps to 0.
    */
    void recalcGraphMap();

    void reset() override;
    void flip() override;
    void invert() override;

    /** The first node whose hit box holds the pixel (selecting it), or -1. */
    int clickInNode (int x, int y);

    /** Pixel x to pressure units, truncated. */
    int getRealX (int x) const;

    /** Pixel y to curve units. */
    float getRealY (int y) const;

    //==============================================================================
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    //==============================================================================
    /** The curve's points, 0 to 1: entry p is the value for pressure p. */
    RelaxedAtomic<float> graphMap[numPoints];

    /** Nodes in use. */
    int numNodes = 5;

    /** The nodes, in order of x; only the first numNodes are in use and the
        eleventh slot never is.
    */
    Node nodeArray[maxNodes + 1];

    /** Shows the pointer's position while dragging. */
    juce::Label posLabel;

    /** Hit and drawing radius of a node, in pixels. */
    int nodeRadius = 0;

    /** The last mouse-down hit a node. */
    bool nodeGrabbed = false;

    /** A mouse-down happened and no drag event has followed yet. */
    bool justPressed = false;

    /** Node hit by the last mouse-down or double-click. */
    int selectedNode = 0;

private:
    /** numNodes kept within what nodeArray holds, whatever a settings file said. */
    int nodesInUse() const noexcept;

    juce::Point<float> nodeCentre (const Node& node) const noexcept;

    /** Trace line, recomputation and repaint that end every edit of the nodes. */
    void nodesChanged (const char* traceLine);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LineGraph)
};
