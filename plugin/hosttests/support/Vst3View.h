#pragma once

// The host's side of a plug-in view at the bare VST 3 level on Linux: a real X window on the
// display for the view to embed into, and the host's IPlugFrame, which is also its IRunLoop
// and counts the references that the plug-in holds on it. Needs a display (DISPLAY).

#include "plugin/hosttests/support/Vst3Bare.h"

#include <pluginterfaces/gui/iplugview.h>

#include <atomic>
#include <utility>
#include <vector>

namespace qmhost
{

// A top-level window of the host on the display, mapped at (0, 0).
class HostWindow
{
public:
    HostWindow (int width, int height);
    ~HostWindow();
    HostWindow (const HostWindow&) = delete;
    HostWindow& operator= (const HostWindow&) = delete;

    // The window ID as IPlugView::attached takes it for kPlatformTypeX11EmbedWindowID.
    void* parent() const noexcept;
    void resize (int width, int height);
    // The windows embedded directly in this one (the plug-in's, while its editor is shown).
    int childWindows() const;
    // The size of the first of them, or (-1, -1) when there is none.
    std::pair<int, int> childSize() const;

private:
    void* display = nullptr;
    unsigned long window = 0;
};

// The host's frame for a view. With a run loop it services the plug-in's file descriptors and
// timers in pump(); without one (a host that offers none) pump() only waits. resizeView
// resizes the window and answers with onSize, as hosts do.
class HostFrame final : public Steinberg::IPlugFrame, public Steinberg::Linux::IRunLoop
{
public:
    HostFrame (HostWindow& window, bool offersRunLoop);
    virtual ~HostFrame() = default;

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;
    // The test owns the frame and holds the first reference; these only count.
    Steinberg::uint32 PLUGIN_API addRef() override { return ++refs; }
    Steinberg::uint32 PLUGIN_API release() override { return --refs; }

    Steinberg::tresult PLUGIN_API resizeView (Steinberg::IPlugView* view, Steinberg::ViewRect* newSize) override;

    Steinberg::tresult PLUGIN_API registerEventHandler (Steinberg::Linux::IEventHandler* handler,
                                                        Steinberg::Linux::FileDescriptor fd) override;
    Steinberg::tresult PLUGIN_API unregisterEventHandler (Steinberg::Linux::IEventHandler* handler) override;
    Steinberg::tresult PLUGIN_API registerTimer (Steinberg::Linux::ITimerHandler* handler,
                                                 Steinberg::Linux::TimerInterval milliseconds) override;
    Steinberg::tresult PLUGIN_API unregisterTimer (Steinberg::Linux::ITimerHandler* handler) override;

    // Runs the loop (or waits) for this long.
    void pump (int milliseconds);

    // References held on the frame beyond the test's own.
    int extraReferences() const noexcept { return (int) refs.load() - 1; }
    int resizeRequests() const noexcept { return resizes; }
    // What the plug-in has registered with the run loop now, and the calls of its file
    // descriptor handlers made so far (the plug-in's messages arrive that way).
    int registeredHandlers() const noexcept { return (int) handlers.size(); }
    int registeredTimers() const noexcept { return (int) timers.size(); }
    int handlerCalls() const noexcept { return handlerCallsMade; }

private:
    struct Timer
    {
        Steinberg::Linux::ITimerHandler* handler;
        Steinberg::Linux::TimerInterval interval;
        double due;
    };

    HostWindow& window;
    const bool runLoop;
    std::atomic<Steinberg::uint32> refs { 1 };
    std::vector<std::pair<Steinberg::Linux::IEventHandler*, int>> handlers;
    std::vector<Timer> timers;
    int resizes = 0;
    int handlerCallsMade = 0;
};

// The controller's editor view (kEditor), or null when it gives none.
Ref<Steinberg::IPlugView> createEditorView (Steinberg::Vst::IEditController& controller);
// Gives the view the frame and attaches it to the window, as a host opens its editor.
Steinberg::tresult attachView (Steinberg::IPlugView& view, HostFrame& frame, HostWindow& window);

// The view's size as it reports it (getSize), or (-1, -1) when it answers none.
std::pair<int, int> viewSize (Steinberg::IPlugView& view);

} // namespace qmhost
