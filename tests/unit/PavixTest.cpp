// Decoding input reports into pad, button and slider events.
#include "PavixTestDevice.h"

#include <cmath>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

namespace
{
using Events = std::vector<std::string>;

/** A report in wire form with every sensor released and both sliders untouched. */
std::vector<uint8_t> idleReport()
{
    std::vector<uint8_t> report (hidsim::inputReportSize, 0x80);
    std::fill (report.begin() + 53, report.begin() + 57, 0x7f);
    return report;
}

class PavixTest : public testing::Test
{
protected:
    void SetUp() override
    {
        hidsim::reset();
        controller = hidsim::attach ("1");
        device.Connect (0);
    }

    /** Every maximum 210, so a raw value scales to itself and the tables can
        speak in the values the client sees. */
    void useUnitScaling()
    {
        std::vector<int> maxima (Pavix::sensorTableSize, 210);
        device.SetMaxSensorValues (maxima.data());
    }

    Events pass()
    {
        hidsim::queueReport (controller);
        PavixUSB::HandleEvents();
        return device.takeEvents();
    }

    Events passRaw (const std::vector<uint8_t>& report)
    {
        hidsim::queueRawReport (controller, report);
        PavixUSB::HandleEvents();
        return device.takeEvents();
    }

    int controller = 0;
    RecordingPavix device;
};
} // namespace

//==============================================================================
TEST_F (PavixTest, TouchHoldAndReleaseGiveEventsInPlayingOrder)
{
    useUnitScaling();

    struct Step
    {
        int value;
        Events expected;
    };

    // Pad 8 is row 1, column 0; button 0 follows the same rules.
    const Step padSteps[] = {
        {100, {"PadEvent 1 0 8 100"}},
        {100, {"PadVelocityEvent 1 0 8 77"}},
        {120, {"PadEvent 1 0 8 120"}},
        {120, {}},
        {0, {"PadVelocityEvent 1 0 8 0", "PadEvent 1 0 8 0"}},
        {0, {}},
        {30, {"PadEvent 1 0 8 30"}},
        {0, {"PadVelocityEvent 1 0 8 2", "PadVelocityEvent 1 0 8 0", "PadEvent 1 0 8 0"}},
        {1, {"PadEvent 1 0 8 1"}},
        {1, {"PadVelocityEvent 1 0 8 1"}},
    };

    for (size_t i = 0; i < std::size (padSteps); ++i)
    {
        SCOPED_TRACE ("pad report " + std::to_string (i));
        hidsim::setPad (controller, 8, padSteps[i].value);
        EXPECT_THAT (pass(), ElementsAreArray (padSteps[i].expected));
    }

    const Step buttonSteps[] = {
        {100, {"ButtonEvent 0 100"}},
        {100, {"ButtonVelocityEvent 0 77"}},
        {0, {"ButtonVelocityEvent 0 0", "ButtonEvent 0 0"}},
    };

    for (size_t i = 0; i < std::size (buttonSteps); ++i)
    {
        SCOPED_TRACE ("button report " + std::to_string (i));
        hidsim::setButton (controller, 0, buttonSteps[i].value);
        EXPECT_THAT (pass(), ElementsAreArray (buttonSteps[i].expected));
    }
}

TEST_F (PavixTest, VelocityComesBeforeTheValueOfTheSecondReport)
{
    useUnitScaling();

    hidsim::setPad (controller, 3, 100);
    hidsim::setPad (controller, 4, 50);
    pass();

    hidsim::setPad (controller, 3, 80);
    const auto events = pass();

    ASSERT_EQ (events.size(), 3u);
    EXPECT_THAT (events[0], testing::StartsWith ("PadVelocityEvent 0 3 3 "));
    EXPECT_EQ (events[1], "PadEvent 0 3 3 80");
    EXPECT_THAT (events[2], testing::StartsWith ("PadVelocityEvent 0 4 4 "));
    EXPECT_THAT (pass(), IsEmpty()) << "a velocity is reported once per touch";
}

TEST_F (PavixTest, ReportBytesMapOntoPadsButtonsAndSliders)
{
    useUnitScaling();

    struct Case
    {
        std::vector<std::pair<int, uint8_t>> wireBytes;
        Events expected;
    };

    const Case cases[] = {
        {{{1, 0x80 ^ 100}}, {"PadEvent 0 0 0 100"}},
        {{{9, 0x80 ^ 100}}, {"PadEvent 1 0 8 100"}},
        {{{48, 0x80 ^ 100}}, {"PadEvent 5 7 47 100"}},
        {{{49, 0x80 ^ 100}}, {"ButtonEvent 0 100"}},
        {{{52, 0x80 ^ 100}}, {"ButtonEvent 3 100"}},
        {{{1, 0x7f}}, {"PadEvent 0 0 0 255"}},
        {{{53, 0x34 ^ 0x80}, {54, 0x12 ^ 0x80}}, {"SliderEvent 0 4660"}},
        {{{55, 0x00}, {56, 0x80}}, {"SliderEvent 1 128"}},
        {{{0, 0x55}, {57, 0x00}, {63, 0x00}}, {}},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (testing::PrintToString (c.expected));
        auto report = idleReport();

        for (auto& [index, value] : c.wireBytes)
            report[static_cast<size_t> (index)] = value;

        EXPECT_THAT (passRaw (report), ElementsAreArray (c.expected));
        passRaw (idleReport());
        passRaw (idleReport());
    }
}

