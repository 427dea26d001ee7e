// The editor's view at the bare VST 3 level, as careless hosts drive it: a view embedded in a
// real X window of the host on a virtual display, with the host's own IPlugFrame and run loop.
// - the host terminates and releases the plug-in while the view is still open;
// - the host sends sizes and scale factors the editor cannot take;
// - the host opens the editor many times on one frame and counts its references;
// - the host closes a view in any order of setFrame, attached, removed and release, with other
//   editors open on the same run loop or on run loops of their own.
//
// Needs the display and the private home that plugin/hosttests/run-with-xvfb.sh sets up; CTest
// runs it that way as ui.host.EditorView. Started any other way, the tests skip.
#include "plugin/hosttests/support/Vst3View.h"
#include "plugin/hosttests/support/XvfbScreen.h"

#include <pluginterfaces/gui/iplugviewcontentscalesupport.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

using namespace Steinberg;
using qmhost::Edition;
using qmhost::HostFrame;
using qmhost::HostWindow;
using qmhost::Ref;

namespace
{

constexpr int editorWidth = 860, editorHeight = 640;

bool onVirtualDisplay()
{
    return std::getenv ("DISPLAY") != nullptr && std::getenv ("QM_XVFB_FBDIR") != nullptr
           && std::getenv ("QM_PRIVATE_HOME") != nullptr;
}

// The views here need no update check: the private home's settings switch it off.
void switchOffUpdateChecks()
{
    const std::string folder = std::string (std::getenv ("QM_PRIVATE_HOME")) + "/Quillmaren";
    std::filesystem::create_directories (folder);
    std::ofstream (folder + "/Quillmaren.settings")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<PROPERTIES><VALUE name=\"checkForUpdates\" val=\"0\"/></PROPERTIES>\n";
}

// A component and its controller, initialised and connected, torn down by the test in the
// order it chooses.
struct Plugin
{
    explicit Plugin (const Edition& e)
    {
        auto& m = qmhost::moduleFor (e);
        comp = m.create<Vst::IComponent> (0, Vst::IComponent_iid);
        ctrl = m.create<Vst::IEditController> (1, Vst::IEditController_iid);
        if (! comp || ! ctrl || comp->initialize (nullptr) != kResultOk || ctrl->initialize (nullptr) != kResultOk)
            throw std::runtime_error ("could not set up " + e.binary);
        compPoint = comp.query<Vst::IConnectionPoint> (Vst::IConnectionPoint_iid);
        ctrlPoint = ctrl.query<Vst::IConnectionPoint> (Vst::IConnectionPoint_iid);
        compPoint->connect (ctrlPoint.get());
        ctrlPoint->connect (compPoint.get());
    }

    ~Plugin() { release (false); }

    // Disconnects, terminates and releases both; the component first or the controller first.
    void release (bool componentFirst)
    {
        if (! comp)
            return;
        compPoint->disconnect (ctrlPoint.get());
        ctrlPoint->disconnect (compPoint.get());
        compPoint.reset();
        ctrlPoint.reset();
        if (componentFirst)
        {
            comp->terminate();
            comp.reset();
            ctrl->terminate();
            ctrl.reset();
        }
        else
        {
            ctrl->terminate();
            comp->terminate();
            ctrl.reset();
            comp.reset();
        }
    }

    Ref<Vst::IComponent> comp;
    Ref<Vst::IEditController> ctrl;
    Ref<Vst::IConnectionPoint> compPoint, ctrlPoint;
};

std::string editionName (const Edition& e) { return e.key; }

class OnVirtualDisplay : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! onVirtualDisplay())
            GTEST_SKIP() << "needs the virtual display and private home of plugin/hosttests/run-with-xvfb.sh "
                            "(CTest runs it so as ui.host.EditorView)";
        switchOffUpdateChecks();
    }
};

class HostedEditorView : public OnVirtualDisplay, public ::testing::WithParamInterface<const Edition*>
{
protected:
    const Edition& edition() const { return *GetParam(); }
};

