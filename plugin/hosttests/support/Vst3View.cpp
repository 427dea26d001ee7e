/*
 * Opens an X display with a mapped top-level window for a plug-in view to embed in, and implements
 * the host frame that resizes that window on request and runs the plug-in's file-descriptor
 * handlers and timers. A test creates a HostWindow, builds a HostFrame over it, gets the editor
 * from createEditorView, and then calls attachView, which gives the view the frame before
 * attaching it to the window's ID. The frame keeps the registered handlers and timers in two
 * vectors. Nothing is called back until the test calls pump(), which polls the descriptors in 5 ms
 * steps and fires the timers that are due.
 */
#include "plugin/hosttests/support/Vst3View.h"

#include <X11/Xlib.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <thread>

using namespace Steinberg;

namespace qmhost
{
namespace
{
// The header stores the display as void*; this turns it back into the Xlib type for each call.
Display* asDisplay (void* d) { return static_cast<Display*> (d); }

double nowMs()
{
    // Only differences of this value are used (pump's end time, timer due times), so the clock's
    // epoch does not matter.
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now().time_since_epoch()).count();
}
} // namespace

HostWindow::HostWindow (int width, int height)
{
    // With nullptr, Xlib opens the display named by the DISPLAY environment variable; without one
    // the window cannot exist, so this throws.
    display = XOpenDisplay (nullptr);
    if (display == nullptr)
        throw std::runtime_error ("no X display");
    auto* d = asDisplay (display);
    window = XCreateSimpleWindow (d, DefaultRootWindow (d), 0, 0, (unsigned) width, (unsigned) height, 0,
                                  BlackPixel (d, DefaultScreen (d)), BlackPixel (d, DefaultScreen (d)));
    XMapWindow (d, window);
    // Waits until the server has handled the create and map requests, so the window exists before
    // its ID is handed to the plug-in.
    XSync (d, False);
}

HostWindow::~HostWindow()
{
    auto* d = asDisplay (display);
    XDestroyWindow (d, window);
    XCloseDisplay (d);
}

void* HostWindow::parent() const noexcept
{
    // An X window is an integer ID, not an address; the ID travels in the pointer's bits.
    return reinterpret_cast<void*> (static_cast<std::uintptr_t> (window));
}

void HostWindow::resize (int width, int height)
{
    // Each side is clamped to at least 1 because X rejects zero sizes. The sync makes the new size
    // real before resizeView goes on to call onSize.
    XResizeWindow (asDisplay (display), window, (unsigned) std::max (1, width), (unsigned) std::max (1, height));
    XSync (asDisplay (display), False);
}

namespace
{
// The windows directly inside a window, in stacking order.
std::vector<::Window> childrenOf (Display* d, ::Window w)
{
    ::Window root = 0, parentWindow = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    // Flushes this connection's pending requests and waits for the server, so the query runs after
    // them.
    XSync (d, False);
    std::vector<::Window> result;
    // XQueryTree returns zero on failure, and then the result stays empty; the list it returns
    // must be freed with XFree.
    if (XQueryTree (d, w, &root, &parentWindow, &children, &count) != 0 && children != nullptr)
    {
        result.assign (children, children + count);
        XFree (children);
    }
    return result;
}
} // namespace

int HostWindow::childWindows() const
{
    return (int) childrenOf (asDisplay (display), window).size();
}

std::pair<int, int> HostWindow::childSize() const
{
    const auto children = childrenOf (asDisplay (display), window);
    XWindowAttributes attributes {};
    // XQueryTree lists the children bottom to top, so front() is the lowest one in the stacking
    // order.
    if (children.empty() || XGetWindowAttributes (asDisplay (display), children.front(), &attributes) == 0)
        return { -1, -1 };
    return { attributes.width, attributes.height };
}

//==============================================================================
HostFrame::HostFrame (HostWindow& w, bool offersRunLoop) : window (w), runLoop (offersRunLoop) {}

