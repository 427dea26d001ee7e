// The gear menu's actions (driven through its result handler), the About panel and its
// click blocker, and the per-user settings file.

#include "plugin/EditionDefaults.h"
#include "ui/tests/EditorTestSupport.h"

using qmtest::EditorFixtureBase;

class SettingsMenu : public EditorFixtureBase
{
protected:
    // Opens the editor before attaching the counter, so the gestures made while building it are
    // not counted and every test starts from zero.
    void SetUp() override
    {
        EditorFixtureBase::SetUp();
        openEditor();
        processor->addListener (&gestures);
    }

    // Detaches the counter before the base fixture's teardown runs, so nothing that teardown
    // changes is counted.
    void TearDown() override
    {
        processor->removeListener (&gestures);
        EditorFixtureBase::TearDown();
    }

    // Gives -1 for an id that names no parameter; callers use the result as the key into the
    // counter's per-parameter tallies.
    int indexOf (const juce::String& id) const
    {
        auto* p = processor->apvts.getParameter (id);
        return p != nullptr ? p->getParameterIndex() : -1;
    }

    qmtest::GestureCounter gestures;
};

// Each menu item must open and close exactly one gesture on rtaPos and touch no other parameter.
TEST_F (SettingsMenu, RtaPositionItemsSetTheParameterInOneGesture)
{
    auto* rtaPos = processor->apvts.getParameter ("rtaPos");
    const int index = indexOf ("rtaPos");

    struct Step
    {
        int item;
        float expected;
        // The combo box id is the choice index plus one: normalised 0.0 selects id 1 and 1.0
        // selects id 2.
        int selectedId;
    };
    // The second 502 re-sends the value it already has: still one gesture of its own.
    const Step steps[] = { { RuvaneEditor::menuRtaMonitorWorld, 1.0f, 2 },
                           { RuvaneEditor::menuRtaMonitorWorld, 1.0f, 2 },
                           { RuvaneEditor::menuRtaFoh, 0.0f, 1 } };

    int expectedGestures = 0;
    for (const auto& step : steps)
    {
        // Calls the result handler directly, as if the user had picked the item, without showing
        // the popup.
        EditorAccess::handleSettingsMenuResult (*editor, step.item);
        // Incremented on every step, the repeated one included, so a repeat that sent no gesture
        // would fail the count.
        ++expectedGestures;
        EXPECT_FLOAT_EQ (rtaPos->getValue(), step.expected);
        EXPECT_EQ (EditorAccess::rtaPosBox (*editor).getSelectedId(), step.selectedId); // the RTA Mic box follows
        EXPECT_EQ (gestures.begins[index], expectedGestures);
        EXPECT_EQ (gestures.ends[index], expectedGestures);
        EXPECT_EQ (gestures.totalBegins, expectedGestures); // nothing else touched
    }
}

// Checks that every parameter returns to its default with exactly one begin and one end each,
// while the lock state is left alone.
TEST_F (SettingsMenu, ResetToDefaultsSendsOneGesturePerParameterAndKeepsTheLock)
{
    // Move everything away from its default, switches and choices included, with the editor
    // locked (the lock disables controls, it does not protect values).
    for (auto* p : processor->getParameters())
        p->setValueNotifyingHost (p->getDefaultValue() < 0.5f ? 1.0f : 0.0f);
    // The freshly opened editor starts locked, so the reset below is made with controls disabled.
    ASSERT_TRUE (EditorAccess::lockButton (*editor).getToggleState());
    // Clears the counts so that only the reset's own gestures are measured.
    gestures.reset();

    EditorAccess::handleSettingsMenuResult (*editor, RuvaneEditor::menuResetDefaults);

    // Parameter counts differ by edition: 16 for monitor, 19 for front of house. The assertion on
    // the next line catches a change in either.
    const int count = isMonitor() ? 16 : 19;
    ASSERT_EQ (processor->getParameters().size(), count);
    EXPECT_EQ (gestures.totalBegins, count);
    EXPECT_EQ (gestures.totalEnds, count);
    for (auto* p : processor->getParameters())
    {
        SCOPED_TRACE (p->getName (64));
        EXPECT_EQ (gestures.begins[p->getParameterIndex()], 1);
        EXPECT_FLOAT_EQ (p->getValue(), p->getDefaultValue());
    }

    EXPECT_FALSE (EditorAccess::bypassButton (*editor).getToggleState());
    EXPECT_FALSE (EditorAccess::nullButton (*editor).getToggleState());
    EXPECT_TRUE (EditorAccess::fbGuardToggle (*editor).getToggleState());
    // The combo box follows the edition's default, shifted by one into its 1-based id.
    EXPECT_EQ (EditorAccess::rtaPosBox (*editor).getSelectedId(), (int) quillmaren::editionDefault (quillmaren::params::rtaPos) + 1);
    EXPECT_TRUE (EditorAccess::lockButton (*editor).getToggleState());
    // The reset adds no lock property to the saved state. The lock stays a UI setting and is not
    // restored like a parameter.
    EXPECT_FALSE (processor->apvts.state.hasProperty ("uiLock"));
    EXPECT_FALSE (qmtest::settingsFile().exists()); // the settings file is no parameter either
}