// An edition with one case of a table.
template <class Case>
class EditionCase : public OnVirtualDisplay, public ::testing::WithParamInterface<std::tuple<const Edition*, Case>>
{
protected:
    const Edition& edition() const { return *std::get<0> (this->GetParam()); }
    const Case& testCase() const { return std::get<1> (this->GetParam()); }
};

template <class Case>
std::string caseName (const ::testing::TestParamInfo<std::tuple<const Edition*, Case>>& info)
{
    return editionName (*std::get<0> (info.param)) + "_" + std::get<1> (info.param).name;
}

// Pumps the frame's run loop until the condition holds or the time is up; returns the condition.
bool pumpUntil (HostFrame& frame, const std::function<bool()>& condition, int timeoutMilliseconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMilliseconds);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        frame.pump (50);
    }
    return true;
}

// Whether the editor open on the screen's top left, served by this frame's run loop, follows a
// parameter that the host moves through the controller: its knob rows change when "Peak
// Control" goes to 1, and show again what they showed at 0 when it comes back.
::testing::AssertionResult followsItsParameter (Vst::IEditController& controller, HostFrame& frame)
{
    qmhost::Screen screen (juce::File (juce::String (std::getenv ("QM_XVFB_FBDIR"))).getChildFile ("Xvfb_screen0"));
    const auto knobs = [&] { return screen.read() ? screen.image (qmhost::Screen::editorKnobRows()) : juce::Image(); };
    const auto grab = qmhost::vst3ParamId ("grab");

    controller.setParamNormalized (grab, 0.0);
    juce::Image atZero;
    pumpUntil (frame, [&]
    {
        frame.pump (100);
        auto now = knobs();
        const bool settled = now.isValid() && atZero.isValid() && qmhost::samePixels (now, atZero);
        atZero = now;
        return settled;
    }, 10000);
    if (! atZero.isValid())
        return ::testing::AssertionFailure() << "the screen cannot be read";

    controller.setParamNormalized (grab, 1.0);
    if (! pumpUntil (frame, [&] { return ! qmhost::samePixels (knobs(), atZero); }, 3000))
        return ::testing::AssertionFailure() << "the knob did not follow the host to 1";
    controller.setParamNormalized (grab, 0.0);
    if (! pumpUntil (frame, [&] { return qmhost::samePixels (knobs(), atZero); }, 3000))
        return ::testing::AssertionFailure() << "the knob did not follow the host back to 0";
    return ::testing::AssertionSuccess();
}

// Closes a view in the usual order: removed(), the frame taken away, released.
void closeView (Ref<IPlugView>& view)
{
    view->removed();
    view->setFrame (nullptr);
    view.reset();
}

} // namespace

//==============================================================================
// The host ends the plug-in with its editor open: the editor must go with the processor it
// reads (its analyser reads the processor 30 times a second), and whatever the host does with
// the view afterwards must be harmless.
struct TeardownCase
{
    const char* name;
    bool attached;        // the view was attached to the window (or only created)
    bool hostRunLoop;     // the frame offers its run loop (or the plug-in runs its own)
    bool componentFirst;  // the component goes before the controller is terminated
};

using HostedEditorViewTeardown = EditionCase<TeardownCase>;

