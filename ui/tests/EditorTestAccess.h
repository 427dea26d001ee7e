#pragma once
// Test-only windows into the editor's controls and into the process's update-check state.

#include "ui/RuvaneEditor.h"

struct RuvaneEditorTestAccess
{
#define QM_EDITOR_FIELD(name)                                                            \
    static auto& name (RuvaneEditor& e) noexcept { return e.name; }                      \
    static const auto& name (const RuvaneEditor& e) noexcept { return e.name; }

    QM_EDITOR_FIELD (proc)
    QM_EDITOR_FIELD (tooltipWindow)
    QM_EDITOR_FIELD (spectrum)
    QM_EDITOR_FIELD (knobs)
    QM_EDITOR_FIELD (knobLabels)
    QM_EDITOR_FIELD (knobAttachments)
    QM_EDITOR_FIELD (bypassButton)
    QM_EDITOR_FIELD (nullButton)
    QM_EDITOR_FIELD (bypassAttachment)
    QM_EDITOR_FIELD (nullAttachment)
    QM_EDITOR_FIELD (lockButton)
    QM_EDITOR_FIELD (fbGuardToggle)
    QM_EDITOR_FIELD (fbSupAttachment)
    QM_EDITOR_FIELD (orderBox)
    QM_EDITOR_FIELD (rtaPosBox)
    QM_EDITOR_FIELD (orderAttachment)
    QM_EDITOR_FIELD (rtaPosAttachment)
    QM_EDITOR_FIELD (orderLabel)
    QM_EDITOR_FIELD (rtaLabel)
    QM_EDITOR_FIELD (editorLookAndFeel)
    QM_EDITOR_FIELD (settingsButton)
    QM_EDITOR_FIELD (updateButton)
    QM_EDITOR_FIELD (blocker)
    QM_EDITOR_FIELD (checkForUpdates)
    QM_EDITOR_FIELD (closeButton)
    QM_EDITOR_FIELD (aboutVisible)
    QM_EDITOR_FIELD (aboutBounds)

#undef QM_EDITOR_FIELD

    // What a choice in the gear menu does, without opening the menu.
    static void handleSettingsMenuResult (RuvaneEditor& e, int itemId) { e.handleSettingsMenuResult (itemId); }
};

struct UpdateCheckTestAccess
{
    // Points the check at another version file (a server on 127.0.0.1). Call before the first
    // editor of the process is constructed; an empty address restores the usual one.
    static void setVersionFileUrl (const juce::String& url) { UpdateCheckState::setVersionFileUrl (url); }
    // True while an update job launched by this process has not yet returned.
    static bool isJobRunning() { return UpdateCheckState::isJobRunning(); }
    // True while a request is registered as in flight (the pointer that a cancel reaches).
    static bool isRequestPending() { return UpdateCheckState::isRequestPending(); }
};

// The short name the tests use.
using EditorAccess = RuvaneEditorTestAccess;
