// JUCE declares its X window system, and with it the X display, only to code
// that asks for the X headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "QueuedXEventDispatcher.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The message loop's entry point for running the callback of one file
// descriptor, which a plugin host's own event loop calls when it sees that
// descriptor ready: here, the X connection's.
#include <juce_events/native/juce_linux_EventLoopInternal.h>

// Xlib's hook for extensions: the converter from an event as read off the
// wire to the event put in the queue.
#include <X11/Xlibint.h>

#include <atomic>
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace
{
using WireToEvent = Bool (*) (Display*, XEvent*, xEvent*);

// The core events (keys, buttons, pointer motion, exposure, configuration and
// client messages such as a window manager's close request) are converted by
// Xlib itself; extensions' events and generic events have converters of their
// own and are not watched. While a dispatcher exists, Xlib's converters are
// kept here and called from the one that rings the bell.
constexpr int firstCoreEvent = 2; // KeyPress, a name JUCE's headers take back
WireToEvent xlibConverters[GenericEvent]{};
std::atomic<int> bellToRing{-1};
std::atomic<bool> bellRung{false};

void ringBell()
{
    // One ring per pass of the message loop is enough: it drains the whole queue.
    if (! bellRung.exchange (true))
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write (bellToRing.load(), &one, sizeof (one));
    }
}

// Runs with the display locked, on whichever thread is reading the connection.
Bool convertAndRing (Display* display, XEvent* event, xEvent* wire)
{
    const auto queued = xlibConverters[wire->u.u.type & 0x7f](display, event, wire);

    if (queued)
        ringBell();

    return queued;
}
} // namespace

QueuedXEventDispatcher::QueuedXEventDispatcher()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();

    if (windowSystem == nullptr || windowSystem->getDisplay() == nullptr)
        return;

    // Xlib allows one converter per event type and display, so one dispatcher at a time.
    jassert (bellToRing.load() < 0);

    bell = ::eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);

    if (bell < 0)
        return;

    display = windowSystem->getDisplay();
    bellToRing = bell;
    bellRung = false;
    juce::LinuxEventLoop::registerFdCallback (bell, [this] (int)
                                              { handleQueuedEvents(); });

    // Holding the display keeps other threads from reading events while the
    // converters change hands.
    XLockDisplay (display);

    for (int type = firstCoreEvent; type < GenericEvent; ++type)
        xlibConverters[type] = XESetWireToEvent (display, type, convertAndRing);

    XUnlockDisplay (display);

    // Whatever was queued before the converters were watched.
    ringBell();
}

QueuedXEventDispatcher::~QueuedXEventDispatcher()
{
    if (bell < 0)
        return;

    XLockDisplay (display);

    for (int type = firstCoreEvent; type < GenericEvent; ++type)
        XESetWireToEvent (display, type, xlibConverters[type]);

    XUnlockDisplay (display);

    juce::LinuxEventLoop::unregisterFdCallback (bell);
    bellToRing = -1;
    ::close (bell);
}

void QueuedXEventDispatcher::handleQueuedEvents()
{
    // Unset before the bell is silenced: an event queued from here on rings again.
    bellRung = false;
    std::uint64_t rings = 0;
    [[maybe_unused]] const auto readBack = ::read (bell, &rings, sizeof (rings));

    // An event that another thread is queueing is in the queue once the display is ours.
    XLockDisplay (display);
    const auto waiting = QLength (display);
    XUnlockDisplay (display);

    // JUCE's own handler of the connection reads and handles events until Xlib has none.
    if (waiting > 0)
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (ConnectionNumber (display));
}
