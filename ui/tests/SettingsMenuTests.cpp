// The gear menu's actions (driven through its result handler), the About panel and its
// click blocker, and the per-user settings file.

#include "ui/tests/EditorTestSupport.h"

using qmtest::EditorFixtureBase;

class SettingsMenu : public EditorFixtureBase
{
protected:
    void SetUp() override
    {
        EditorFixtureBase::SetUp();
        openEditor();
        processor->addListener (&gestures);
    }

    void TearDown() override
    {
        processor->removeListener (&gestures);
        EditorFixtureBase::TearDown();
    }

    int indexOf (const juce::String& id) const
    {
        auto* p = processor->apvts.getParameter (id);
        return p != nullptr ? p->getParameterIndex() : -1;
    }

    qmtest::GestureCounter gestures;
};

TEST_F (SettingsMenu, RtaPositionItemsSetTheParameterInOneGesture)
{
    auto* rtaPos = processor->apvts.getParameter ("rtaPos");
    const int index = indexOf ("rtaPos");

    struct Step
    {
        int item;
        float expected;
        int selectedId;
    };
    // The second 502 re-sends the value it already has: still one gesture of its own.
    const Step steps[] = { { RuvaneEditor::menuRtaMonitorWorld, 1.0f, 2 },
                           { RuvaneEditor::menuRtaMonitorWorld, 1.0f, 2 },
                           { RuvaneEditor::menuRtaFoh, 0.0f, 1 } };

    int expectedGestures = 0;
    for (const auto& step : steps)
    {
        editor->handleSettingsMenuResult (step.item);
        ++expectedGestures;
        EXPECT_FLOAT_EQ (rtaPos->getValue(), step.expected);
        EXPECT_EQ (editor->rtaPosBox.getSelectedId(), step.selectedId); // the RTA Mic box follows
        EXPECT_EQ (gestures.begins[index], expectedGestures);
        EXPECT_EQ (gestures.ends[index], expectedGestures);
        EXPECT_EQ (gestures.totalBegins, expectedGestures); // nothing else touched
    }
}

TEST_F (SettingsMenu, ResetToDefaultsSendsOneGesturePerParameterAndKeepsTheLock)
{
    // Move everything away from its default, switches and choices included, with the editor
    // locked (the lock disables controls, it does not protect values).
    for (auto* p : processor->getParameters())
        p->setValueNotifyingHost (p->getDefaultValue() < 0.5f ? 1.0f : 0.0f);
    ASSERT_TRUE (editor->lockButton.getToggleState());
    gestures.reset();

    editor->handleSettingsMenuResult (RuvaneEditor::menuResetDefaults);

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

    EXPECT_FALSE (editor->bypassButton.getToggleState());
    EXPECT_FALSE (editor->nullButton.getToggleState());
    EXPECT_TRUE (editor->fbGuardToggle.getToggleState());
    EXPECT_EQ (editor->rtaPosBox.getSelectedId(), isMonitor() ? 2 : 1);
    EXPECT_TRUE (editor->lockButton.getToggleState());
    EXPECT_FALSE (processor->apvts.state.hasProperty ("uiLock"));
    EXPECT_FALSE (qmtest::settingsFile().exists()); // the settings file is no parameter either
}

TEST_F (SettingsMenu, ResetLeavesAnUnlockedEditorUnlocked)
{
    editor->lockButton.triggerClick();
    ASSERT_TRUE (qmtest::pumpUntil ([&] { return ! editor->lockButton.getToggleState(); }, 5000));

    editor->handleSettingsMenuResult (RuvaneEditor::menuResetDefaults);
    EXPECT_FALSE (editor->lockButton.getToggleState());
    EXPECT_FALSE (static_cast<bool> (processor->apvts.state.getProperty ("uiLock")));
}

