#pragma once

#include "CurveEditor.h"

/**
    The drag mapper: the second editor of the expression curve, drawn freehand.
    Every column the pointer passes over while dragging takes the pointer's
    height, and the columns skipped between two drag events are filled with a
    straight line so a quick stroke leaves no gaps.

    The points are whole numbers from 0 to 128 stored as floats (0 to 127 from
    drawing and reset, 1 to 128 after an inversion); the engine reads them
    divided by 128. The settings model saves and loads graphMap directly.
*/
class MapperGraph : public CurveEditor
{
public:
    static constexpr int numPoints = fullPressure;

    /** The value at the top of the graph. */
    static constexpr float topValue = 128.0f;

    MapperGraph();
    ~MapperGraph() override;

    //==============================================================================
    /** The point for the pressure, over 128; engine thread. */
    float curveValue (int pressure) const noexcept override;

    void reset() override;
    void flip() override;
    void invert() override;

    //==============================================================================
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    //==============================================================================
    /** The curve's points, 0 to 128: entry p is the value for pressure p. */
    RelaxedAtomic<float> graphMap[numPoints];

    /** Set by a mouse-down, cleared by the first drag event that follows. */
    bool firstDrag = true;

    /** Point written by the previous drag event. */
    int lastIndex = -1;

private:
    void fillRamp() noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MapperGraph)
};
