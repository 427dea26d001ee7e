// The lock on Null, Bypass, Input Trim and Output, and the knobs' user input (double-click
// and alt-click defaults, typed values).

#include "ui/tests/EditorTestSupport.h"

#include <cmath>
#include <thread>

using qmtest::EditorFixtureBase;

namespace
{
// Builds a synthetic mouse event at the centre of `c`, in its local coordinates, with `c` as both
// the event and originating component. The mouse-down time equals the event time, and the given
// modifiers and click count are used as passed.
juce::MouseEvent makeMouseEvent (juce::Component& c, juce::ModifierKeys mods, int clicks)
{
    const auto centre = c.getLocalBounds().getCentre().toFloat();
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), centre, mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, centre, now, clicks, false);
}

// Calls the slider's double-click handler directly and synchronously, without going through the
// message queue.
void doubleClick (juce::Slider& s)
{
    s.mouseDoubleClick (makeMouseEvent (s, juce::ModifierKeys::leftButtonModifier, 2));
}

// The left-button flag is added to whatever modifiers are passed. Down and up use the same event,
// so no drag happens between them.
void clickWith (juce::Slider& s, juce::ModifierKeys mods)
{
    const auto e = makeMouseEvent (s, mods.withFlags (juce::ModifierKeys::leftButtonModifier), 1);
    s.mouseDown (e);
    s.mouseUp (e);
}

// Returns the slider's first `Label` child, which is its value box, or nullptr if it has none.
juce::Label* valueBoxOf (juce::Slider& s)
{
    for (auto* child : s.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;
    return nullptr;
}
} // namespace

class EditorLock : public EditorFixtureBase
{
protected:
    // Of all the knobs, only Input Trim and Output follow the lock.
    static bool isLockedControl (const juce::String& id) { return id == "inTrim" || id == "output"; }

    // When locked, Null, Bypass and the covered knobs are disabled and drawn at 0.4 alpha. When
    // unlocked, they are enabled at full alpha. All other knobs stay enabled at 1.0 either way.
    void expectLocked (RuvaneEditor& e, bool locked)
    {
        const float alpha = locked ? 0.4f : 1.0f;
        EXPECT_EQ (EditorAccess::lockButton (e).getToggleState(), locked);
        for (auto* b : { &EditorAccess::nullButton (e), &EditorAccess::bypassButton (e) })
        {
            SCOPED_TRACE (b->getButtonText());
            EXPECT_EQ (b->isEnabled(), ! locked);
            EXPECT_FLOAT_EQ (b->getAlpha(), alpha);
        }

        for (auto& knob : EditorAccess::knobs (e))
        {
            SCOPED_TRACE (knob->getComponentID());
            const bool covered = isLockedControl (knob->getComponentID());
            EXPECT_EQ (knob->isEnabled(), covered ? ! locked : true);
            EXPECT_FLOAT_EQ (knob->getAlpha(), covered ? alpha : 1.0f);
        }

        // Everything else stays usable whatever the lock says.
        for (juce::Component* c : std::initializer_list<juce::Component*> {
                 &EditorAccess::lockButton (e), &EditorAccess::settingsButton (e), &EditorAccess::fbGuardToggle (e), &EditorAccess::rtaPosBox (e), &EditorAccess::orderBox (e) })
        {
            EXPECT_TRUE (c->isEnabled());
            EXPECT_FLOAT_EQ (c->getAlpha(), 1.0f);
        }
        // Captions stay at full alpha, even under the locked knobs.
        for (auto& label : EditorAccess::knobLabels (e))
            EXPECT_FLOAT_EQ (label->getAlpha(), 1.0f);
    }

