/*
 * Checks a curve of 210 points, held in graphMap, by sending an editor button clicks, mouse
 * strokes and out-of-range lookups, then reading back points, curve values and painted pixels.
 * Points hold whole heights, and curveValue() returns the height divided by 128. Expected curves
 * are mostly built from ramp(), the state of a new editor, with the stroke's changes applied on
 * top. A stroke is a press followed by drags: the press draws nothing, and each later drag inside
 * the graph joins up with the one before.
 */
#include "CurveEditorTest.h"
#include "MapperGraph.h"

#include <limits>
#include <vector>

namespace
{
class MapperGraphTest : public CurveEditorTest<MapperGraph>
{
protected:
    /** The pixel in the middle of a point's column at a height in pixels from the top. */
    juce::Point<int> pixelAt (int point, int y) const
    {
        // The added half aims at the centre of the column, so rounding to a whole pixel does not
        // tip the position into a neighbouring point.
        return {juce::roundToInt ((point + 0.5) * editor.graphWidth / 210.0), y};
    }

    int top() const { return 0; }
    int bottom() const { return editor.getHeight(); }

    std::vector<float> points (int first, int last) const
    {
        // Both ends are included, hence the extra one on the end pointer. Pointers cannot become
        // floats, so the braces select the vector's range constructor and not a two-element list.
        return {editor.graphMap + first, editor.graphMap + last + 1};
    }

    std::vector<float> ramp() const
    {
        std::vector<float> values;

        for (int i = 0; i < 210; ++i)
            values.push_back ((float) (64 * i / 105));

        return values;
    }
};
} // namespace

TEST_F (MapperGraphTest, StartsAsTheStraightRamp)
{
    EXPECT_EQ (points (0, 209), ramp());
    EXPECT_EQ (points (0, 4), (std::vector<float>{0, 0, 1, 1, 2}));
    EXPECT_EQ (editor.graphMap[105], 64.0f);
    EXPECT_EQ (editor.graphMap[209], 127.0f);
    EXPECT_FLOAT_EQ (editor.curveValue (105), 0.5f);
    EXPECT_NEAR (editor.curveValue (209), 0.992f, 1.0e-3f);
}

TEST_F (MapperGraphTest, TracesItsConstruction)
{
    testing::internal::CaptureStdout();
    // The fixture's own editor was built before the capture began, so a second one is needed to
    // see the trace.
    MapperGraph another;
    EXPECT_EQ (testing::internal::GetCapturedStdout(), "MapperGraph constructed\n");
}

TEST_F (MapperGraphTest, ButtonsInvertFlipAndReset)
{
    editor.buttonClicked (&editor.invertButton);
    // Inverting takes each height from 128, not 127: 0 becomes 128 and the last point's 127
    // becomes 1.
    EXPECT_EQ (editor.graphMap[0], 128.0f);
    EXPECT_EQ (editor.graphMap[209], 1.0f);
    EXPECT_FLOAT_EQ (editor.curveValue (0), 1.0f);

    editor.buttonClicked (&editor.resetButton);
    EXPECT_EQ (points (0, 209), ramp());

    editor.buttonClicked (&editor.flipButton);
    EXPECT_EQ (editor.graphMap[0], 127.0f);
    // Flipping mirrors the points, so point 104 takes the 64 that point 105 held.
    EXPECT_EQ (editor.graphMap[104], 64.0f);
    EXPECT_EQ (editor.graphMap[209], 0.0f);
}

TEST_F (MapperGraphTest, APressAloneDrawsNothingAndTheFirstDragSetsOnePoint)
{
    press (pixelAt (50, top()));
    EXPECT_EQ (points (0, 209), ramp());

    // A drag at the pressed pixel is what sets the first point, which is why the strokes in the
    // other tests repeat their starting position.
    dragTo (pixelAt (50, top()));
    auto expected = ramp();
    expected[50] = 127.0f;
    EXPECT_EQ (points (0, 209), expected);
}