TEST_P (HostedEditorViewTeardown, TheEditorGoesWithTheProcessor)
{
    HostWindow window (editorWidth, editorHeight);
    HostFrame frame (window, testCase().hostRunLoop);
    {
        Plugin plugin (edition());
        auto view = qmhost::createEditorView (*plugin.ctrl.get());
        ASSERT_TRUE (view);

        if (testCase().attached)
        {
            ASSERT_EQ (qmhost::attachView (*view.get(), frame, window), kResultTrue);
            frame.pump (300);
            ASSERT_EQ (window.childWindows(), 1) << "the editor is not shown";
        }
        else
        {
            frame.pump (300);
        }

        plugin.release (testCase().componentFirst);

        // A dozen analyser ticks and repaints after the processor has gone.
        frame.pump (400);
        EXPECT_EQ (window.childWindows(), 0) << "the editor outlived the plug-in";

        // Late calls of the host: removed(), then an attempt to show the view again.
        if (testCase().attached)
            view->removed();
        frame.pump (100);
        EXPECT_EQ (qmhost::attachView (*view.get(), frame, window), kResultFalse);
        EXPECT_EQ (window.childWindows(), 0);
        frame.pump (100);

        view->setFrame (nullptr);
        view.reset();
        frame.pump (100);
    }
    EXPECT_EQ (frame.extraReferences(), 0);
}

INSTANTIATE_TEST_SUITE_P (
    Hosts, HostedEditorViewTeardown,
    ::testing::Combine (::testing::ValuesIn (qmhost::editions()),
                        ::testing::Values (TeardownCase { "controllerFirst", true, true, false },
                                           TeardownCase { "componentFirst", true, true, true },
                                           TeardownCase { "ownMessageThread", true, false, false },
                                           TeardownCase { "neverAttached", false, false, true })),
    caseName<TeardownCase>);

//==============================================================================
// Sizes and scale factors: the editor has a fixed size (canResize says no). A size it cannot
// take is refused, a scale that is not a finite positive number is ignored, an absurd one is
// clamped, and the editor comes back to its own size at a scale of 1.
struct ViewStep
{
    enum Kind { size, scale } kind;
    double x, y;         // the size asked for, or the scale (x)
    tresult answer;      // what the view answers
    int width, height;   // the view's size afterwards (getSize)
};

struct SizeCase
{
    const char* name;
    std::vector<ViewStep> steps;
};

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

using HostedEditorViewSizes = EditionCase<SizeCase>;

TEST_P (HostedEditorViewSizes, TakesWhatItCanAndKeepsItsOwnSize)
{
    HostWindow window (editorWidth, editorHeight);
    HostFrame frame (window, true);
    {
        qmhost::Instance plugin (edition());
        auto view = qmhost::createEditorView (*plugin.controller());
        ASSERT_TRUE (view);
        ASSERT_EQ (qmhost::attachView (*view.get(), frame, window), kResultTrue);
        EXPECT_EQ (view->canResize(), kResultFalse);
        frame.pump (200);
        ASSERT_EQ (qmhost::viewSize (*view.get()), std::make_pair (editorWidth, editorHeight));

        auto scaling = qmhost::queryInterface<IPlugViewContentScaleSupport> (view.get(), IPlugViewContentScaleSupport_iid);
        ASSERT_TRUE (scaling);

        for (const auto& step : testCase().steps)
        {
            SCOPED_TRACE (std::string (step.kind == ViewStep::size ? "onSize " : "scale ")
                          + std::to_string (step.x) + (step.kind == ViewStep::size ? " x " + std::to_string (step.y) : ""));
            tresult answer = kResultFalse;
            if (step.kind == ViewStep::size)
            {
                ViewRect r { 0, 0, (int32) step.x, (int32) step.y };
                answer = view->onSize (&r);
            }
            else
            {
                answer = scaling->setContentScaleFactor ((IPlugViewContentScaleSupport::ScaleFactor) step.x);
            }
            frame.pump (150);  // a few repaints at the new size

            EXPECT_EQ (answer, step.answer);
            EXPECT_EQ (qmhost::viewSize (*view.get()), std::make_pair (step.width, step.height));
        }

        // Whatever came before, a scale of 1 gives the editor its own size, and its window too.
        scaling->setContentScaleFactor (1.0f);
        frame.pump (150);
        EXPECT_EQ (qmhost::viewSize (*view.get()), std::make_pair (editorWidth, editorHeight));
        EXPECT_EQ (window.childSize(), std::make_pair (editorWidth, editorHeight));

        view->removed();
        view->setFrame (nullptr);
        view.reset();
        frame.pump (100);
    }
}