tresult PLUGIN_API HostFrame::queryInterface (const TUID iid, void** obj)
{
    // Each interface that is handed out takes a reference, which extraReferences() then counts.
    if (FUnknownPrivate::iidEqual (iid, FUnknown_iid) || FUnknownPrivate::iidEqual (iid, IPlugFrame_iid))
    {
        addRef();
        *obj = static_cast<IPlugFrame*> (this);
        return kResultOk;
    }
    // The run loop is found only when the frame offers one, as for a host that has none.
    if (runLoop && FUnknownPrivate::iidEqual (iid, Linux::IRunLoop_iid))
    {
        addRef();
        *obj = static_cast<Linux::IRunLoop*> (this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

tresult PLUGIN_API HostFrame::resizeView (IPlugView* view, ViewRect* newSize)
{
    if (view == nullptr || newSize == nullptr)
        return kInvalidArgument;
    // The request is counted before the window changes, and the window is resized before onSize so
    // the view's new size matches its parent.
    ++resizes;
    window.resize (newSize->getWidth(), newSize->getHeight());
    return view->onSize (newSize);
}

tresult PLUGIN_API HostFrame::registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd)
{
    if (handler == nullptr)
        return kInvalidArgument;
    // Duplicate entries are kept. Unregistering a handler removes every entry it has, whatever
    // their descriptors.
    handlers.emplace_back (handler, fd);
    return kResultTrue;
}

tresult PLUGIN_API HostFrame::unregisterEventHandler (Linux::IEventHandler* handler)
{
    handlers.erase (std::remove_if (handlers.begin(), handlers.end(), [handler] (const auto& h) { return h.first == handler; }),
                    handlers.end());
    return kResultTrue;
}

tresult PLUGIN_API HostFrame::registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds)
{
    // An interval of 0 is refused: such a timer would be due on every pass of pump().
    if (handler == nullptr || milliseconds == 0)
        return kInvalidArgument;
    // The first call is due one interval after registration, not at once.
    timers.push_back ({ handler, milliseconds, nowMs() + (double) milliseconds });
    return kResultTrue;
}

tresult PLUGIN_API HostFrame::unregisterTimer (Linux::ITimerHandler* handler)
{
    timers.erase (std::remove_if (timers.begin(), timers.end(), [handler] (const Timer& t) { return t.handler == handler; }),
                  timers.end());
    return kResultTrue;
}

void HostFrame::pump (int milliseconds)
{
    // The loop runs on elapsed time; each pass takes about 5 ms, from poll's timeout or from the
    // sleep.
    const double end = nowMs() + milliseconds;
    while (nowMs() < end)
    {
        if (! runLoop)
        {
            // Without a run loop, registered handlers and timers are never called; the frame only
            // waits.
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
            continue;
        }

        // A handler may register or unregister others while it runs: work on a copy, and call
        // only those still registered.
        const auto ready = handlers;
        std::vector<pollfd> fds;
        for (const auto& h : ready)
            fds.push_back ({ h.second, POLLIN, 0 });
        ::poll (fds.data(), fds.size(), 5);
        for (std::size_t i = 0; i < fds.size(); ++i)
        {
            // An entry must still match both its handler and its descriptor, so one that was
            // unregistered during an earlier callback in this pass is skipped.
            const bool stillThere = std::find (handlers.begin(), handlers.end(), ready[i]) != handlers.end();
            if (stillThere && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
            {
                ++handlerCallsMade;
                ready[i].first->onFDIsSet (ready[i].second);
            }
        }

        // The timers are copied for the same reason. Each copy is looked up again in the live list
        // by its handler, and only the first match is used.
        const auto dueTimers = timers;
        for (const auto& t : dueTimers)
        {
            auto it = std::find_if (timers.begin(), timers.end(), [&t] (const Timer& x) { return x.handler == t.handler; });
            if (it != timers.end() && nowMs() >= it->due)
            {
                // The next due time counts from now, not from the missed one, so late timers do
                // not catch up: with an interval of 10, a timer due at 100 and seen at 107 is next
                // due at 117.
                it->due = nowMs() + (double) it->interval;
                t.handler->onTimer();
            }
        }
    }
}

//==============================================================================
Ref<IPlugView> createEditorView (Vst::IEditController& controller)
{
    // When the controller gives no view, the result holds null.
    return Ref<IPlugView> (controller.createView (Vst::ViewType::kEditor));
}

tresult attachView (IPlugView& view, HostFrame& frame, HostWindow& window)
{
    // The frame is set before attached(), so the plug-in can already query the run loop and resize
    // while it attaches.
    view.setFrame (&frame);
    return view.attached (window.parent(), kPlatformTypeX11EmbedWindowID);
}

std::pair<int, int> viewSize (IPlugView& view)
{
    ViewRect r {};
    // Only kResultTrue counts as an answer; any other result gives (-1, -1).
    if (view.getSize (&r) != kResultTrue)
        return { -1, -1 };
    return { r.getWidth(), r.getHeight() };
}

} // namespace qmhost
