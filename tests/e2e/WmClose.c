/* Asks a top-level window to close, the way a window manager does when the
   user clicks its close button: a WM_PROTOCOLS client message carrying
   WM_DELETE_WINDOW. The end-to-end display has no window manager, and
   destroying the window instead (xdotool windowclose) would skip the
   program's own way out.

   Usage: pavixer_wm_close WINDOW-ID (decimal or 0x hex), on $DISPLAY. */
#include <X11/Xlib.h>

#include <stdio.h>
#include <stdlib.h>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        fprintf (stderr, "usage: %s WINDOW-ID\n", argv[0]);
        return 2;
    }

    char* end = NULL;
    const Window window = (Window) strtoul (argv[1], &end, 0);

    if (end == argv[1] || *end != 0)
    {
        fprintf (stderr, "not a window id: %s\n", argv[1]);
        return 2;
    }

    Display* display = XOpenDisplay (NULL);

    if (display == NULL)
    {
        fprintf (stderr, "cannot open the display\n");
        return 1;
    }

    XEvent event = {0};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) XInternAtom (display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;

    const Status sent = XSendEvent (display, window, False, NoEventMask, &event);
    XSync (display, False);
    XCloseDisplay (display);
    return sent != 0 ? 0 : 1;
}