INSTANTIATE_TEST_SUITE_P (
    Hosts, HostedEditorViewSizes,
    ::testing::Combine (
        ::testing::ValuesIn (qmhost::editions()),
        ::testing::Values (
            SizeCase { "hugeSizes", { { ViewStep::size, 32767, 32767, kResultFalse, 860, 640 },
                                      { ViewStep::size, 100000, 100000, kResultFalse, 860, 640 },
                                      { ViewStep::size, 100000, 640, kResultFalse, 860, 640 } } },
            SizeCase { "emptySizes", { { ViewStep::size, 0, 0, kResultFalse, 860, 640 },
                                       { ViewStep::size, -5, 640, kResultFalse, 860, 640 } } },
            SizeCase { "ownSize", { { ViewStep::size, 860, 640, kResultTrue, 860, 640 } } },
            SizeCase { "screenSizes", { { ViewStep::size, 1920, 1080, kResultTrue, 1920, 1080 },
                                        { ViewStep::size, 3840, 2160, kResultTrue, 3840, 2160 },
                                        { ViewStep::size, 860, 640, kResultTrue, 860, 640 } } },
            SizeCase { "absurdScale", { { ViewStep::scale, 1e9, 0, kResultTrue, 6880, 5120 } } },
            SizeCase { "notAScale", { { ViewStep::scale, 0, 0, kResultFalse, 860, 640 },
                                      { ViewStep::scale, notANumber, 0, kResultFalse, 860, 640 },
                                      { ViewStep::scale, infinity, 0, kResultFalse, 860, 640 },
                                      { ViewStep::scale, -infinity, 0, kResultFalse, 860, 640 },
                                      { ViewStep::scale, -2, 0, kResultFalse, 860, 640 } } },
            SizeCase { "tinyScale", { { ViewStep::scale, 0.01, 0, kResultTrue, 215, 160 },
                                      { ViewStep::scale, 1, 0, kResultTrue, 860, 640 } } },
            SizeCase { "oddScales", { { ViewStep::scale, 0.33, 0, kResultTrue, 284, 212 },
                                      { ViewStep::scale, 1.7, 0, kResultTrue, 1462, 1088 },
                                      { ViewStep::scale, 1, 0, kResultTrue, 860, 640 } } },
            SizeCase { "hostScales", { { ViewStep::scale, 2, 0, kResultTrue, 1720, 1280 },
                                       { ViewStep::scale, 4, 0, kResultTrue, 3440, 2560 },
                                       { ViewStep::scale, 8, 0, kResultTrue, 6880, 5120 },
                                       { ViewStep::scale, 1.5, 0, kResultTrue, 1290, 960 } } })),
    caseName<SizeCase>);

