// The engine thread: its poll loop, its end, and the loss of the controller.
#include "MyPavixTestFixture.h"

#include <gmock/gmock.h>

using testing::HasSubstr;

//==============================================================================
TEST_F (MyPavixTest, UnplugWhilePlayingTellsThePanelEndsTheThreadAndLeavesNotesSounding)
{
    hidsim::setPad (controller, 0, 105);
    hidsim::queueReport (controller);

    testing::internal::CaptureStdout();
    engine->startThread();

    ASSERT_TRUE (pumpMessagesUntil ([this]
                                    { return hidsim::pendingReports (controller) == 0; }));
    hidsim::unplug (controller);

    ASSERT_TRUE (engineThreadEnds());
    ASSERT_TRUE (pumpMessagesUntil ([this]
                                    { return panel.notices == 1; }));
    const auto out = testing::internal::GetCapturedStdout();

    EXPECT_THAT (out, HasSubstr ("running  \nPavixCommunicationException\n"));
    EXPECT_THAT (out, HasSubstr ("exiting thread  \nPavixCommunicationException\n"));
    EXPECT_FALSE (engine->IsConnected());
    EXPECT_EQ (hidsim::misuseCount(), 0);
}
