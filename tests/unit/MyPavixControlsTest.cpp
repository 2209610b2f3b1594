// The sliders' controllers and the buttons' transpositions.
#include "MyPavixTestFixture.h"

#include <gmock/gmock.h>

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

namespace
{
class MyPavixControlsTest : public MyPavixTest
{
protected:
    /** Puts one button at a value and reads two reports: the value, then the
        report that carries the button's velocity. */
    void holdButton (int button, int value)
    {
        hidsim::setButton (controller, button, value);
        pass();
        pass();
    }

    PavixData& data() { return engine->theData; }
};
} // namespace

//==============================================================================
TEST_F (MyPavixControlsTest, SlidersSendTheirControllersScaledToTheirRange)
{
    data().channel = 4;

    struct Case
    {
        int slider1CC, slider, position;
        std::vector<alsasim::Message> expected;
        const char* trace;
    };

    // Portamento time on the lower slider scales both sliders to 0-63.
    const Case cases[] = {
        {5, 0, 4095, {controllerChange (4, 2, 63)}, "porta change64 4095 \n"},
        {7, 0, 4095, {controllerChange (4, 2, 127)}, ""},
        {7, 1, 2048, {controllerChange (4, 7, 64)}, ""},
        {5, 1, 100, {controllerChange (4, 5, 1)}, "porta change64 100 \n"},
        {7, 1, 4096, {}, ""},
        {5, 0, hidsim::sliderUntouched, {}, "porta change64 65535 \n"},
    };

    for (auto& c : cases)
    {
        data().slider1CC = c.slider1CC;
        hidsim::setSlider (controller, c.slider, c.position);

        testing::internal::CaptureStdout();
        pass();
        printEngineTraces();
        EXPECT_EQ (testing::internal::GetCapturedStdout(), c.trace) << "slider " << c.slider << " at " << c.position;
        EXPECT_THAT (takeMainOut(), ElementsAreArray (c.expected)) << "slider " << c.slider << " at " << c.position;

        hidsim::setSlider (controller, c.slider, 1);
        pass();
        printEngineTraces();
        takeMainOut();
    }
}

TEST_F (MyPavixControlsTest, ButtonPressTransposesOnceWhenItsVelocityArrives)
{
    const int shifts[] = {-12, 12, -1, 1};

    for (int button = 0; button < Pavix::numButtons; ++button)
    {
        const int before = data().isoEditor.isoNote[10];

        hidsim::setButton (controller, button, 100);
        pass();
        EXPECT_EQ (data().isoEditor.isoNote[10], before) << "the press's value alone does nothing";

        testing::internal::CaptureStdout();
        pass();
        pass();
        EXPECT_EQ (data().isoEditor.isoNote[10], before) << "the engine only asks for the transposition";

        // The message thread shifts the notes, once it has heard of the
        // press, and the editor shows them (and asks for the LEDs).
        EXPECT_TRUE (pumpMessagesUntil ([&]
                                        { return data().isoEditor.isoNote[10] == before + shifts[button]; }))
            << "button " << button;
        EXPECT_THAT (testing::internal::GetCapturedStdout(), testing::HasSubstr ("iso refresh called \ntranspose " + std::to_string (shifts[button])));

        holdButton (button, 0);
        EXPECT_EQ (data().isoEditor.isoNote[10], before + shifts[button]) << "the release does nothing";
    }

    EXPECT_THAT (takeMainOut(), IsEmpty());
}

TEST_F (MyPavixControlsTest, PadHeldAcrossAButtonTranspositionEndsTheNoteItStarted)
{
    setNotes ({{0, 60}});

    report ({{0, 105}});
    holdButton (3, 100);
    engine->waitForEngineToEnd (0); // the message thread hears of the press and shifts the notes
    report ({{0, 0}});
    report ({{0, 105}});

    EXPECT_THAT (notesOnly (takeMainOut()), ElementsAre (noteOn (1, 60, 64), noteOff (1, 60), noteOn (1, 61, 64)));
}