TEST_F (PavixTest, SlidersReportEveryChangeOfEitherByte)
{
    struct Step
    {
        int slider0, slider1;
        Events expected;
    };

    const Step steps[] = {
        {hidsim::sliderUntouched, hidsim::sliderUntouched, {}},
        {0x1234, hidsim::sliderUntouched, {"SliderEvent 0 4660"}},
        {0x1234, hidsim::sliderUntouched, {}},
        {0x1235, hidsim::sliderUntouched, {"SliderEvent 0 4661"}},
        {0x1335, hidsim::sliderUntouched, {"SliderEvent 0 4917"}},
        {0x1335, 0x0010, {"SliderEvent 1 16"}},
        {hidsim::sliderUntouched, 0x0011, {"SliderEvent 0 65535", "SliderEvent 1 17"}},
    };

    for (size_t i = 0; i < std::size (steps); ++i)
    {
        SCOPED_TRACE ("report " + std::to_string (i));
        hidsim::setSlider (controller, 0, steps[i].slider0);
        hidsim::setSlider (controller, 1, steps[i].slider1);
        EXPECT_THAT (pass(), ElementsAreArray (steps[i].expected));
    }
}

TEST_F (PavixTest, FrameEventSeesTheDecodedReport)
{
    auto report = idleReport();
    report[0] = 0x5a;
    report[1] = 0x80 ^ 177; // pad 0 at its usual maximum
    report[53] = 0x80 ^ 0x21;
    report[60] = 0x33;

    passRaw (report);

    ASSERT_EQ (device.lastFrame.size(), 64u);
    EXPECT_EQ (device.lastFrame[0], 0x5a);
    EXPECT_EQ (device.lastFrame[1], 210);
    EXPECT_EQ (device.lastFrame[2], 0);
    EXPECT_EQ (device.lastFrame[53], 0x21);
    EXPECT_EQ (device.lastFrame[54], 0xff);
    EXPECT_EQ (device.lastFrame[60], 0x33);
}

//==============================================================================
TEST_F (PavixTest, SensorsScaleToNominalFullPressureAndNeverWrap)
{
    struct Case
    {
        int raw, index, expected;
    };

    const Case cases[] = {
        {0, 1, 0},
        {177, 1, 210},  // pad 0 at its usual maximum
        {227, 44, 210}, // pad 43, the stiffest
        {200, 49, 210}, // button 0
        {1, 44, 1},     // the lightest touch is still a touch
        {214, 1, 254},
        {216, 1, 255}, // would be 256: a hard press must not become a release
        {255, 1, 255},
        {255, 50, 255},
        {100, 0, 0}, // no sensor there
        {100, 53, 0},
    };

    for (auto& c : cases)
        EXPECT_EQ (device.ScaleSensorValue (c.raw, c.index), c.expected) << "raw " << c.raw << " at byte " << c.index;

    hidsim::setPad (controller, 0, 216);
    EXPECT_THAT (pass(), ElementsAre ("PadEvent 0 0 0 255"));

    hidsim::setPad (controller, 0, 255);
    EXPECT_THAT (pass(), ElementsAre (testing::StartsWith ("PadVelocityEvent 0 0 0 "))) << "still held at full pressure";
}

TEST_F (PavixTest, SetMaxSensorValuesChangesLaterScaling)
{
    std::vector<int> maxima (Pavix::sensorTableSize, 100);
    maxima[2] = 0; // unusable: the sensor stays silent rather than stuck
    device.SetMaxSensorValues (maxima.data());

    hidsim::setPad (controller, 0, 50);
    hidsim::setPad (controller, 1, 50);
    EXPECT_THAT (pass(), ElementsAre ("PadEvent 0 0 0 105"));
}

