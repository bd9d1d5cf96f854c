// Program tests: another X client dragging a file onto the window under the
// pointer, by the desktop's drag-and-drop protocol.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace tarn_test {

// Another X client dragging a file onto the window under the pointer, by
// the desktop's drag-and-drop protocol (version 5): enter, position, drop,
// the file's URI handed over as text/uri-list, and the target's finish.
class XdndSource {
 public:
  // Without an X display the source stays empty, with no window and no atoms, and DropAtPointer
  // returns false before using either.
  XdndSource() : display_(XOpenDisplay(nullptr)) {
    if (!display_) return;
    // The window is never mapped; it names the source in the messages and owns the selection.
    source_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    // The atoms are stored in the order of the private enum, whose values index them, so both
    // lists must change together.
    for (const char* name : {"XdndAware", "XdndSelection", "XdndEnter", "XdndPosition", "XdndStatus", "XdndDrop",
                             "XdndFinished", "XdndLeave", "XdndActionCopy", "text/uri-list"})
      atoms_.push_back(XInternAtom(display_, name, False));
  }
  ~XdndSource() {
    if (display_) {
      XDestroyWindow(display_, source_);
      XCloseDisplay(display_);
    }
  }
  // Drops `uri` at the pointer's place; false when the target never finished.
  bool DropAtPointer(const std::string& uri) {
    if (!display_) return false;
    int x = 0, y = 0;
    const Window target = AwareWindowAtPointer(&x, &y);
    if (!target) return false;
    // The selection is owned before the first message, since the target may ask for the data as
    // soon as it knows of the drag.
    XSetSelectionOwner(display_, Atom(kSelection), source_, CurrentTime);
    // The top byte of the second word holds the protocol version, 5. Its low bit is clear, which
    // says that the types offered all stand in the message itself, here one.
    Send(target, kEnter, {static_cast<long>(source_), 5L << 24, static_cast<long>(Atom(kUriList)), 0, 0});
    // The pointer's root position shares one word: x 300 and y 200 give 300 * 65536 + 200 =
    // 19661000.
    Send(target, kPosition,
         {static_cast<long>(source_), 0, (static_cast<long>(x) << 16) | y, CurrentTime, static_cast<long>(Atom(kCopy))});
    bool accepted = false, finished = false;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool dropped = false;
    while (!finished && std::chrono::steady_clock::now() < limit) {
      // XNextEvent blocks on an empty queue, so it is called just while events are pending;
      // otherwise the time limit could not end the loop.
      while (XPending(display_)) {
        XEvent e;
        XNextEvent(display_, &e);
        if (e.type == ClientMessage && e.xclient.message_type == Atom(kStatus)) {
          // Bit 0 of the status tells whether the target would take the drop here.
          accepted = (e.xclient.data.l[1] & 1) != 0;
        } else if (e.type == ClientMessage && e.xclient.message_type == Atom(kFinished)) {
          finished = true;
        } else if (e.type == SelectionRequest) {
          // The target fetches the URI while this loop runs, and can finish once it has been
          // answered.
          Answer(e.xselectionrequest, uri);
        }
      }
      // The drop goes out once, after an accepting status. A target that keeps refusing gets no
      // drop, and the call returns false at the limit.
      if (accepted && !dropped) {
        Send(target, kDrop, {static_cast<long>(source_), 0, CurrentTime, 0, 0});
        dropped = true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return finished;
  }

 private:
  enum { kAware, kSelection, kEnter, kPosition, kStatus, kDrop, kFinished, kLeave, kCopy, kUriList };
  ::Atom Atom(int i) const { return atoms_[static_cast<size_t>(i)]; }

  // The deepest window under the pointer that (or whose ancestor up to the
  // top level) announces the protocol.
  Window AwareWindowAtPointer(int* rootX, int* rootY) {
    // Walks down from the root, one child under the pointer at a time, and stops at the first
    // window with the property; 0 means there was none. Each query also refreshes the root
    // coordinates.
    Window root = DefaultRootWindow(display_), child = 0, at = root, aware = 0;
    int wx = 0, wy = 0;
    unsigned int mask = 0;
    XQueryPointer(display_, root, &root, &child, rootX, rootY, &wx, &wy, &mask);
    while (child) {
      at = child;
      ::Atom type = 0;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      // The call succeeds for a missing property too, so the type has to be tested as well.
      if (XGetWindowProperty(display_, at, Atom(kAware), 0, 1, False, AnyPropertyType, &type, &format, &count, &after,
                             &data) == Success &&
          type != None)
        aware = at;
      if (data) XFree(data);
      if (aware) break;
      XQueryPointer(display_, at, &root, &child, rootX, rootY, &wx, &wy, &mask);
    }
    return aware;
  }

  // Words that are not given stay zero, as the event starts out cleared.
  void Send(Window target, int message, std::vector<long> words) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.display = display_;
    e.xclient.window = target;
    e.xclient.message_type = Atom(message);
    e.xclient.format = 32;
    for (size_t i = 0; i < 5 && i < words.size(); ++i) e.xclient.data.l[i] = words[i];
    // With an empty event mask the message goes to the client that created the target window,
    // whatever events it selected.
    XSendEvent(display_, target, False, NoEventMask, &e);
    XFlush(display_);
  }

  // A reply goes out for any target type; property None tells the requestor that the type is not
  // offered, so it need not wait.
  void Answer(const XSelectionRequestEvent& request, const std::string& uri) {
    const std::string text = uri + "\r\n";
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    reply.xselection.property = None;
    if (request.target == Atom(kUriList)) {
      // The data is stored before the notification is sent, because the notification tells the
      // requestor that it can read it.
      XChangeProperty(display_, request.requestor, request.property, request.target, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
      reply.xselection.property = request.property;
    }
    XSendEvent(display_, request.requestor, False, NoEventMask, &reply);
    XFlush(display_);
  }

  Display* display_;
  Window source_ = 0;
  std::vector<::Atom> atoms_;
};

}  // namespace tarn_test
