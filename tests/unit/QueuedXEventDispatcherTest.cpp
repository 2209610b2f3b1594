// An X event that Xlib read during a round trip of the program's own, with
// nothing more arriving on the connection afterwards: JUCE alone leaves it
// waiting until the next event comes, the dispatcher has it handled at once.
#include <gtest/gtest.h>

// After gtest, whose names the X headers' macros would take.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "GuiTestSupport.h"
#include "QueuedXEventDispatcher.h"

namespace
{
struct ClickedComponent : juce::Component
{
    void mouseUp (const juce::MouseEvent&) override { ++clicks; }
    int clicks = 0;
};

class QueuedXEventTest : public testing::Test
{
protected:
    QueuedXEventTest()
    {
        window.setBounds (100, 100, 200, 150);
        window.addToDesktop (0);
        window.setVisible (true);
    }

    /** Another client clicks the window; the program then waits for a reply
        of its own, which reads the click off the socket into Xlib's queue. */
    void clickReadInPassing()
    {
        auto* other = XOpenDisplay (nullptr);
        ASSERT_NE (other, nullptr);
        XEvent button{};
        button.xbutton.window = (::Window) window.getPeer()->getNativeHandle();
        button.xbutton.root = DefaultRootWindow (other);
        button.xbutton.x = 20;
        button.xbutton.y = 20;
        button.xbutton.button = Button1;
        button.xbutton.same_screen = True;

        for (const auto type : {ButtonPress, ButtonRelease})
        {
            button.xbutton.type = type;
            button.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
            XSendEvent (other, button.xbutton.window, False, NoEventMask, &button);
        }

        // Once this returns the server has written the click to the program.
        XSync (other, False);
        XCloseDisplay (other);

        auto* display = juce::XWindowSystem::getInstance()->getDisplay();
        XLockDisplay (display);
        XSync (display, False);
        const auto queued = QLength (display);
        XUnlockDisplay (display);
        ASSERT_GE (queued, 2) << "the click should wait in Xlib's queue with the socket drained";
    }

    ClickedComponent window;
};
} // namespace

TEST_F (QueuedXEventTest, TheDispatcherHandlesAClickReadDuringARoundTripAtOnce)
{
    const QueuedXEventDispatcher dispatcher;
    // Shown, painted, and every event of that handled: from here on the
    // connection is quiet.
    pumpMessages (500);

    clickReadInPassing();
    EXPECT_TRUE (pumpMessagesUntil ([this]
                                    { return window.clicks == 1; },
                                    1000));
}