TEST_F (MapperGraphTest, AQuickStrokeFillsTheColumnsItSkipped)
{
    press (pixelAt (10, bottom()));
    dragTo (pixelAt (10, bottom()));
    dragTo (pixelAt (20, top()));

    EXPECT_EQ (editor.graphMap[10], 0.0f);
    // Ten columns share a rise of 127, or 12.7 each, and fractions are cut off: 12.7 gives 12 and
    // 25.4 gives 25.
    EXPECT_EQ (points (11, 20), (std::vector<float>{12, 25, 38, 50, 63, 76, 88, 101, 114, 126}));
    EXPECT_EQ (editor.graphMap[21], ramp()[21]);

    // Backwards, from the top of point 30 down to the bottom of point 25.
    release (pixelAt (20, top()));
    press (pixelAt (30, top()));
    dragTo (pixelAt (30, top()));
    dragTo (pixelAt (25, bottom()));
    EXPECT_EQ (points (25, 30), (std::vector<float>{0, 25, 50, 76, 101, 127}));
}

TEST_F (MapperGraphTest, EachPressStartsANewStroke)
{
    press (pixelAt (10, top()));
    dragTo (pixelAt (10, top()));
    release (pixelAt (10, top()));

    press (pixelAt (100, bottom()));
    dragTo (pixelAt (100, bottom()));

    EXPECT_EQ (editor.graphMap[10], 127.0f);
    EXPECT_EQ (editor.graphMap[100], 0.0f);
    const auto untouched = ramp();
    // If the second press kept the old stroke's end, these columns would hold a line falling from
    // point 10 to point 100.
    EXPECT_EQ (points (11, 99), std::vector<float> (untouched.begin() + 11, untouched.begin() + 100));
}

TEST_F (MapperGraphTest, DragsOutsideTheGraphAreLimitedOrIgnored)
{
    press (pixelAt (5, top()));
    dragTo ({-20, -50});
    EXPECT_EQ (editor.graphMap[0], 127.0f);

    dragTo ({-20, bottom() + 50});
    EXPECT_EQ (editor.graphMap[0], 0.0f);

    // On or beyond the right edge of the graph: nothing changes, and the
    // stroke carries on from where it last was.
    const auto before = points (0, 209);
    dragTo ({editor.graphWidth, top()});
    dragTo ({editor.getWidth() - 5, top()});
    EXPECT_EQ (points (0, 209), before);

    dragTo (pixelAt (2, top()));
    // The stroke resumes from point 0 at height 0, so point 1 gets half of 127, cut to 63.
    EXPECT_EQ (points (0, 2), (std::vector<float>{0, 63, 127}));
}

TEST_F (MapperGraphTest, PressuresBeyondTheCurveReadItsEnds)
{
    editor.invert();

    // After inversion the two ends differ clearly, 128 at point 0 and 1 at point 209, so a lookup
    // that picked the wrong end would show.
    EXPECT_FLOAT_EQ (editor.curveValue (255), 1.0f / 128.0f);
    EXPECT_FLOAT_EQ (editor.curveValue (210), 1.0f / 128.0f);
    EXPECT_FLOAT_EQ (editor.curveValue (-1), 1.0f);
    EXPECT_FLOAT_EQ (editor.curveValue (std::numeric_limits<int>::max()), 1.0f / 128.0f);
}

TEST_F (MapperGraphTest, PaintsThePointsAsGreyBars)
{
    const auto image = snapshot();
    const auto barX = (int) (200.0f * editor.xScale);

    // Point 200 is 121 of 128: its bar reaches about 13 pixels from the top.
    EXPECT_EQ (image.getPixelAt (barX, 200), juce::Colour (200, 200, 200));
    // This pixel lies above the top of the bar, so the graph's white background must show through.
    EXPECT_EQ (image.getPixelAt (barX, 5), juce::Colours::white);
    EXPECT_EQ (image.getPixelAt (editor.graphWidth + 5, 200), juce::Colours::lightgrey);
    EXPECT_EQ (editor.resetButton.getBounds(), juce::Rectangle<int> (480, 84, 93, 24));
}