//==============================================================================
// Every reference the plug-in takes on the host's frame (and its run loop) is given back.
TEST_P (HostedEditorView, GivesBackEveryReferenceToTheHostsFrame)
{
    HostWindow window (editorWidth, editorHeight);
    HostFrame frame (window, true);
    {
        qmhost::Instance plugin (edition());
        for (int open = 0; open < 10; ++open)
        {
            auto view = qmhost::createEditorView (*plugin.controller());
            ASSERT_TRUE (view) << "open " << open;
            ASSERT_EQ (qmhost::attachView (*view.get(), frame, window), kResultTrue) << "open " << open;
            frame.pump (100);
            EXPECT_EQ (window.childWindows(), 1) << "open " << open;
            view->removed();
            view->setFrame (nullptr);
            view.reset();
            frame.pump (50);
        }
    }
    frame.pump (100);
    EXPECT_EQ (frame.extraReferences(), 0);

    // Two instances' editors open at once on the same frame, closed in the order opened. The
    // second keeps its messages (the plug-in's handler and timers on the host's run loop) when
    // the first closes.
    {
        qmhost::Instance first (edition()), second (edition());
        auto a = qmhost::createEditorView (*first.controller());
        auto b = qmhost::createEditorView (*second.controller());
        ASSERT_TRUE (a && b);
        ASSERT_EQ (qmhost::attachView (*a.get(), frame, window), kResultTrue);
        ASSERT_EQ (qmhost::attachView (*b.get(), frame, window), kResultTrue);
        frame.pump (100);
        EXPECT_EQ (window.childWindows(), 2);
        for (auto* view : { &a, &b })
        {
            (*view)->removed();
            (*view)->setFrame (nullptr);
            view->reset();
            frame.pump (50);
            if (view == &a)
            {
                EXPECT_GE (frame.registeredHandlers(), 1) << "the open editor lost the host's run loop";
                const int callsBefore = frame.handlerCalls();
                frame.pump (300);
                EXPECT_GT (frame.handlerCalls(), callsBefore) << "the open editor gets no more messages";
            }
        }
        EXPECT_EQ (frame.registeredHandlers(), 0);
        EXPECT_EQ (frame.registeredTimers(), 0);
    }
    frame.pump (100);
    EXPECT_EQ (frame.extraReferences(), 0);
}

INSTANTIATE_TEST_SUITE_P (Editions, HostedEditorView, ::testing::ValuesIn (qmhost::editions()),
                          [] (const auto& info) { return editionName (*info.param); });

//==============================================================================
// The orders in which hosts close a view. Whatever the order, the view gives back every
// reference it took on the host's frame (here also its run loop) once the host has released
// it, and an editor of another instance open on the same run loop keeps its messages: it
// still follows its parameters.
struct CloseOrderCase
{
    enum Call { giveFrame, takeFrameAway, attach, remove };

    const char* name;
    std::vector<Call> calls;  // the host's calls on the view, before it releases the view
    bool otherEditorOpen;     // another instance's editor is open on the same frame meanwhile
};

void PrintTo (const CloseOrderCase& c, std::ostream* os) { *os << c.name; }

using HostedEditorViewCloseOrders = EditionCase<CloseOrderCase>;

TEST_P (HostedEditorViewCloseOrders, GivesBackWhatItTookAndLeavesOtherViewsAlone)
{
    HostWindow window (editorWidth, editorHeight);
    HostFrame frame (window, true);
    {
        std::optional<qmhost::Instance> other;
        Ref<IPlugView> otherView;
        if (testCase().otherEditorOpen)
        {
            other.emplace (edition());
            otherView = qmhost::createEditorView (*other->controller());
            ASSERT_TRUE (otherView);
            ASSERT_EQ (qmhost::attachView (*otherView.get(), frame, window), kResultTrue);
            frame.pump (200);
        }
        const int referencesBefore = frame.extraReferences();

        {
            qmhost::Instance plugin (edition());
            auto view = qmhost::createEditorView (*plugin.controller());
            ASSERT_TRUE (view);
            for (const auto call : testCase().calls)
            {
                switch (call)
                {
                    case CloseOrderCase::giveFrame:     view->setFrame (&frame); break;
                    case CloseOrderCase::takeFrameAway: view->setFrame (nullptr); break;
                    case CloseOrderCase::remove:        view->removed(); break;
                    case CloseOrderCase::attach:
                        ASSERT_EQ (view->attached (window.parent(), kPlatformTypeX11EmbedWindowID), kResultTrue);
                        break;
                }
                frame.pump (100);
            }
            view.reset();
            frame.pump (100);
            EXPECT_EQ (frame.extraReferences(), referencesBefore)
                << "the view did not give back exactly the references it took on the host's frame";
        }

        if (otherView)
        {
            EXPECT_GE (frame.registeredHandlers(), 1) << "the open editor lost the host's run loop";
            EXPECT_TRUE (followsItsParameter (*other->controller(), frame)) << "the open editor";
            closeView (otherView);
            frame.pump (100);
        }
    }
    EXPECT_EQ (frame.extraReferences(), 0);
    EXPECT_EQ (frame.registeredHandlers(), 0);
    EXPECT_EQ (frame.registeredTimers(), 0);
}

