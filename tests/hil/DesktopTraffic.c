/* Keeps a window's X connection busy the way a live desktop does: every
   INTERVAL milliseconds it rewrites a property of the window, which the
   server answers with a PropertyNotify event to the window's owner.

   Why: JUCE reads X events only when its connection's socket polls readable.
   When an event arrives while JUCE waits for the reply to a request of its
   own (it asks for the pointer position several times a second), Xlib reads
   the event along with the reply and queues it, the socket is drained, and
   the event waits until something else arrives. On a desktop something
   always does; on a private Xvfb under software emulation nothing may, and a
   click or a close request then never takes effect. Each PropertyNotify
   makes the socket readable, and JUCE then handles everything queued.

   Usage: pavixer_desktop_traffic WINDOW-ID INTERVAL-MS, on $DISPLAY; runs
   until killed or until the window is gone. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static int windowGone = 0;

static int noteError (Display* display, XErrorEvent* error)
{
    (void) display;

    if (error->error_code == BadWindow)
        windowGone = 1;

    return 0;
}

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        fprintf (stderr, "usage: %s WINDOW-ID INTERVAL-MS\n", argv[0]);
        return 2;
    }

    char* end = NULL;
    const Window window = (Window) strtoul (argv[1], &end, 0);

    if (end == argv[1] || *end != 0)
    {
        fprintf (stderr, "not a window id: %s\n", argv[1]);
        return 2;
    }

    const long interval = atol (argv[2]);
    Display* display = XOpenDisplay (NULL);

    if (display == NULL)
    {
        fprintf (stderr, "cannot open the display\n");
        return 1;
    }

    XSetErrorHandler (noteError);
    const Atom property = XInternAtom (display, "_PAVIXER_DESKTOP_TRAFFIC", False);
    const struct timespec pause = {interval / 1000, (interval % 1000) * 1000000L};

    for (unsigned long count = 0; ! windowGone; ++count)
    {
        XChangeProperty (display, window, property, XA_CARDINAL, 32, PropModeReplace,
                         (const unsigned char*) &count, 1);
        XSync (display, False);
        nanosleep (&pause, NULL);
    }

    XCloseDisplay (display);
    return 0;
}
