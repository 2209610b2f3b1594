#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include "GuiTestSupport.h"

/** Mouse events at pixel positions of a component, delivered in the order
    JUCE delivers them. */
class MousePlayer
{
public:
    explicit MousePlayer (juce::Component& target)
        : component (target)
    {
    }

    void press (juce::Point<int> pixel, int clicks = 1)
    {
        downPixel = pixel;
        component.mouseDown (eventAt (pixel, clicks, false));
    }

    void dragTo (juce::Point<int> pixel) { component.mouseDrag (eventAt (pixel, 1, true)); }

    void release (juce::Point<int> pixel, int clicks = 1) { component.mouseUp (eventAt (pixel, clicks, false)); }

    /** JUCE reports a double-click after the second button release. */
    void doubleClick (juce::Point<int> pixel)
    {
        press (pixel);
        release (pixel);
        press (pixel, 2);
        release (pixel, 2);
        component.mouseDoubleClick (eventAt (pixel, 2, false));
    }

    /** Press, a first drag event (which JUCE's components see before any
        movement counts), a drag to the target and release there. */
    void drag (juce::Point<int> from, juce::Point<int> to)
    {
        press (from);
        dragTo (from);
        dragTo (to);
        release (to);
    }

private:
    juce::MouseEvent eventAt (juce::Point<int> pixel, int clicks, bool dragged)
    {
        return makeMouseEvent (component, pixel.toFloat(), juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), downPixel.toFloat(), clicks, dragged);
    }

    juce::Component& component;
    juce::Point<int> downPixel;
};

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

    void press (juce::Point<int> pixel, int clicks = 1) { mouse.press (pixel, clicks); }
    void dragTo (juce::Point<int> pixel) { mouse.dragTo (pixel); }
    void release (juce::Point<int> pixel, int clicks = 1) { mouse.release (pixel, clicks); }
    void doubleClick (juce::Point<int> pixel) { mouse.doubleClick (pixel); }

    /** A screenshot of the editor, as it would paint itself on screen. */
    juce::Image snapshot() { return editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f); }

    Editor editor;
    MousePlayer mouse{editor};
};