    // Clicks the lock through the message queue and waits, up to the 5000 limit, until its toggle
    // state flips. If it never flips, the fatal assertion ends only this helper and not the
    // calling test.
    void clickLock (RuvaneEditor& e)
    {
        const bool before = EditorAccess::lockButton (e).getToggleState();
        EditorAccess::lockButton (e).triggerClick(); // delivered through the message queue, as a real click
        ASSERT_TRUE (qmtest::pumpUntil ([&] { return EditorAccess::lockButton (e).getToggleState() != before; }, 5000));
    }

    // Reads the flag from the processor's state tree. The result is a void var when the property
    // is absent.
    juce::var storedLock() const { return processor->apvts.state.getProperty ("uiLock"); }
};

TEST_F (EditorLock, NewInstanceOpensLocked)
{
    auto& e = openEditor();
    EXPECT_FALSE (processor->apvts.state.hasProperty ("uiLock")); // opening does not write it
    expectLocked (e, true);
}

// The first click unlocks and writes `uiLock` = false. A reopened editor starts from that stored
// value, and the next click writes true.
TEST_F (EditorLock, OneClickUnlocksStoresTheFlagAndAReopenedEditorKeepsIt)
{
    clickLock (openEditor());
    ASSERT_TRUE (processor->apvts.state.hasProperty ("uiLock"));
    EXPECT_FALSE (static_cast<bool> (storedLock()));
    // `editor` is the fixture's current editor, the one just opened by `openEditor`.
    expectLocked (*editor, false);

    auto& reopened = openEditor();
    expectLocked (reopened, false);

    clickLock (reopened);
    EXPECT_TRUE (static_cast<bool> (storedLock()));
    expectLocked (reopened, true);
    expectLocked (openEditor(), true);
}

// The flag must survive `getStateInformation`/`setStateInformation` into a separate processor,
// with an editor built directly on that processor.
TEST_F (EditorLock, FlagTravelsWithTheSavedStateAndAbsentFlagMeansLocked)
{
    clickLock (openEditor());
    // The editor is destroyed before the state is saved, so no live editor is attached during the
    // round trip.
    editor.reset();

    juce::MemoryBlock state;
    processor->getStateInformation (state);

    RuvaneProcessor restored;
    restored.setStateInformation (state.getData(), (int) state.getSize());
    auto e = std::make_unique<RuvaneEditor> (restored);
    expectLocked (*e, false);
    // The editor is released before the property is removed, so the next editor is built from the
    // tree without the flag.
    e.reset();

    // A stored tree that lacks the flag opens locked.
    restored.apvts.state.removeProperty ("uiLock", nullptr);
    e = std::make_unique<RuvaneEditor> (restored);
    expectLocked (*e, true);
}

// The lock an open editor shows is read only when it is built. Restoring state afterwards changes
// the stored flag but not what that editor shows.
TEST_F (EditorLock, StateRestoredWhileOpenTakesEffectOnlyInTheNextEditor)
{
    auto& e = openEditor(); // locked
    juce::MemoryBlock unlockedState;
    {
        // The other processor is scoped so it is destroyed once its unlocked state has been
        // captured in the memory block.
        RuvaneProcessor other;
        other.apvts.state.setProperty ("uiLock", false, nullptr);
        other.getStateInformation (unlockedState);
    }

    processor->setStateInformation (unlockedState.getData(), (int) unlockedState.getSize());
    expectLocked (e, true); // the lock shown does not change
    EXPECT_FALSE (static_cast<bool> (storedLock()));

    // A click now stores the toggled shown state (unlocked) into the restored tree.
    clickLock (e);
    EXPECT_FALSE (static_cast<bool> (storedLock()));
    expectLocked (e, false);
}

