#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

#include "plugin/RuvaneProcessor.h"
#include "ui/QuillmarenLookAndFeel.h"
#include "ui/SpectrumPane.h"

struct RuvaneEditorTestAccess;
struct UpdateCheckTestAccess;

// The plug-in window: a fixed 860 x 640 editor with the analyser across the top, the knob
// grid, the bottom row, the top bar (Null, Bypass, Lock, gear, Update Available) and the
// About panel. One class serves both editions.
class RuvaneEditor : public juce::AudioProcessorEditor
{
public:
    // A transparent click-catcher over the whole editor while the About panel is open. It
    // lies in front of every child except the Close button, so it is also where the About
    // panel is painted from: painting it in the editor itself would put it beneath the
    // analyser and the knobs.
    class Blocker : public juce::Component
    {
    public:
        Blocker();
        ~Blocker() override;
        void paint (juce::Graphics& g) override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Blocker)
    };

    // The menu item IDs of the gear menu.
    enum MenuItem
    {
        menuCheckForUpdates = 201,
        menuEmailSupport    = 202,
        menuResetDefaults   = 301,
        menuAbout           = 403,
        menuRtaFoh          = 501,
        menuRtaMonitorWorld = 502
    };

    explicit RuvaneEditor (RuvaneProcessor& processor);
    ~RuvaneEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // Gear menu: builds the menu and shows it asynchronously at the gear button.
    void showSettingsMenu();
    // Every parameter back to the edition's default, one gesture per parameter.
    void resetAllToDefaults();
    void setAboutVisible (bool show);

private:
    friend class Blocker;
    friend struct RuvaneEditorTestAccess;

    RuvaneProcessor& proc;

    juce::TooltipWindow tooltipWindow;
    SpectrumPane spectrum;

    std::vector<std::unique_ptr<juce::Slider>> knobs;
    std::vector<std::unique_ptr<juce::Label>> knobLabels;
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>> knobAttachments;

    juce::TextButton bypassButton { "Bypass" };
    juce::TextButton nullButton { "Null" };
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> bypassAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> nullAttachment;

    juce::TextButton lockButton { "Lock" };

    juce::ToggleButton fbGuardToggle { quillmaren::params::fbSup.name };
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> fbSupAttachment;

    juce::ComboBox orderBox;
    juce::ComboBox rtaPosBox;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> orderAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> rtaPosAttachment;

    juce::Label orderLabel;
    juce::Label rtaLabel;

    // Declared after every control that draws with it, so it is destroyed before them; the
    // destructor detaches it first.
    QuillmarenLookAndFeel editorLookAndFeel;

    juce::TextButton settingsButton;
    juce::TextButton updateButton { "Update Available" };
    Blocker blocker;
    bool checkForUpdates = true;
    juce::TextButton closeButton { "Close" };
    bool aboutVisible = false;
    juce::Rectangle<int> aboutBounds;

    // The menu's result handler; 0 (dismissed) and unknown IDs do nothing.
    void handleSettingsMenuResult (int itemId);
    void addParameterControls (rvdsp::Edition edition);
    void addLockButton();
    void addSettingsAndAboutControls();
    void addKnob (const quillmaren::params::Parameter& parameter);
    void styleSectionLabel (juce::Label& label, const juce::String& text);
    void applyLock (bool locked);
    void startUpdateCheck();
    void drawAboutPanel (juce::Graphics& g) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RuvaneEditor)
};

//==============================================================================
// Per-user settings file, shared by both editions. Every access opens the file afresh
// through a local juce::ApplicationProperties and closes it again, so it always sees what
// another editor or the other edition saved.
juce::PropertiesFile::Options makeSettingsOptions();

namespace settingsKeys
{
inline constexpr const char* checkForUpdates    = "checkForUpdates";
inline constexpr const char* latestKnownVersion = "latestKnownVersion";
} // namespace settingsKeys

//==============================================================================
// Update check (once per process and deliverable, on a detached background thread). An editor
// that closes before the check has finished gives the attempt back to the next editor; a check
// that ran to its end, whatever it found, is not made again in this process. The check reads at
// most a few KB of the version file and ends within a bounded time however the server behaves.

// True when version a is newer than version b: dotted fields compared as integers, then
// the longer list wins.
bool isNewerVersion (const juce::String& a, const juce::String& b);

// True when the settings file holds a "latestKnownVersion" newer than the running version.
bool isNewerVersionKnown();

// Cancels the version request in flight, if any, and hands an unfinished check's attempt back.
// Called by every editor's destructor.
void cancelPendingUpdateFetch();

// The address of the version file: the maker's web site followed by "/version.txt". For trying
// a version file served on this machine, QUILLMAREN_VERSION_FILE_URL may name another one, but
// only an http://127.0.0.1:PORT/... address; anything else in that variable is ignored.
juce::String versionFileUrl();

// The process's update-check state seen from outside the check: the address the tests point it
// at, whether a job is running and whether a request is in flight. Only the tests ask.
class UpdateCheckState
{
    friend struct UpdateCheckTestAccess;

    // Points the check at another version file (a server on 127.0.0.1 in the tests).
    // Call before the first editor of the process is constructed.
    static void setVersionFileUrl (const juce::String& url);
    // True while an update job launched by this process has not yet returned.
    static bool isJobRunning();
    // True while a request is registered as in flight (the pointer that a cancel reaches).
    static bool isRequestPending();
};
