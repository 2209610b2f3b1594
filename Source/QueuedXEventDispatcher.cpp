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
std::atomic<const MessageThreadBell*> bellToRing{nullptr};
std::atomic<bool> bellRung{false};

void ringBell()
{
    // One ring per pass of the message loop is enough: it drains the whole queue.
    if (! bellRung.exchange (true))
        bellToRing.load()->ring();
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
    jassert (bellToRing.load() == nullptr);

    display = windowSystem->getDisplay();
    bell = std::make_unique<MessageThreadBell> ([this]
                                                { handleQueuedEvents(); });
    bellToRing = bell.get();
    bellRung = false;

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
    if (bell == nullptr)
        return;

    // Once the converters are Xlib's own again, no thread rings the bell.
    XLockDisplay (display);

    for (int type = firstCoreEvent; type < GenericEvent; ++type)
        XESetWireToEvent (display, type, xlibConverters[type]);

    XUnlockDisplay (display);

    bellToRing = nullptr;
    bell.reset();
}

void QueuedXEventDispatcher::handleQueuedEvents()
{
    // The bell was silenced before this ran: an event queued from here on rings again.
    bellRung = false;

    // An event that another thread is queueing is in the queue once the display is ours.
    XLockDisplay (display);
    const auto waiting = QLength (display);
    XUnlockDisplay (display);

    // JUCE's own handler of the connection reads and handles events until Xlib has none.
    if (waiting > 0)
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (ConnectionNumber (display));
}