// Locking disables user input, but disabled controls must still follow parameter changes made from
// another thread.
TEST_F (EditorLock, HostAutomationStillMovesLockedButtons)
{
    auto& e = openEditor();
    ASSERT_TRUE (EditorAccess::lockButton (e).getToggleState());

    // The host changes parameters from its own thread; the attachments follow asynchronously.
    std::thread host ([this]
    {
        processor->apvts.getParameter ("bypass")->setValueNotifyingHost (1.0f);
        processor->apvts.getParameter ("null")->setValueNotifyingHost (1.0f);
        // Normalised 1.0 is the top of Input Trim's range, which the first knob (Input Trim) must
        // show as 12.0.
        processor->apvts.getParameter ("inTrim")->setValueNotifyingHost (1.0f);
    });
    host.join();

    ASSERT_TRUE (qmtest::pumpUntil ([&]
    {
        return EditorAccess::bypassButton (e).getToggleState() && EditorAccess::nullButton (e).getToggleState()
               && std::abs (EditorAccess::knobs (e).front()->getValue() - 12.0) < 1e-3;
    }, 5000));

    expectLocked (e, true); // still locked, still disabled
    // The parameter itself holds the automated value, not just the button.
    EXPECT_FLOAT_EQ (processor->apvts.getParameter ("bypass")->getValue(), 1.0f);

    // Turning Bypass off from the host must also reach the locked button.
    std::thread hostOff ([this] { processor->apvts.getParameter ("bypass")->setValueNotifyingHost (0.0f); });
    hostOff.join();
    EXPECT_TRUE (qmtest::pumpUntil ([&] { return ! EditorAccess::bypassButton (e).getToggleState(); }, 5000));
}

TEST_F (EditorLock, LockedButtonsIgnoreClicksUnlockedOnesToggleTheirParameter)
{
    auto& e = openEditor();
    auto* bypass = processor->apvts.getParameter ("bypass");

    EditorAccess::bypassButton (e).triggerClick();
    // Pumping gives the queued click time to be processed before the check that it changed
    // nothing.
    qmtest::pumpMessages (50);
    EXPECT_FLOAT_EQ (bypass->getValue(), 0.0f);

    clickLock (e);
    EditorAccess::bypassButton (e).triggerClick();
    // After unlocking, the same click goes through and sets the Bypass parameter to 1.
    ASSERT_TRUE (qmtest::pumpUntil ([&] { return bypass->getValue() == 1.0f; }, 5000));
    EXPECT_TRUE (EditorAccess::bypassButton (e).getToggleState());
}

//==============================================================================
class EditorKnobs : public EditorLock
{
protected:
    // Moves every knob's parameter away from its default, as a user would have.
    void moveAllAwayFromDefault()
    {
        // A default below 0.5 moves to 0.9 and any other default moves to 0.1. Either way each
        // parameter ends at least 0.4 away from its default in normalised terms.
        for (auto& knob : EditorAccess::knobs (*editor))
        {
            auto* p = processor->apvts.getParameter (knob->getComponentID());
            p->setValueNotifyingHost (p->getDefaultValue() < 0.5f ? 0.9f : 0.1f);
        }
    }

    // The normalised value is checked tightly (1e-6). The knob is compared in real units with a
    // looser tolerance (1e-4).
    void expectAllAtDefault()
    {
        for (auto& knob : EditorAccess::knobs (*editor))
        {
            SCOPED_TRACE (knob->getComponentID());
            auto* p = processor->apvts.getParameter (knob->getComponentID());
            EXPECT_NEAR (p->getValue(), p->getDefaultValue(), 1e-6);
            EXPECT_NEAR (knob->getValue(), p->convertFrom0to1 (p->getDefaultValue()), 1e-4);
        }
    }
};

TEST_F (EditorKnobs, DoubleClickAndAltClickReturnEveryKnobToItsDefault)
{
    // The lock is clicked open first so that Input Trim and Output respond along with every other
    // knob.
    clickLock (openEditor()); // unlocked: every knob takes input

    moveAllAwayFromDefault();
    for (auto& knob : EditorAccess::knobs (*editor))
        doubleClick (*knob);
    expectAllAtDefault();

    moveAllAwayFromDefault();
    for (auto& knob : EditorAccess::knobs (*editor))
        clickWith (*knob, juce::ModifierKeys::altModifier);
    expectAllAtDefault();
}

