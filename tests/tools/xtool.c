/* vm_xtool atoms          intern the window-manager atoms JUCE looks up but never creates
 * vm_xtool close WINDOW   send WM_DELETE_WINDOW to a window, as a window manager's close button does */
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char* const atomNames[] = {
    "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "WM_STATE", "WM_CHANGE_STATE",
    "_NET_WM_PING", "_NET_WM_STATE", "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_HIDDEN",
    "_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ",
    "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_MODAL", "_NET_WM_PID", "_NET_WM_NAME",
    "_NET_WM_ICON", "_NET_WM_ICON_NAME", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL",
    "_NET_WM_WINDOW_TYPE_DIALOG", "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_WINDOW_TYPE_TOOLTIP",
    "_NET_WM_WINDOW_TYPE_DND", "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", "_NET_WM_WINDOW_TYPE_POPUP_MENU",
    "_NET_WM_WINDOW_TYPE_SPLASH", "_NET_WM_WINDOW_TYPE_UTILITY", "_NET_WM_WINDOW_TYPE_MENU",
    "_NET_WM_WINDOW_OPACITY", "_NET_WM_USER_TIME", "_NET_FRAME_EXTENTS", "_NET_ACTIVE_WINDOW",
    "_NET_SUPPORTED", "_NET_WORKAREA", "_NET_CURRENT_DESKTOP", "_MOTIF_WM_HINTS", "_KDE_NET_WM_WINDOW_TYPE_OVERRIDE",
    "XdndAware", "XdndEnter", "XdndLeave", "XdndPosition", "XdndStatus", "XdndDrop", "XdndFinished",
    "XdndSelection", "XdndTypeList", "XdndActionList", "XdndActionDescription", "XdndActionCopy",
    "XdndActionPrivate", "UTF8_STRING", "CLIPBOARD", "TARGETS", "text/uri-list", "text/plain",
    "JUCEWindowID"
};

int main(int argc, char** argv)
{
    Display* display = XOpenDisplay(NULL);
    if (display == NULL) { fprintf(stderr, "vm_xtool: cannot open display\n"); return 2; }

    if (argc >= 2 && strcmp(argv[1], "atoms") == 0)
    {
        for (size_t i = 0; i < sizeof atomNames / sizeof atomNames[0]; ++i)
            XInternAtom(display, atomNames[i], False);
        XSync(display, False);
    }
    else if (argc >= 3 && strcmp(argv[1], "close") == 0)
    {
        Window window = (Window) strtoul(argv[2], NULL, 0);
        XEvent event;
        memset(&event, 0, sizeof event);
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = (long) XInternAtom(display, "WM_DELETE_WINDOW", False);
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &event);
        XSync(display, False);
    }
    else
    {
        fprintf(stderr, "usage: vm_xtool atoms | close WINDOW\n");
        XCloseDisplay(display);
        return 2;
    }
    XCloseDisplay(display);
    return 0;
}