using Call = CloseOrderCase::Call;

INSTANTIATE_TEST_SUITE_P (
    Hosts, HostedEditorViewCloseOrders,
    ::testing::Combine (
        ::testing::ValuesIn (qmhost::editions()),
        ::testing::Values (
            // The order of the VST 3 SDK's own sample host.
            CloseOrderCase { "frameTakenBeforeRemoved", { Call::giveFrame, Call::attach, Call::takeFrameAway, Call::remove }, false },
            CloseOrderCase { "frameTakenWhileAttached", { Call::giveFrame, Call::attach, Call::takeFrameAway }, false },
            CloseOrderCase { "releasedWhileAttached", { Call::giveFrame, Call::attach }, false },
            CloseOrderCase { "attachedTwiceRemovedOnce", { Call::giveFrame, Call::attach, Call::attach, Call::remove, Call::takeFrameAway }, false },
            CloseOrderCase { "removedWithoutAttached", { Call::giveFrame, Call::remove, Call::takeFrameAway }, true },
            CloseOrderCase { "removedTwice", { Call::giveFrame, Call::attach, Call::remove, Call::remove, Call::takeFrameAway }, true })),
    caseName<CloseOrderCase>);

//==============================================================================
// Frames with run loops of their own, one window: a view closed in the SDK sample host's order
// (frame taken away, then removed()) leaves nothing of its frame behind, even while another
// editor keeps the plug-in's views alive, and an editor opened later is served on the run
// loop of its own frame.
TEST_P (HostedEditorView, ServesEditorsOpenedLaterOnTheirOwnRunLoop)
{
    HostWindow window (editorWidth, editorHeight);
    // The client serves every view on the first run loop in its list, which it orders by
    // address: the frame closed is the one at the lower address, so that a run loop of it left
    // in the list would be the one found.
    HostFrame frames[2] { { window, true }, { window, true } };
    HostFrame& closed = frames[0];
    HostFrame& live = frames[1];
    {
        qmhost::Instance keeper (edition()), first (edition()), later (edition());
        auto keeperView = qmhost::createEditorView (*keeper.controller());
        ASSERT_TRUE (keeperView);
        ASSERT_EQ (qmhost::attachView (*keeperView.get(), live, window), kResultTrue);
        live.pump (200);

        auto firstView = qmhost::createEditorView (*first.controller());
        ASSERT_TRUE (firstView);
        ASSERT_EQ (qmhost::attachView (*firstView.get(), closed, window), kResultTrue);
        closed.pump (200);
        live.pump (200);
        firstView->setFrame (nullptr);
        firstView->removed();
        firstView.reset();
        live.pump (100);
        EXPECT_EQ (closed.extraReferences(), 0) << "the closed view kept references to its frame";
        EXPECT_EQ (closed.registeredHandlers(), 0) << "the closed frame's run loop is still in use";

        // From here on the closed frame's run loop never runs again.
        auto laterView = qmhost::createEditorView (*later.controller());
        ASSERT_TRUE (laterView);
        ASSERT_EQ (qmhost::attachView (*laterView.get(), live, window), kResultTrue);
        live.pump (200);
        EXPECT_GE (live.registeredHandlers(), 1) << "the editor opened later is not served on its frame's run loop";
        EXPECT_TRUE (followsItsParameter (*later.controller(), live)) << "the editor opened later";

        closeView (laterView);
        closeView (keeperView);
        live.pump (100);
    }
    EXPECT_EQ (live.extraReferences(), 0);
    EXPECT_EQ (closed.extraReferences(), 0);
    EXPECT_EQ (live.registeredHandlers() + closed.registeredHandlers(), 0);
}
