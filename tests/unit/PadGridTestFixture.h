#pragma once

// What the layout editor tests share: an editor set up as the settings model and
// the main panel set it up, real mouse-down events at positions worked out from
// the grid geometry, and snapshots.

#include "ArbEditor.h"
#include "IsoEditor.h"
#include "PavixData.h"
#include "EngineRequests.h"
#include "GuiTestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

#include <functional>
#include <type_traits>

namespace padgrid
{
inline RelaxedAtomic<int>* notesOf (IsoEditor& e)
{
    return e.isoNote;
}
inline RelaxedAtomic<int>* notesOf (ArbEditor& e)
{
    return e.arbNote;
}

/** Centre of a pad as the geometry puts it: margin 3, row overlap 2, odd rows half a pad right. */
inline juce::Point<float> padCentre (int pad, int hexSize, int editorHeight)
{
    const auto row = pad / 8;
    const auto column = pad % 8;
    const auto x = 3 + column * hexSize + (row % 2) * (hexSize / 2) + hexSize / 2;
    const auto y = editorHeight - 3 - row * (hexSize - 2) - hexSize / 2;
    return {(float) x, (float) y};
}

inline const juce::ModifierKeys left{juce::ModifierKeys::leftButtonModifier};
inline const juce::ModifierKeys right{juce::ModifierKeys::rightButtonModifier};
inline const juce::ModifierKeys middle{juce::ModifierKeys::middleButtonModifier};
inline const juce::ModifierKeys shiftLeft{juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier};
inline const juce::ModifierKeys shiftRight{juce::ModifierKeys::rightButtonModifier | juce::ModifierKeys::shiftModifier};

/** A mouse-down on the component at the given position, as JUCE delivers it. */
inline juce::MouseEvent mouseDownAt (juce::Component& c, juce::Point<float> position, juce::ModifierKeys mods)
{
    return makeMouseEvent (c, position, mods, position);
}

/** Picks the isomorphic editor's two intervals in their boxes, as a user does. */
inline void selectIntervals (IsoEditor& editor, int upLeft, int upRight)
{
    editor.upLeftBox.setSelectedId (13 - upLeft, juce::sendNotificationSync);
    editor.upRightBox.setSelectedId (13 - upRight, juce::sendNotificationSync);
}

/**
    A layout editor as the running program has it: owned by a settings model,
    sized, its notes and LED view derived, painted once (clicks hit-test against
    the painted pads), and the start-up LED request already taken by the engine.
*/
template <typename Editor>
struct ShownEditor
{
    explicit ShownEditor (int width = 800, int height = 400)
    {
        editor.owner = &data;
        editor.setSize (width, height);

        if constexpr (std::is_same_v<Editor, IsoEditor>)
            editor.fillIsoNoteMap();
        else
            editor.refresh();

        snapshot();
        request();
    }

    RelaxedAtomic<int>* notes() { return notesOf (editor); }

    juce::Point<float> centreOf (int pad) const { return padCentre (pad, editor.hexSize, editor.getHeight()); }

    /** A point in the upper (negative offset) or lower half of a pad, a quarter pad from its centre. */
    juce::Point<float> offCentre (int pad, float quarters) const
    {
        return centreOf (pad).translated (0.0f, quarters * (float) editor.hexSize / 4.0f);
    }

    void clickAt (juce::Point<float> position, juce::ModifierKeys mods = left)
    {
        editor.mouseDown (mouseDownAt (editor, position, mods));
    }

    void clickPad (int pad, juce::ModifierKeys mods = left) { clickAt (centreOf (pad), mods); }

    juce::Image snapshot() { return editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f); }

    /** The fill of a pad, sampled between its label and its lower corner. */
    static juce::Colour padFill (const juce::Image& image, juce::Point<float> centre, int hexSize)
    {
        return image.getPixelAt ((int) centre.x, (int) centre.y + hexSize * 3 / 8);
    }

    /** Takes the LED requests posted since the last call, gathered as the engine gathers them. */
    int request() { return takeLedRequest (data); }

    int firstPadPlaying (std::function<bool (int)> isWanted)
    {
        for (int pad = 0; pad < PadGridEditor::numPads; ++pad)
            if (isWanted (notes()[pad]))
                return pad;

        return -1;
    }

    PavixData data;
    Editor editor;
};

template <typename Array>
std::vector<int> valuesOf (const Array& array)
{
    return {std::begin (array), std::end (array)};
}
} // namespace padgrid