TEST_F (SettingsMenu, CheckForUpdatesTogglesAndIsWrittenAtOnce)
{
    ASSERT_TRUE (editor->checkForUpdates);
    ASSERT_FALSE (qmtest::settingsFile().exists());

    editor->handleSettingsMenuResult (RuvaneEditor::menuCheckForUpdates);
    EXPECT_FALSE (editor->checkForUpdates);
    EXPECT_EQ (qmtest::readSetting (settingsKeys::checkForUpdates), "0"); // on disk, no delay
    EXPECT_FALSE (qmtest::settingExists (settingsKeys::latestKnownVersion));

    // The next editor, here or in any process, reads the new value.
    EXPECT_FALSE (openEditor().checkForUpdates);

    editor->handleSettingsMenuResult (RuvaneEditor::menuCheckForUpdates);
    EXPECT_TRUE (editor->checkForUpdates);
    EXPECT_EQ (qmtest::readSetting (settingsKeys::checkForUpdates), "1");
    EXPECT_EQ (gestures.totalBegins, 0);
}

TEST_F (SettingsMenu, TwoOpenEditorsEachWriteTheNegationOfTheirOwnCopy)
{
    RuvaneProcessor secondProcessor;
    auto second = std::make_unique<RuvaneEditor> (secondProcessor);

    editor->handleSettingsMenuResult (RuvaneEditor::menuCheckForUpdates);
    EXPECT_EQ (qmtest::readSetting (settingsKeys::checkForUpdates), "0");
    EXPECT_TRUE (second->checkForUpdates); // its copy was read at construction

    second->handleSettingsMenuResult (RuvaneEditor::menuCheckForUpdates);
    EXPECT_EQ (qmtest::readSetting (settingsKeys::checkForUpdates), "0");
}

TEST_F (SettingsMenu, DismissedMenuAndUnknownItemsChangeNothing)
{
    const auto stateBefore = processor->apvts.copyState().toXmlString();

    for (int item : { 0, -1, 1, 200, 302, 404, 500, 503, 99999 })
        editor->handleSettingsMenuResult (item);

    EXPECT_EQ (gestures.totalBegins, 0);
    EXPECT_EQ (processor->apvts.copyState().toXmlString(), stateBefore);
    EXPECT_TRUE (editor->checkForUpdates);
    EXPECT_FALSE (editor->aboutVisible);
    EXPECT_FALSE (qmtest::settingsFile().exists());
}

TEST_F (SettingsMenu, AboutPanelShowsWithCloseAndTheBlockerSwallowsClicksElsewhere)
{
    auto& e = *editor;
    e.handleSettingsMenuResult (RuvaneEditor::menuAbout);

    EXPECT_TRUE (e.aboutVisible);
    EXPECT_TRUE (e.blocker.isVisible());
    EXPECT_TRUE (e.closeButton.isVisible());
    // Close in front of the blocker, the blocker in front of every other control (the
    // tooltip window, always on top, stays above them all).
    const int blockerIndex = e.getIndexOfChildComponent (&e.blocker);
    EXPECT_EQ (e.getIndexOfChildComponent (&e.closeButton), blockerIndex + 1);
    for (auto* child : e.getChildren())
    {
        if (child != &e.blocker && child != &e.closeButton && child != &e.tooltipWindow)
        {
            EXPECT_LT (e.getIndexOfChildComponent (child), blockerIndex);
        }
    }

    e.setVisible (true); // as the host shows it; hit-testing skips invisible components

    // Where a click would land: on the blocker for any control, on Close for Close.
    const juce::Component* targets[] = { e.knobs.front().get(), e.knobs.back().get(), &e.settingsButton,
                                         &e.lockButton, &e.spectrum, &e.rtaPosBox, &e.fbGuardToggle };
    for (auto* target : targets)
    {
        const auto centre = target->getBounds().getCentre();
        EXPECT_EQ (e.getComponentAt (centre), &e.blocker) << target->getBounds().toString();
    }
    EXPECT_EQ (e.getComponentAt (e.aboutBounds.getCentre().withY (e.aboutBounds.getY() + 5)), &e.blocker);
    EXPECT_EQ (e.getComponentAt (e.closeButton.getBounds().getCentre()), &e.closeButton);

    // Close hides the panel, the blocker and the button; the controls take clicks again.
    e.closeButton.triggerClick();
    ASSERT_TRUE (qmtest::pumpUntil ([&] { return ! e.aboutVisible; }, 5000));
    EXPECT_FALSE (e.blocker.isVisible());
    EXPECT_FALSE (e.closeButton.isVisible());
    EXPECT_EQ (e.getComponentAt (e.settingsButton.getBounds().getCentre()), &e.settingsButton);
    EXPECT_EQ (e.getComponentAt (e.knobs.front()->getBounds().getCentre()), e.knobs.front().get());

    // Opening it again works the same way.
    e.handleSettingsMenuResult (RuvaneEditor::menuAbout);
    EXPECT_EQ (e.getComponentAt (e.lockButton.getBounds().getCentre()), &e.blocker);
    e.setAboutVisible (false);
    EXPECT_EQ (e.getComponentAt (e.lockButton.getBounds().getCentre()), &e.lockButton);
}