TEST_F (SettingsMenu, ResetLeavesAnUnlockedEditorUnlocked)
{
    // Unlocks first. The click is delivered through the message loop, so the test pumps messages
    // until the toggle has flipped, for at most 5000.
    EditorAccess::lockButton (*editor).triggerClick();
    ASSERT_TRUE (qmtest::pumpUntil ([&] { return ! EditorAccess::lockButton (*editor).getToggleState(); }, 5000));

    EditorAccess::handleSettingsMenuResult (*editor, RuvaneEditor::menuResetDefaults);
    EXPECT_FALSE (EditorAccess::lockButton (*editor).getToggleState());
    // An absent property reads as false here, so this passes whether the reset wrote false or
    // wrote nothing.
    EXPECT_FALSE (static_cast<bool> (processor->apvts.state.getProperty ("uiLock")));
}

TEST_F (SettingsMenu, CheckForUpdatesTogglesAndIsWrittenAtOnce)
{
    // The default is on, and no settings file exists before the first toggle.
    ASSERT_TRUE (EditorAccess::checkForUpdates (*editor));
    ASSERT_FALSE (qmtest::settingsFile().exists());

    EditorAccess::handleSettingsMenuResult (*editor, RuvaneEditor::menuCheckForUpdates);
    EXPECT_FALSE (EditorAccess::checkForUpdates (*editor));
    // Reads the file itself rather than the editor's copy, so the value must already be saved when
    // the handler returns.
    EXPECT_EQ (qmtest::readSetting (settingsKeys::checkForUpdates), "0"); // on disk, no delay
    // Toggling writes only its own key and leaves latestKnownVersion unwritten.
    EXPECT_FALSE (qmtest::settingExists (settingsKeys::latestKnownVersion));

    // The next editor, here or in any process, reads the new value.
    EXPECT_FALSE (EditorAccess::checkForUpdates (openEditor()));

    EditorAccess::handleSettingsMenuResult (*editor, RuvaneEditor::menuCheckForUpdates);
    EXPECT_TRUE (EditorAccess::checkForUpdates (*editor));
    EXPECT_EQ (qmtest::readSetting (settingsKeys::checkForUpdates), "1");
    // Settings changes are not parameters, so no gesture is sent at any point.
    EXPECT_EQ (gestures.totalBegins, 0);
}

TEST_F (SettingsMenu, TwoOpenEditorsEachWriteTheNegationOfTheirOwnCopy)
{
    // The processor is declared before the editor, so the editor is destroyed first when the test
    // ends.
    RuvaneProcessor secondProcessor;
    auto second = std::make_unique<RuvaneEditor> (secondProcessor);

    EditorAccess::handleSettingsMenuResult (*editor, RuvaneEditor::menuCheckForUpdates);
    EXPECT_EQ (qmtest::readSetting (settingsKeys::checkForUpdates), "0");
    // The second editor keeps its own value, read when it was constructed. It does not re-read the
    // file on each use.
    EXPECT_TRUE (EditorAccess::checkForUpdates (*second)); // its copy was read at construction

    EditorAccess::handleSettingsMenuResult (*second, RuvaneEditor::menuCheckForUpdates);
    // The second editor negates its own stale true and writes "0" again, not the "1" that negating
    // the file's value would give.
    EXPECT_EQ (qmtest::readSetting (settingsKeys::checkForUpdates), "0");
}

TEST_F (SettingsMenu, DismissedMenuAndUnknownItemsChangeNothing)
{
    // Snapshots the whole state as XML, so any change to a parameter or property shows up in the
    // comparison.
    const auto stateBefore = processor->apvts.copyState().toXmlString();

    // 0 is the result of a dismissed popup. The other values match no menu action and must each be
    // ignored.
    for (int item : { 0, -1, 1, 200, 302, 404, 500, 503, 99999 })
        EditorAccess::handleSettingsMenuResult (*editor, item);

    EXPECT_EQ (gestures.totalBegins, 0);
    EXPECT_EQ (processor->apvts.copyState().toXmlString(), stateBefore);
    EXPECT_TRUE (EditorAccess::checkForUpdates (*editor));
    EXPECT_FALSE (EditorAccess::aboutVisible (*editor));
    EXPECT_FALSE (qmtest::settingsFile().exists());
}

