/* vm_xtool atoms          intern the window-manager atoms JUCE looks up but never creates
 * vm_xtool close WINDOW   send WM_DELETE_WINDOW to a window, as a window manager's close button does
 * vm_xtool drop WINDOW X Y HOLD_MS URI...
 *                         drag the URIs (text/uri-list) from a window of our own onto WINDOW at
 *                         (X, Y) in its coordinates, as a file manager does over XDND; hold the
 *                         drag there HOLD_MS milliseconds, then drop. Prints "status N" (N: 1 when
 *                         the target said it would take the drop) and "finished N". */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <sys/time.h>

/* The order carries no meaning and main takes the length with sizeof, so a name can be added
   anywhere in the list. */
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

/* Wall-clock milliseconds, used for deadlines of the form nowMs() plus a wait; the value means
   nothing by itself. */
static long nowMs(void)
{
    struct timeval tv;
    gettimeofday(&tv, NULL);
    return tv.tv_sec * 1000L + tv.tv_usec / 1000;
}

/* Sends one client message of five longs. With NoEventMask the X server delivers it to the client
   that created the target window, whatever events that client selected. Callers put the source
   window in l0, which tells the target whom to answer. */
static void sendClient(Display* display, Window target, Atom type, long l0, long l1, long l2, long l3, long l4)
{
    XEvent event;
    memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = target;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    event.xclient.data.l[0] = l0;
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    event.xclient.data.l[4] = l4;
    XSendEvent(display, target, False, NoEventMask, &event);
    XFlush(display);
}

/* Answers the target's requests for the dragged data; returns the XDND message of the given
 * type (its data.l[1]), or -1 when none came before the deadline. */
static long serveUntil(Display* display, Window source, Atom awaited, const char* data, long deadline)
{
    /* Both atoms are looked up once, before the loop. The XDND answers awaited below carry the
       target's window in data.l[0], so a message naming our own source there is not taken for one.
       With None as the awaited type no answer is expected, and the call simply serves data
       requests until the deadline. */
    const Atom uriList = XInternAtom(display, "text/uri-list", False);
    const Atom selection = XInternAtom(display, "XdndSelection", False);
    for (;;)
    {
        /* Empty Xlib's queue before sleeping: events already read from the socket would not wake
           select. It also means that an answer already queued is returned even when the deadline
           has just passed. */
        while (XPending(display) > 0)
        {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == SelectionRequest && event.xselectionrequest.selection == selection)
            {
                XSelectionRequestEvent* request = &event.xselectionrequest;
                XEvent reply;
                memset(&reply, 0, sizeof reply);
                reply.xselection.type = SelectionNotify;
                reply.xselection.requestor = request->requestor;
                reply.xselection.selection = request->selection;
                reply.xselection.target = request->target;
                reply.xselection.time = request->time;
                /* None tells the requestor that the conversion was refused. It stays so for a
                   request in a type other than text/uri-list, which still gets a reply and need
                   not wait for one in vain. */
                reply.xselection.property = None;
                if (request->target == uriList && request->property != None)
                {
                    /* The data must be in the requestor's property before the SelectionNotify goes
                       out, since that event is the signal to read it. strlen leaves the closing
                       zero out of the transfer. */
                    XChangeProperty(display, request->requestor, request->property, uriList, 8, PropModeReplace,
                                    (const unsigned char*) data, (int) strlen(data));
                    reply.xselection.property = request->property;
                }
                XSendEvent(display, request->requestor, False, NoEventMask, &reply);
                XFlush(display);
            }
            else if (event.type == ClientMessage && event.xclient.message_type == awaited
                     && (Window) event.xclient.data.l[0] != source)
                return event.xclient.data.l[1];
        }
        /* Worked out anew on each round, so unrelated events that wake select do not lengthen the
           total wait. */
        const long left = deadline - nowMs();
        if (left <= 0)
            return -1;
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(ConnectionNumber(display), &fds);
        /* Split into seconds and microseconds: 1500 ms left becomes 1 s and 500000 us. */
        struct timeval wait = { left / 1000, (left % 1000) * 1000 };
        select(ConnectionNumber(display) + 1, &fds, NULL, NULL, &wait);
    }
}

