#pragma once

#include "MessageThreadBell.h"

#include <juce_events/juce_events.h>

#include <memory>

struct _XDisplay;

/**
    Makes sure an X event that Xlib has already read off the display's socket
    is handled at once, not when the next X event happens to arrive.

    JUCE 7 handles X events only when the display's socket polls readable, and
    then drains Xlib's queue. But Xlib also reads the socket whenever the
    program waits for a reply (the tooltip window asks for the pointer position
    several times a second) or flushes its requests (every repaint), and queues
    the events it finds there. The socket is then empty, poll() stays quiet, and
    a click, a key press or a window-close request waits in the queue until
    something else arrives on the connection: on a quiet display, for ever. The
    slower the connection, the likelier: a remote display, a loaded machine or a
    virtual one.

    So every core event Xlib queues (input, exposure, window-manager messages),
    whichever call read it, rings a bell on JUCE's message loop (MessageThreadBell).
    When it rings and events are still queued, they are handed to JUCE's own
    handler for the X connection, the callback the message loop would have run
    had the socket polled readable. Nothing of this runs while the display is
    quiet; on a busy one it costs one ring and one extra pass of the message
    loop per burst of events.

    Threads: create and destroy on the message thread, after the X display is
    open (the first window) and before it closes. Xlib may queue events on any
    thread; ringing the bell is safe from each.
*/
class QueuedXEventDispatcher
{
public:
    /** Does nothing when the program has no X display. */
    QueuedXEventDispatcher();
    ~QueuedXEventDispatcher();

private:
    void handleQueuedEvents();

    _XDisplay* display = nullptr;
    std::unique_ptr<MessageThreadBell> bell;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QueuedXEventDispatcher)
};