TEST_F (SettingsMenu, AboutPanelShowsWithCloseAndTheBlockerSwallowsClicksElsewhere)
{
    auto& e = *editor;
    EditorAccess::handleSettingsMenuResult (e, RuvaneEditor::menuAbout);

    EXPECT_TRUE (EditorAccess::aboutVisible (e));
    EXPECT_TRUE (EditorAccess::blocker (e).isVisible());
    EXPECT_TRUE (EditorAccess::closeButton (e).isVisible());
    // Close in front of the blocker, the blocker in front of every other control (the
    // tooltip window, always on top, stays above them all).
    const int blockerIndex = e.getIndexOfChildComponent (&EditorAccess::blocker (e));
    // Close sits directly above the blocker in z-order, so it is the one control that still takes
    // clicks.
    EXPECT_EQ (e.getIndexOfChildComponent (&EditorAccess::closeButton (e)), blockerIndex + 1);
    for (auto* child : e.getChildren())
    {
        if (child != &EditorAccess::blocker (e) && child != &EditorAccess::closeButton (e) && child != &EditorAccess::tooltipWindow (e))
        {
            EXPECT_LT (e.getIndexOfChildComponent (child), blockerIndex);
        }
    }

    // Without this, getComponentAt would skip the whole hierarchy and the hit tests below would
    // prove nothing.
    e.setVisible (true); // as the host shows it; hit-testing skips invisible components

    // Where a click would land: on the blocker for any control, on Close for Close.
    const juce::Component* targets[] = { EditorAccess::knobs (e).front().get(), EditorAccess::knobs (e).back().get(), &EditorAccess::settingsButton (e),
                                         &EditorAccess::lockButton (e), &EditorAccess::spectrum (e), &EditorAccess::rtaPosBox (e), &EditorAccess::fbGuardToggle (e) };
    for (auto* target : targets)
    {
        // Tests each control at its centre, where the control itself would normally be hit.
        const auto centre = target->getBounds().getCentre();
        EXPECT_EQ (e.getComponentAt (centre), &EditorAccess::blocker (e)) << target->getBounds().toString();
    }
    // Even a point inside the About panel, 5 pixels below its top, lands on the blocker rather
    // than on anything beneath it.
    EXPECT_EQ (e.getComponentAt (EditorAccess::aboutBounds (e).getCentre().withY (EditorAccess::aboutBounds (e).getY() + 5)), &EditorAccess::blocker (e));
    EXPECT_EQ (e.getComponentAt (EditorAccess::closeButton (e).getBounds().getCentre()), &EditorAccess::closeButton (e));

    // Close hides the panel, the blocker and the button; the controls take clicks again.
    EditorAccess::closeButton (e).triggerClick();
    // The Close click also arrives through the message loop, so the test waits for the panel to
    // hide before checking.
    ASSERT_TRUE (qmtest::pumpUntil ([&] { return ! EditorAccess::aboutVisible (e); }, 5000));
    EXPECT_FALSE (EditorAccess::blocker (e).isVisible());
    EXPECT_FALSE (EditorAccess::closeButton (e).isVisible());
    EXPECT_EQ (e.getComponentAt (EditorAccess::settingsButton (e).getBounds().getCentre()), &EditorAccess::settingsButton (e));
    EXPECT_EQ (e.getComponentAt (EditorAccess::knobs (e).front()->getBounds().getCentre()), EditorAccess::knobs (e).front().get());

    // Opening it again works the same way.
    EditorAccess::handleSettingsMenuResult (e, RuvaneEditor::menuAbout);
    EXPECT_EQ (e.getComponentAt (EditorAccess::lockButton (e).getBounds().getCentre()), &EditorAccess::blocker (e));
    // Hiding through the editor's own call, not the Close button, also hides the blocker, and does
    // so at once.
    e.setAboutVisible (false);
    EXPECT_EQ (e.getComponentAt (EditorAccess::lockButton (e).getBounds().getCentre()), &EditorAccess::lockButton (e));
}

//==============================================================================
class SettingsFile : public EditorFixtureBase
{
};