static int dragAndDrop(Display* display, Window target, int x, int y, long holdMs, char** uris, int count)
{
    /* One byte for the closing zero, then each URI with its CR LF: URIs of 10 and 12 characters
       need 1 + 12 + 14 = 27 bytes. */
    size_t size = 1;
    for (int i = 0; i < count; ++i)
        size += strlen(uris[i]) + 2;
    /* calloc's zeros make the buffer an empty string, which the first strcat relies on. */
    char* data = calloc(size, 1);
    for (int i = 0; i < count; ++i)
    {
        strcat(data, uris[i]);
        strcat(data, "\r\n");
    }

    const Window root = DefaultRootWindow(display);
    /* This window is never mapped. It exists to own the selection and to be the source named in
       the messages, so it has to live until the target has finished. */
    const Window source = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
    /* Ownership comes before XdndEnter, because the target may ask for the data as soon as it
       knows of the drag, and the X server sends such requests to the selection's owner. */
    XSetSelectionOwner(display, XInternAtom(display, "XdndSelection", False), source, CurrentTime);

    int rootX = 0, rootY = 0;
    Window child;
    /* XdndPosition carries root window coordinates, while x and y are relative to the target. */
    XTranslateCoordinates(display, target, root, x, y, &rootX, &rootY, &child);

    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* aware = NULL;
    long version = 5;
    if (XGetWindowProperty(display, target, XInternAtom(display, "XdndAware", False), 0, 1, False, XA_ATOM, &type,
                           &format, &items, &after, &aware) == Success && aware != NULL && items == 1)
    {
        /* Xlib hands back format 32 properties as an array of longs, so the version is read as a
           whole Atom. The lower version is spoken: a target at 4 gets 4, one at 6 gets 5. */
        const long theirs = (long) *(Atom*) aware;
        version = theirs < version ? theirs : version;
    }
    else
    {
        fprintf(stderr, "vm_xtool: the window takes no drops (no XdndAware)\n");
        return 1;
    }
    XFree(aware);

    const Atom status = XInternAtom(display, "XdndStatus", False);
    const Atom position = XInternAtom(display, "XdndPosition", False);
    const long copy = (long) XInternAtom(display, "XdndActionCopy", False);
    /* The version sits in the top byte, 5 giving 0x05000000. The lowest bit stays clear, which
       says that the types are all in this message and there is no XdndTypeList to read; unused
       type slots are None. */
    sendClient(display, target, XInternAtom(display, "XdndEnter", False), (long) source, version << 24,
               (long) XInternAtom(display, "text/uri-list", False), None, None);
    /* As a hand moves: a step short of the spot, then the spot, each position answered. */
    sendClient(display, target, position, (long) source, 0, ((long) (rootX - 2) << 16) | ((rootY - 2) & 0xFFFF),
               CurrentTime, copy);
    /* The answer to this first position is waited for but not used; the status printed is the one
       for the final spot. */
    serveUntil(display, source, status, data, nowMs() + 10000);
    /* A pause of 300 ms between the two moves, during which requests for the data are still
       served. */
    serveUntil(display, source, None, data, nowMs() + 300);
    /* x goes in the upper 16 bits and y in the lower: (300, 200) is packed as 300 * 65536 + 200 =
       19661000. The mask keeps the sign bits of a negative y out of x's half. */
    sendClient(display, target, position, (long) source, 0, ((long) rootX << 16) | (rootY & 0xFFFF), CurrentTime, copy);
    /* Only bit 0 of the answer says whether a drop would be taken, so flags of 3 print as "status
       1". No answer within ten seconds prints -1. */
    const long accepted = serveUntil(display, source, status, data, nowMs() + 10000);
    printf("status %ld\n", accepted < 0 ? -1 : (accepted & 1));
    /* Stdout is buffered when it goes to a pipe; flushing lets a reader see the status while the
       drag is still held. */
    fflush(stdout);
    /* The target asks for the data when it sees the position; hold while it looks. */
    serveUntil(display, source, None, data, nowMs() + holdMs);

    sendClient(display, target, XInternAtom(display, "XdndDrop", False), (long) source, 0, CurrentTime, 0, 0);
    /* Requests are served here too, for a target that fetches the data only after the drop. Any
       XdndFinished counts as 1, and it alone, not the status, decides the exit code. */
    const long finished = serveUntil(display, source, XInternAtom(display, "XdndFinished", False), data, nowMs() + 10000);
    printf("finished %d\n", finished >= 0 ? 1 : 0);
    free(data);
    XDestroyWindow(display, source);
    return finished >= 0 ? 0 : 1;
}

int main(int argc, char** argv)
{
    Display* display = XOpenDisplay(NULL);
    if (display == NULL) { fprintf(stderr, "vm_xtool: cannot open display\n"); return 2; }

    if (argc >= 2 && strcmp(argv[1], "atoms") == 0)
    {
        /* False makes the server create a missing atom. Atoms outlive the client that interned
           them, until the server resets, so later programs find them. */
        for (size_t i = 0; i < sizeof atomNames / sizeof atomNames[0]; ++i)
            XInternAtom(display, atomNames[i], False);
        XSync(display, False);
    }
    else if (argc >= 3 && strcmp(argv[1], "close") == 0)
    {
        /* Base 0 accepts a window id in decimal or, with 0x in front, in hexadecimal. */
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
        /* Waits until the server has processed the request before the connection is closed. */
        XSync(display, False);
    }
    else if (argc >= 7 && strcmp(argv[1], "drop") == 0)
    {
        /* The URIs start at argv[6], so the check for seven arguments guarantees at least one. */
        const int code = dragAndDrop(display, (Window) strtoul(argv[2], NULL, 0), atoi(argv[3]), atoi(argv[4]),
                                     atol(argv[5]), argv + 6, argc - 6);
        XCloseDisplay(display);
        return code;
    }
    else
    {
        fprintf(stderr, "usage: vm_xtool atoms | close WINDOW | drop WINDOW X Y HOLD_MS URI...\n");
        XCloseDisplay(display);
        return 2;
    }
    XCloseDisplay(display);
    return 0;
}
