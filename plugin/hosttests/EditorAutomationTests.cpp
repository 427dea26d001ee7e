// Host automation with the editor open (support/HostedEditorAudio.h): the values the host sends
// in `process` act on the audio of their own block, and the editor's controls follow them once
// the message thread runs.
//
// Needs the virtual display of plugin/hosttests/run-with-xvfb.sh; CTest runs it so as
// ui.host.EditorWithHostAutomation. Started any other way, it skips.
#include "plugin/hosttests/support/HostedEditorAudio.h"
#include "plugin/hosttests/support/XvfbScreen.h"

#include <map>

using qmhost::Channels;
using qmhost::samePixels;

namespace
{

class HostedEditorAutomation : public qmhost::HostedEditorAudio
{
protected:
    // Sends the value for the parameter in a few blocks.
    void automateTo (const std::string& id, double normalised)
    {
        runAudioThread (4, [&] (qmhost::ParameterChanges& changes, int) { changes.add (id, 0, normalised); });
    }
};

} // namespace

INSTANTIATE_TEST_SUITE_P (Editions, HostedEditorAutomation, ::testing::ValuesIn (qmhost::editions()), qmhost::editionName);

// The audio reads a value that the host sends in the very block that carries it, with the editor
// open as with it closed: "Bypass" switched on by turns passes those blocks through untouched.
TEST_P (HostedEditorAutomation, AutomatedValuesActInTheirOwnBlock)
{
    ASSERT_TRUE (openEditor()) << edition().pluginName << " did not open its editor";

    int bypassed = 0, processed = 0;
    runAudioThread (44, [] (qmhost::ParameterChanges& changes, int block)
    {
        changes.add ("bypass", 0, block % 2 == 1 ? 0.8 : 0.2);
    }, [&] (int block, const Channels& in, const Channels& out)
    {
        if (block < 4)
            return;
        const bool on = block % 2 == 1;
        EXPECT_EQ (in.data == out.data, on) << "block " << block;
        ++(on ? bypassed : processed);
    });
    EXPECT_EQ (bypassed, 20);
    EXPECT_EQ (processed, 20);
}

// The knobs follow host automation while the editor is open: after the host moves "Peak
// Control" to either end, the knob rows on the screen become what an editor opened afresh at that
// value shows. The knob rows lie below the analyser, the one part of the editor that moves by
// itself.
TEST_P (HostedEditorAutomation, ControlsFollowHostAutomation)
{
    const char* fbdir = std::getenv ("QM_XVFB_FBDIR");
    if (fbdir == nullptr)
        GTEST_SKIP() << "needs the screen file of plugin/hosttests/run-with-xvfb.sh";
    qmhost::Screen screen (juce::File (juce::String (fbdir)).getChildFile ("Xvfb_screen0"));
    const auto knobRows = qmhost::Screen::editorKnobRows();
    const juce::Colour background (0xff232328);

    const auto knobs = [&] { return screen.read() ? screen.image (knobRows) : juce::Image(); };

    // The knob rows once the editor has painted them and they have stopped changing.
    const auto settledKnobs = [&]
    {
        juce::Image last;
        qmtest::pumpUntil ([&]
        {
            qmtest::pumpMessages (100);
            auto now = knobs();
            const bool settled = now.isValid() && last.isValid() && samePixels (now, last)
                                 && screen.at (450, 14) == background;
            last = now;
            return settled;
        }, 10000);
        return last;
    };

    std::map<double, juce::Image> expected;
    for (const double value : { 0.0, 1.0 })
    {
        automateTo ("grab", value);
        ASSERT_TRUE (openEditor()) << edition().pluginName << " did not open its editor";
        expected[value] = settledKnobs();
        closeEditor();
    }
    ASSERT_TRUE (expected[0.0].isValid() && expected[1.0].isValid()) << "the editor did not appear on the screen";
    ASSERT_FALSE (samePixels (expected[0.0], expected[1.0])) << "the knob shows no difference between the ends";

    ASSERT_TRUE (openEditor()) << edition().pluginName << " did not open its editor";
    for (const double value : { 0.0, 1.0, 0.0 })
    {
        automateTo ("grab", value);
        EXPECT_TRUE (qmtest::pumpUntil ([&] { return samePixels (knobs(), expected[value]); }, 2000))
            << "the knob did not follow the host to " << value;
    }
}