TEST_F (PavixTest, EverySensorHasItsOwnTypicalMaximum)
{
    // Indexed by report byte: byte 0 is no sensor, then six rows of eight
    // pads and the four buttons.
    const int expected[Pavix::sensorTableSize] = {
        0,
        177, 184, 188, 189, 191, 190, 181, 181,
        188, 193, 198, 200, 201, 199, 191, 189,
        192, 197, 202, 205, 206, 204, 199, 192,
        202, 207, 211, 216, 215, 213, 209, 201,
        205, 210, 215, 220, 213, 218, 212, 204,
        212, 216, 222, 227, 223, 227, 221, 213,
        200, 170, 190, 185};

    EXPECT_THAT (Pavix::AverageMaxSensorValues, ElementsAreArray (expected));

    // The table a new device scales by: each sensor pressed to exactly its
    // own maximum reads nominal full pressure. With maxima near 200 and the
    // rounding of the scaling, no other maximum would give 210 here.
    for (int pad = 0; pad < Pavix::numPads; ++pad)
        hidsim::setPad (controller, pad, expected[1 + pad]);

    for (int button = 0; button < Pavix::numButtons; ++button)
        hidsim::setButton (controller, button, expected[1 + Pavix::numPads + button]);

    Events full;

    for (int pad = 0; pad < Pavix::numPads; ++pad)
        full.push_back ("PadEvent " + std::to_string (pad / 8) + " " + std::to_string (pad % 8) + " " + std::to_string (pad) + " 210");

    for (int button = 0; button < Pavix::numButtons; ++button)
        full.push_back ("ButtonEvent " + std::to_string (button) + " 210");

    EXPECT_THAT (pass(), ElementsAreArray (full));
}

namespace
{
/** The strike velocity as the fit defines it, written out step by step from
    that definition rather than taken from the decoder, so the decoder is
    checked against the fit and not against itself. */
int strikeVelocityByDefinition (int first, int second)
{
    const auto a = (float) first;
    const auto b = (float) second;
    const auto mx = a > b ? a : b;
    const auto mn = a > b ? b : a;

    // ln of a single-precision value plus 1, in double, rounded to single.
    const auto ln = [] (float x)
    { return (float) std::log ((double) x + 1.0); };

    const auto r = b / mx;
    const double terms[] = {
        0.009361 * first,
        -14.997037,
        -0.014234 * mn,
        1.099763 * ln (a),
        -9.588311 * r,
        -27.595303 * ln (a / mx),
        -8.803761 * ln (r),
        44.013138 * ln ((float) (first + second) / mx),
        first < second ? 0.221622 : 0.0,
    };

    auto score = 0.0;

    for (auto t : terms)
        score += t;

    const auto s = (float) score;

    if (s < 0.0f)
        return 1;

    if (s > 4.0f)
        return 127;

    const auto quarter = s * 0.25f;
    return (int) (126.0f * (quarter * quarter) + 1.0f);
}
} // namespace

TEST_F (PavixTest, CalculateVelocityFollowsTheStrikeFit)
{
    struct Case
    {
        int first, second, expected;
    };

    // Worked values of the fit: a negative score, a middle one, a fall to 0.
    const Case cases[] = {
        {1, 1, 1},
        {100, 100, 77},
        {30, 0, 2},
    };

    for (auto& c : cases)
    {
        EXPECT_EQ (strikeVelocityByDefinition (c.first, c.second), c.expected) << c.first << ", " << c.second;
        EXPECT_EQ (Pavix::CalculateVelocity (c.first, c.second), c.expected) << c.first << ", " << c.second;
    }

    // Every pair a touch can produce: a first value of 1 to 255 (0 is no
    // touch) and any second value, including a release to 0.
    int mismatches = 0;

    for (int first = 1; first <= 255; ++first)
    {
        for (int second = 0; second <= 255; ++second)
        {
            const auto expected = strikeVelocityByDefinition (first, second);
            ASSERT_TRUE (expected >= 1 && expected <= 127) << first << ", " << second;

            if (Pavix::CalculateVelocity (first, second) != expected && ++mismatches <= 10)
                ADD_FAILURE() << "CalculateVelocity (" << first << ", " << second << ") is "
                              << Pavix::CalculateVelocity (first, second) << ", the fit gives " << expected;
        }
    }

    EXPECT_EQ (mismatches, 0);
}

TEST_F (PavixTest, ClientExceptionLeavesTheRestOfTheReportForNextTime)
{
    useUnitScaling();
    hidsim::setPad (controller, 3, 100);
    hidsim::setPad (controller, 5, 100);
    device.throwOn = "PadEvent 0 3 3";

    hidsim::queueReport (controller);
    EXPECT_THROW (PavixUSB::HandleEvents(), std::runtime_error);
    EXPECT_THAT (device.takeEvents(), ElementsAre ("PadEvent 0 3 3 100"));

    device.throwOn.clear();
    EXPECT_THAT (pass(), ElementsAre ("PadEvent 0 3 3 100", "PadEvent 0 5 5 100"));
    EXPECT_THAT (pass(), ElementsAre ("PadVelocityEvent 0 3 3 77", "PadVelocityEvent 0 5 5 77"));
}
