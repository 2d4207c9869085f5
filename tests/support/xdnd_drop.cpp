#include "support/xdnd_drop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cctype>
#include <thread>

namespace nuvra::test {
namespace {

constexpr long kXdndVersion = 5;

struct Atoms {
    Atom aware, enter, position, status, drop, finished, selection, action_copy, uri_list;
    explicit Atoms(Display* d)
        : aware(XInternAtom(d, "XdndAware", False)),
          enter(XInternAtom(d, "XdndEnter", False)),
          position(XInternAtom(d, "XdndPosition", False)),
          status(XInternAtom(d, "XdndStatus", False)),
          drop(XInternAtom(d, "XdndDrop", False)),
          finished(XInternAtom(d, "XdndFinished", False)),
          selection(XInternAtom(d, "XdndSelection", False)),
          action_copy(XInternAtom(d, "XdndActionCopy", False)),
          uri_list(XInternAtom(d, "text/uri-list", False)) {}
};

void send_client_message(Display* display, Window target, Atom type, const long (&data)[5]) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = target;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    for (int i = 0; i < 5; ++i) event.xclient.data.l[i] = data[i];
    XSendEvent(display, target, False, NoEventMask, &event);
    XFlush(display);
}

// "file:///a%20b" for "/a b": every byte outside the unreserved set and "/" is escaped.
std::string file_uri(const std::string& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 15];
        }
    }
    return uri;
}

// Hands the file list to the target that asked for the selection.
void answer_selection_request(Display* display, const XSelectionRequestEvent& request, const std::string& uri_list,
                              const Atoms& atoms) {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    reply.xselection.property = None;
    if (request.target == atoms.uri_list || request.target == XA_STRING) {
        const Atom property = request.property != None ? request.property : request.target;
        XChangeProperty(display, request.requestor, property, request.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(uri_list.data()), static_cast<int>(uri_list.size()));
        reply.xselection.property = property;
    }
    XSendEvent(display, request.requestor, False, NoEventMask, &reply);
    XFlush(display);
}

// Waits for the next client message of `type` or a selection request (answered on the way).
bool wait_for(Display* display, Atom type, const std::string& uri_list, const Atoms& atoms,
              std::chrono::steady_clock::time_point deadline) {
    while (std::chrono::steady_clock::now() < deadline) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == SelectionRequest) answer_selection_request(display, event.xselectionrequest, uri_list, atoms);
            if (event.type == ClientMessage && static_cast<Atom>(event.xclient.message_type) == type) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace

bool drop_files(const std::string& display_name, unsigned long target, int x, int y,
                const std::vector<std::string>& paths, std::chrono::milliseconds timeout,
                const std::function<void()>& while_over) {
    Display* display = XOpenDisplay(display_name.c_str());
    if (!display) return false;
    const Atoms atoms(display);
    const Window source = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display, atoms.selection, source, CurrentTime);
    std::string uri_list;
    for (const std::string& path : paths) uri_list += file_uri(path) + "\r\n";
    const auto deadline = std::chrono::steady_clock::now() + timeout;

    const auto src = static_cast<long>(source);
    send_client_message(display, target, atoms.enter, {src, kXdndVersion << 24, static_cast<long>(atoms.uri_list), 0, 0});
    send_client_message(display, target, atoms.position,
                        {src, 0, (static_cast<long>(x) << 16) | (y & 0xFFFF), CurrentTime, static_cast<long>(atoms.action_copy)});
    bool finished = wait_for(display, atoms.status, uri_list, atoms, deadline);
    if (finished && while_over) while_over();
    if (finished) {
        send_client_message(display, target, atoms.drop, {src, 0, CurrentTime, 0, 0});
        finished = wait_for(display, atoms.finished, uri_list, atoms, deadline);
    }
    XDestroyWindow(display, source);
    XCloseDisplay(display);
    return finished;
}

}  // namespace nuvra::test