TEST_F (EditorKnobs, PlainClickDoesNotReset)
{
    clickLock (openEditor());
    // Index 1 in both knob tables is "grab".
    auto& grab = *EditorAccess::knobs (*editor)[1];
    auto* p = processor->apvts.getParameter ("grab");
    p->setValueNotifyingHost (0.9f);

    clickWith (grab, {});
    clickWith (grab, juce::ModifierKeys::shiftModifier);
    // The 0.01 tolerance allows a plain or shift click to snap the value slightly.
    EXPECT_NEAR (p->getValue(), 0.9f, 0.01f); // a click may snap the value, never reset it
}

// Knob 0 is Input Trim, which the lock covers, and knob 1 is Peak Control, which it does not. The
// editor opens locked, so only Peak Control should return to its default.
TEST_F (EditorKnobs, LockedKnobsIgnoreDoubleClickWhileOthersReset)
{
    auto& e = openEditor(); // locked
    auto* trim = processor->apvts.getParameter ("inTrim");
    auto* grab = processor->apvts.getParameter ("grab");
    trim->setValueNotifyingHost (0.9f);
    grab->setValueNotifyingHost (0.9f);

    doubleClick (*EditorAccess::knobs (e)[0]);
    doubleClick (*EditorAccess::knobs (e)[1]);
    clickWith (*EditorAccess::knobs (e).back(), juce::ModifierKeys::altModifier); // Mix, not covered

    EXPECT_NEAR (trim->getValue(), 0.9f, 1e-6);
    EXPECT_NEAR (grab->getValue(), grab->getDefaultValue(), 1e-6);
}

TEST_F (EditorKnobs, TypedValueIsReadInTheUnitsTheBoxShows)
{
    clickLock (openEditor());

    // `typed` is what the user enters, `expected` is the resulting value in real units, and
    // `shown` is how the box reformats it afterwards.
    struct Case
    {
        const char* id;
        const char* typed;
        float expected; // in the parameter's units
        const char* shown;
    };
    // The box shows percent for Peak Control: "50%" is half, not 50 clamped to the top.
    const Case cases[] = { { "grab", "50%", 0.5f, "50%" },           { "grab", "25", 0.25f, "25%" },
                           { "inTrim", "+3.0 dB", 3.0f, "+3.0 dB" }, { "inTrim", "-2", -2.0f, "-2.0 dB" },
                           { "hfCorner", "12.0 kHz", 12000.0f, "12.0 kHz" }, { "hfCorner", "9", 9000.0f, "9.0 kHz" },
                           { "hfCorner", "14500", 14500.0f, "14.5 kHz" },
                           { "mix", "25%", 0.25f, "25%" } };

    // Bare numbers take the unit the box shows for that parameter. For example, "25" on Peak
    // Control becomes 0.25, and "9" on Window End becomes 9000 Hz. A large bare number like
    // "14500" is read as Hz and shown as "14.5 kHz".
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        juce::Slider* knob = nullptr;
        // Each knob is found by its component ID, not its index, because the two editions order
        // their tables differently.
        for (auto& k : EditorAccess::knobs (*editor))
            if (k->getComponentID() == c.id)
                knob = k.get();
        ASSERT_NE (knob, nullptr);
        auto* box = valueBoxOf (*knob);
        ASSERT_NE (box, nullptr);

        // Synchronous notification makes the box commit the typed text to the slider before the
        // checks below run.
        box->setText (c.typed, juce::sendNotificationSync);
        auto* p = processor->apvts.getParameter (c.id);
        // The parameter is normalised, so it is converted back to real units to compare with
        // `expected`.
        EXPECT_NEAR (p->convertFrom0to1 (p->getValue()), c.expected, 1e-3);
        EXPECT_EQ (box->getText(), c.shown);
    }
}
