#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ExpressionCurve.h"
#include "RelaxedAtomic.h"

/**
    The frame shared by the two editors of the expression curve.

    The left 0.8 of the component is the graph, pressure 0 to 210 from left to
    right and the curve's range from bottom to top; the right-hand panel holds
    the Invert, Flip and Reset buttons, which this class wires to the editor's
    own invert(), flip() and reset(). It also keeps the scales between pixels
    and curve units and paints what both editors draw alike: the background, the
    centre lines and the bars of the curve's points.

    Everything here runs on the message thread.
*/
class CurveEditor : public juce::Component,
                    public juce::Button::Listener,
                    public ExpressionCurve
{
public:
    /** The nominal full pressure of a pad: the graph's right-hand edge. */
    static constexpr int fullPressure = 210;

    ~CurveEditor() override;

    //==============================================================================
    /** Puts the curve back on the diagonal ("X=Y"). */
    virtual void reset() = 0;

    /** Mirrors the curve left to right. */
    virtual void flip() = 0;

    /** Turns the curve upside down. */
    virtual void invert() = 0;

    //==============================================================================
    void resized() override;
    void buttonClicked (juce::Button* button) override;

    //==============================================================================
    juce::TextButton invertButton{"Invert", "Invert graph"};
    juce::TextButton flipButton{"Flip", "Mirror left to right"};
    juce::TextButton resetButton{"Reset", "Reset Graph to X=Y"};

    /** Width in pixels of the graph area. */
    int graphWidth = 0;

    /** Pixels per pressure unit. */
    float xScale = 0.0f;

    /** Pixels per curve unit. */
    float yScale = 0.0f;

protected:
    /** topOfGraph is the curve's value at the top of the graph, in the units
        the editor stores its points in.
    */
    explicit CurveEditor (float topOfGraph);

    /** The place of the index-th control in the right-hand panel, from the top. */
    juce::Rectangle<int> panelSlot (int index) const;

    /** White graph, light grey panel, grey outline round the component. */
    void paintBackground (juce::Graphics& g) const;

    /** A horizontal line at half the height and a vertical one at half the graph's width. */
    void paintCentreLines (juce::Graphics& g, juce::Colour colour) const;

    /** One bar 2 pixels wide for each pressure from 0 to 209, as high as its point. */
    void paintBars (juce::Graphics& g, const RelaxedAtomic<float>* points, juce::Colour colour) const;

private:
    const float topOfGraph;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CurveEditor)
};