TEST_F (SettingsFile, LivesInTheTemporaryHomeAndIsTheSameForBothEditions)
{
    // Both editions build the options the same way: the same file, whichever edition runs.
    const auto file = qmtest::settingsFile();
    // The file lies under the temporary test home, in the Quillmaren folder, so tests never touch
    // a real user's settings.
    EXPECT_EQ (file, qmtest::testHome().getChildFile ("Quillmaren").getChildFile ("Quillmaren.settings"));
    EXPECT_TRUE (file.isAChildOf (qmtest::testHome()));

    // Checks every option field, because any difference between editions would make them read and
    // write different files.
    const auto options = makeSettingsOptions();
    EXPECT_EQ (options.applicationName, "Quillmaren");
    EXPECT_EQ (options.filenameSuffix, "settings");
    EXPECT_EQ (options.folderName, "Quillmaren");
    EXPECT_EQ (options.osxLibrarySubFolder, "Application Support");
    EXPECT_FALSE (options.commonToAllUsers);
    EXPECT_FALSE (options.ignoreCaseOfKeyNames);
    EXPECT_FALSE (options.doNotSave);
    EXPECT_EQ (options.storageFormat, juce::PropertiesFile::storeAsXML);
    EXPECT_EQ (options.processLock, nullptr);
}

// Reading defaults from a missing file must not create it. Only a write does.
TEST_F (SettingsFile, MissingFileGivesTheDefaultsAndOpeningAnEditorCreatesNothing)
{
    ASSERT_FALSE (qmtest::settingsFile().exists());
    auto& e = openEditor();
    EXPECT_TRUE (EditorAccess::checkForUpdates (e));
    EXPECT_FALSE (EditorAccess::updateButton (e).isVisible());
    EXPECT_FALSE (isNewerVersionKnown());
    EXPECT_FALSE (qmtest::settingsFile().exists());
}

// Each call reads the file again: "1.2" counts as newer and "1.0.0" does not, with no cached
// answer in between.
TEST_F (SettingsFile, AnotherWritersValueIsSeenByTheNextAccess)
{
    // The other edition (or another editor) saves the file: no cached copy hides it.
    EXPECT_FALSE (isNewerVersionKnown());
    qmtest::writeSetting (settingsKeys::latestKnownVersion, "1.2");
    EXPECT_TRUE (isNewerVersionKnown());
    qmtest::writeSetting (settingsKeys::latestKnownVersion, "1.0.0");
    EXPECT_FALSE (isNewerVersionKnown());
}

// The file exists with both keys before the deletion, so what remains afterwards shows what was
// really rewritten.
TEST_F (SettingsFile, RecreatedAfterDeletionWithOnlyTheKeyWrittenThen)
{
    auto& e = openEditor();
    qmtest::writeSetting (settingsKeys::latestKnownVersion, "2.0");
    EditorAccess::handleSettingsMenuResult (e, RuvaneEditor::menuCheckForUpdates); // writes 0
    ASSERT_TRUE (qmtest::settingExists (settingsKeys::latestKnownVersion));

    qmtest::deleteSettings();
    EXPECT_FALSE (isNewerVersionKnown()); // the next read yields the defaults
    EXPECT_TRUE (EditorAccess::checkForUpdates (openEditor()));

    // After deletion, the toggle recreates the file holding only its own key. The stale
    // latestKnownVersion does not come back.
    EditorAccess::handleSettingsMenuResult (*editor, RuvaneEditor::menuCheckForUpdates); // writes 0
    ASSERT_TRUE (qmtest::settingsFile().existsAsFile());
    EXPECT_EQ (qmtest::readSetting (settingsKeys::checkForUpdates), "0");
    EXPECT_FALSE (qmtest::settingExists (settingsKeys::latestKnownVersion));
}

TEST_F (SettingsFile, UnwritableFileChangesOnlyTheEditorsCopy)
{
    // The settings folder's place is taken by a plain file: nothing can be saved.
    auto folder = qmtest::settingsFile().getParentDirectory();
    // A plain file takes the settings folder's place, so the folder cannot be created and every
    // save fails.
    ASSERT_TRUE (folder.replaceWithText ("not a folder"));

    auto& e = openEditor();
    EXPECT_TRUE (EditorAccess::checkForUpdates (e));
    EditorAccess::handleSettingsMenuResult (e, RuvaneEditor::menuCheckForUpdates);
    // The editor's copy still changes even though the write fails, while the next editor reads the
    // default again.
    EXPECT_FALSE (EditorAccess::checkForUpdates (e));
    EXPECT_FALSE (qmtest::settingsFile().exists());
    EXPECT_TRUE (EditorAccess::checkForUpdates (openEditor()));

    // Removes the blocking file so the settings folder can be created again afterwards.
    folder.deleteFile();
}
