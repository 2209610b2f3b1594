#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include "GuiTestSupport.h"

/**
    A curve editor at the size the main panel shows it (its editor area in the
    600 x 600 window), driven by mouse events at pixel positions in the order
    JUCE delivers them.
*/
template <typename Editor>
class CurveEditorTest : public ::testing::Test
{
protected:
    CurveEditorTest() { editor.setBounds (7, 324, 585, 240); }

    void press (juce::Point<int> pixel, int clicks = 1)
    {
        downPixel = pixel;
        editor.mouseDown (eventAt (pixel, clicks, false));
    }

    void dragTo (juce::Point<int> pixel) { editor.mouseDrag (eventAt (pixel, 1, true)); }

    void release (juce::Point<int> pixel, int clicks = 1) { editor.mouseUp (eventAt (pixel, clicks, false)); }

    /** JUCE reports a double-click after the second button release. */
    void doubleClick (juce::Point<int> pixel)
    {
        press (pixel);
        release (pixel);
        press (pixel, 2);
        release (pixel, 2);
        editor.mouseDoubleClick (eventAt (pixel, 2, false));
    }

    /** A screenshot of the editor, as it would paint itself on screen. */
    juce::Image snapshot() { return editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f); }

    Editor editor;

private:
    juce::MouseEvent eventAt (juce::Point<int> pixel, int clicks, bool dragged)
    {
        return makeMouseEvent (editor, pixel.toFloat(), juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), downPixel.toFloat(), clicks, dragged);
    }

    juce::Point<int> downPixel;
};