//==============================================================================
class SettingsFile : public EditorFixtureBase
{
};

TEST_F (SettingsFile, LivesInTheTemporaryHomeAndIsTheSameForBothEditions)
{
    // Both editions build the options the same way: the same file, whichever edition runs.
    const auto file = qmtest::settingsFile();
    EXPECT_EQ (file, qmtest::testHome().getChildFile ("Quillmaren").getChildFile ("Quillmaren.settings"));
    EXPECT_TRUE (file.isAChildOf (qmtest::testHome()));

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

TEST_F (SettingsFile, MissingFileGivesTheDefaultsAndOpeningAnEditorCreatesNothing)
{
    ASSERT_FALSE (qmtest::settingsFile().exists());
    auto& e = openEditor();
    EXPECT_TRUE (e.checkForUpdates);
    EXPECT_FALSE (e.updateButton.isVisible());
    EXPECT_FALSE (isNewerVersionKnown());
    EXPECT_FALSE (qmtest::settingsFile().exists());
}

TEST_F (SettingsFile, AnotherWritersValueIsSeenByTheNextAccess)
{
    // The other edition (or another editor) saves the file: no cached copy hides it.
    EXPECT_FALSE (isNewerVersionKnown());
    qmtest::writeSetting (settingsKeys::latestKnownVersion, "1.2");
    EXPECT_TRUE (isNewerVersionKnown());
    qmtest::writeSetting (settingsKeys::latestKnownVersion, "1.0.0");
    EXPECT_FALSE (isNewerVersionKnown());
}

TEST_F (SettingsFile, RecreatedAfterDeletionWithOnlyTheKeyWrittenThen)
{
    auto& e = openEditor();
    qmtest::writeSetting (settingsKeys::latestKnownVersion, "2.0");
    e.handleSettingsMenuResult (RuvaneEditor::menuCheckForUpdates); // writes 0
    ASSERT_TRUE (qmtest::settingExists (settingsKeys::latestKnownVersion));

    qmtest::deleteSettings();
    EXPECT_FALSE (isNewerVersionKnown()); // the next read yields the defaults
    EXPECT_TRUE (openEditor().checkForUpdates);

    editor->handleSettingsMenuResult (RuvaneEditor::menuCheckForUpdates); // writes 0
    ASSERT_TRUE (qmtest::settingsFile().existsAsFile());
    EXPECT_EQ (qmtest::readSetting (settingsKeys::checkForUpdates), "0");
    EXPECT_FALSE (qmtest::settingExists (settingsKeys::latestKnownVersion));
}

TEST_F (SettingsFile, UnwritableFileChangesOnlyTheEditorsCopy)
{
    // The settings folder's place is taken by a plain file: nothing can be saved.
    auto folder = qmtest::settingsFile().getParentDirectory();
    ASSERT_TRUE (folder.replaceWithText ("not a folder"));

    auto& e = openEditor();
    EXPECT_TRUE (e.checkForUpdates);
    e.handleSettingsMenuResult (RuvaneEditor::menuCheckForUpdates);
    EXPECT_FALSE (e.checkForUpdates);
    EXPECT_FALSE (qmtest::settingsFile().exists());
    EXPECT_TRUE (openEditor().checkForUpdates);

    folder.deleteFile();
}
