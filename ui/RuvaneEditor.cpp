#include "ui/RuvaneEditor.h"

#include "plugin/Edition.h"
#include "plugin/ParameterTable.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"

#include <algorithm>

namespace
{
constexpr int editorWidth = 860;
constexpr int editorHeight = 640;

// Not palette colours: the line above the bottom row is a shade darker than the separators
// around the analyser, and the About panel dims everything beneath it with black.
const juce::Colour bottomSeparatorColour { 0xff333344 };
const juce::Colour aboutDimColour { 0x8c000000 };

namespace params = quillmaren::params;

// The knob grid, in reading order; each knob is captioned with its parameter's name, and an
// edition without the parameter has no knob for it.
constexpr const params::Parameter* knobTable[] = {
    &params::inTrim,   &params::grab,      &params::peakResp, &params::ride,     &params::levelResp,
    &params::style,    &params::collapse,  &params::expDepth, &params::maxSquash, &params::lfCorner,
    &params::hfCorner, &params::bands,     &params::output,   &params::mix,
};

// The locked knobs, beside Null and Bypass: the gains a mis-click would change mid-show.
constexpr const params::Parameter* lockedKnobs[] = { &params::inTrim, &params::output };

void addChoiceItems (juce::ComboBox& box, const params::Parameter& parameter)
{
    for (int i = 0; i < (int) parameter.choices.size(); ++i)
        box.addItem (parameter.choices[(size_t) i], i + 1);
}

juce::String rtaTooltip()
{
    return juce::String::fromUTF8 (
        "Sets where the optional RTA reference mic sidechain is placed, if you're using one. "
        "Not required \xe2\x80\x94 Quillmaren runs fine with no RTA mic connected at all; "
        "connecting one only sharpens bleed/feedback decisions.");
}

juce::String updateTooltip()
{
    return "A new version of Quillmaren is available. Click to visit "
           + juce::String (quillmaren::makerWebsite) + ".";
}

void setButtonColours (juce::TextButton& b, juce::Colour off, juce::Colour textOff)
{
    b.setColour (juce::TextButton::buttonColourId, off);
    b.setColour (juce::TextButton::textColourOffId, textOff);
}

void setToggleColours (juce::TextButton& b, juce::Colour off, juce::Colour on,
                       juce::Colour textOff, juce::Colour textOn)
{
    setButtonColours (b, off, textOff);
    b.setColour (juce::TextButton::buttonOnColourId, on);
    b.setColour (juce::TextButton::textColourOnId, textOn);
}
} // namespace

//==============================================================================
RuvaneEditor::Blocker::Blocker()
{
    setInterceptsMouseClicks (true, false);
}

RuvaneEditor::Blocker::~Blocker() = default;

void RuvaneEditor::Blocker::paint (juce::Graphics& g)
{
    // The blocker itself is invisible; while it is shown it carries the About panel, which
    // must cover the analyser and the knobs but stay beneath the Close button.
    if (auto* editor = dynamic_cast<RuvaneEditor*> (getParentComponent()))
        if (editor->aboutVisible)
            editor->drawAboutPanel (g);
}

//==============================================================================
RuvaneEditor::RuvaneEditor (RuvaneProcessor& p)
    : juce::AudioProcessorEditor (p),
      proc (p),
      tooltipWindow (this, 600),
      spectrum (p)
{
    const auto edition = quillmaren::currentEdition().engineEdition;

    setLookAndFeel (&editorLookAndFeel);
    addAndMakeVisible (spectrum);

    addParameterControls (edition);

    bypassButton.setClickingTogglesState (true);
    setToggleColours (bypassButton, Palette::button, Palette::red, juce::Colours::white, juce::Colours::white);
    addAndMakeVisible (bypassButton);
    bypassAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (proc.apvts, params::bypass.id, bypassButton);

    nullButton.setClickingTogglesState (true);
    setToggleColours (nullButton, Palette::button, Palette::teal, juce::Colours::white, Palette::tealDark);
    addAndMakeVisible (nullButton);
    nullAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (proc.apvts, params::nullTest.id, nullButton);

    addChoiceItems (rtaPosBox, params::rtaPos);
    rtaPosBox.setColour (juce::ComboBox::textColourId, juce::Colours::white);
    rtaPosBox.setTooltip (rtaTooltip());
    addAndMakeVisible (rtaPosBox);
    rtaPosAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (proc.apvts, params::rtaPos.id, rtaPosBox);

    styleSectionLabel (rtaLabel, "RTA Mic");
    rtaLabel.setTooltip (rtaTooltip());
    addAndMakeVisible (rtaLabel);

    addLockButton();
    addSettingsAndAboutControls();

    {
        juce::ApplicationProperties settings;
        settings.setStorageParameters (makeSettingsOptions());
        if (auto* user = settings.getUserSettings())
            checkForUpdates = user->getBoolValue (settingsKeys::checkForUpdates, checkForUpdates);
    }

    setSize (editorWidth, editorHeight);

    startUpdateCheck();
}

// The knobs of the edition's parameters, then the Order box and the Feedback Guard switch.
void RuvaneEditor::addParameterControls (rvdsp::Edition edition)
{
    for (const auto* parameter : knobTable)
        if (parameter->isIn (edition))
            addKnob (*parameter);

    if (params::order.isIn (edition))
    {
        addChoiceItems (orderBox, params::order);
        orderBox.setColour (juce::ComboBox::textColourId, juce::Colours::white);
        addAndMakeVisible (orderBox);
        orderAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (proc.apvts, params::order.id, orderBox);
        styleSectionLabel (orderLabel, params::order.name);
        addAndMakeVisible (orderLabel);
    }

    addAndMakeVisible (fbGuardToggle);
    fbSupAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (proc.apvts, params::fbSup.id, fbGuardToggle);
}

// The Lock button, showing the lock flag that the processor keeps.
void RuvaneEditor::addLockButton()
{
    lockButton.setClickingTogglesState (true);
    setToggleColours (lockButton, Palette::button, Palette::amber, juce::Colours::white, Palette::background);
    lockButton.setTooltip ("Locks Null and Bypass against mid-show mis-clicks");
    addAndMakeVisible (lockButton);
    {
        // An absent flag (a new instance, or a state saved before the lock existed) is locked.
        // The flag lives in the state tree, which a host may save or restore on another thread
        // at any moment: only the processor's guarded accessors touch it.
        const bool locked = proc.isEditorLocked();
        lockButton.setToggleState (locked, juce::dontSendNotification);
        lockButton.onClick = [this]
        {
            const bool nowLocked = lockButton.getToggleState();
            proc.setEditorLocked (nowLocked);
            applyLock (nowLocked);
        };
        applyLock (locked);
    }
}

// The gear and Update Available buttons, the About panel's Close button and the blocker.
void RuvaneEditor::addSettingsAndAboutControls()
{
    settingsButton.setButtonText (juce::String::charToString (static_cast<juce::juce_wchar> (0x2699)));
    setButtonColours (settingsButton, Palette::button, Palette::text);
    settingsButton.getProperties().set (qmprops::qmSmall, true);
    settingsButton.onClick = [this] { showSettingsMenu(); };
    addAndMakeVisible (settingsButton);

    setButtonColours (updateButton, Palette::accent.withAlpha (0.12f), Palette::text);
    updateButton.getProperties().set (qmprops::qmOutline, true);
    updateButton.getProperties().set (qmprops::qmSmall, true);
    updateButton.setTooltip (updateTooltip());
    updateButton.onClick = [] { juce::URL (quillmaren::makerWebsite).launchInDefaultBrowser(); };
    addAndMakeVisible (updateButton);
    updateButton.setVisible (isNewerVersionKnown());

    setButtonColours (closeButton, Palette::button, juce::Colours::white);
    closeButton.getProperties().set (qmprops::qmSmall, true);
    closeButton.onClick = [this] { setAboutVisible (false); };
    addChildComponent (closeButton);

    addChildComponent (blocker);
}

RuvaneEditor::~RuvaneEditor()
{
    cancelPendingUpdateFetch();
    setLookAndFeel (nullptr);
}

void RuvaneEditor::addKnob (const params::Parameter& parameter)
{
    const juce::String parameterId = parameter.id;

    auto knob = std::make_unique<juce::Slider> (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    knob->setTextBoxStyle (juce::Slider::TextBoxBelow, false, 70, 16);

    if (auto* param = proc.apvts.getParameter (parameterId))
        knob->setDoubleClickReturnValue (true,
                                         param->convertFrom0to1 (param->getDefaultValue()),
                                         juce::ModifierKeys::altModifier);

    knob->setComponentID (parameterId);
    addAndMakeVisible (*knob);
    // The slider built its value box in its constructor, with the default look-and-feel:
    // becoming the editor's child does not tell it that its look-and-feel changed. Rebuilt
    // now, the box takes the editor's font and colours.
    knob->sendLookAndFeelChange();

    auto label = std::make_unique<juce::Label> (juce::String(), parameter.name);
    label->setJustificationType (juce::Justification::centred);
    label->setFont (qmfont::monospaced (12.0f, juce::Font::bold));
    label->setColour (juce::Label::textColourId, Palette::textBright);
    addAndMakeVisible (*label);

    auto attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (proc.apvts, parameterId, *knob);

    knobAttachments.push_back (std::move (attachment));
    knobs.push_back (std::move (knob));
    knobLabels.push_back (std::move (label));
}

void RuvaneEditor::styleSectionLabel (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (qmfont::monospaced (13.0f, juce::Font::bold));
    label.setColour (juce::Label::textColourId, Palette::textBright);
}

void RuvaneEditor::applyLock (bool locked)
{
    // The lock only blocks the user's input on these four controls: host automation still
    // moves them, and their parameter values are left alone.
    const float alpha = locked ? 0.4f : 1.0f;

    nullButton.setEnabled (! locked);
    bypassButton.setEnabled (! locked);
    nullButton.setAlpha (alpha);
    bypassButton.setAlpha (alpha);

    const auto isLockedKnob = [] (const juce::String& id)
    {
        return std::any_of (std::begin (lockedKnobs), std::end (lockedKnobs),
                            [&id] (const params::Parameter* parameter) { return id == parameter->id; });
    };

    for (auto& knob : knobs)
    {
        if (isLockedKnob (knob->getComponentID()))
        {
            knob->setEnabled (! locked);
            knob->setAlpha (alpha);
        }
    }
}

//==============================================================================
void RuvaneEditor::resized()
{
    const int W = getWidth();
    const int H = getHeight();

    // Top bar, right to left: a hidden button keeps its bounds but takes no room.
    nullButton.setBounds (W - 74, 3, 64, 22);
    int x = nullButton.isVisible() ? W - 78 : W - 10;

    bypassButton.setBounds (x - 72, 3, 72, 22);
    if (bypassButton.isVisible())
        x -= 76;

    lockButton.setBounds (x - 60, 3, 60, 22);
    if (lockButton.isVisible())
        x -= 68;

    settingsButton.setBounds (x - 22, 3, 22, 22);
    if (settingsButton.isVisible())
        x -= 30;

    updateButton.setBounds (x - 110, 4, 110, 20);

    spectrum.setBounds (0, 29, W, 299);

    // Knob grid: two rows, the first the longer one when the count is odd.
    const int n = static_cast<int> (knobs.size());
    const int cols = juce::jmax (1, (n + 1) / 2);
    const int cellW = (W - 16) / cols;
    const int k = juce::jmin (cellW, 74) - 4;

    for (int i = 0; i < n; ++i)
    {
        const int row = i / cols;
        const int col = i % cols;

        if (i < static_cast<int> (knobLabels.size()))
            knobLabels[(size_t) i]->setBounds (8 + col * cellW, 334 + 130 * row, cellW, 32);

        auto& knob = *knobs[(size_t) i];
        knob.setBounds (8 + col * cellW + cellW / 2 - k / 2, 372 + 130 * row, k, 78);
        knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, k, 16);
    }

    // Bottom row; the Monitor edition has no Order controls and starts with Feedback Guard.
    const int y = H - 35;
    if (quillmaren::currentEdition().isMonitor())
    {
        fbGuardToggle.setBounds (8, y, 150, 24);
        rtaLabel.setBounds (174, y, 56, 24);
        rtaPosBox.setBounds (236, y, 120, 24);
    }
    else
    {
        orderLabel.setBounds (8, y, 44, 24);
        orderBox.setBounds (58, y, 120, 24);
        fbGuardToggle.setBounds (194, y, 150, 24);
        rtaLabel.setBounds (360, y, 56, 24);
        rtaPosBox.setBounds (422, y, 120, 24);
    }

    blocker.setBounds (getLocalBounds());

    const int cx = W / 2;
    const int cy = H / 2;
    aboutBounds = { cx - 140, cy - 84, 280, 168 };
    closeButton.setBounds (cx - 120, cy + 38, 240, 26);
}

void RuvaneEditor::paint (juce::Graphics& g)
{
    const int W = getWidth();
    const int H = getHeight();

    g.fillAll (Palette::background);

    g.setColour (Palette::text);
    g.setFont (qmfont::options (16.0f, juce::Font::bold));
    g.drawText (quillmaren::currentEdition().pluginName, juce::Rectangle<int> (8, 0, 400, 28),
                juce::Justification::centredLeft, true);

    g.setColour (Palette::separator);
    g.fillRect (0, 28, W, 1);
    g.fillRect (0, 328, W, 1);
    g.setColour (bottomSeparatorColour);
    g.fillRect (0, H - 46, W, 1);

    // The About panel is painted by the blocker, which lies over every child but Close.
}

void RuvaneEditor::drawAboutPanel (juce::Graphics& g) const
{
    g.fillAll (aboutDimColour);

    const auto box = aboutBounds.toFloat();
    g.setColour (Palette::popup);
    g.fillRoundedRectangle (box, 4.0f);
    g.setColour (Palette::popupOutline);
    g.drawRoundedRectangle (box, 4.0f, 1.0f);

    auto content = aboutBounds.reduced (20);
    content.setSize (juce::jmax (0, content.getWidth()), juce::jmax (0, content.getHeight()));

    auto row = [&content, &g] (int height, const juce::String& text, juce::Colour colour, juce::Font font)
    {
        const auto area = content.removeFromTop (height);
        g.setColour (colour);
        g.setFont (font);
        g.drawText (text, area, juce::Justification::centred, false);
    };

    row (22, quillmaren::currentEdition().pluginName, juce::Colours::white, qmfont::options (16.0f, juce::Font::bold));
    row (18, "Version " + juce::String (quillmaren::versionString), Palette::textDim, qmfont::options (12.0f));
    content.removeFromTop (8);
    row (18, "Adaptive vocal leveling & peak control.", Palette::text, qmfont::options (12.0f));
    content.removeFromTop (4);
    row (18, quillmaren::makerWebsite, Palette::text, qmfont::options (12.0f));
}

//==============================================================================
void RuvaneEditor::showSettingsMenu()
{
    auto* rtaPos = proc.apvts.getParameter (params::rtaPos.id);
    const bool fohTicked = rtaPos != nullptr && rtaPos->getValue() < 0.5f;

    juce::PopupMenu rtaMenu;
    rtaMenu.addItem (menuRtaFoh, params::rtaPos.choices[0], true, fohTicked);
    rtaMenu.addItem (menuRtaMonitorWorld, params::rtaPos.choices[1], true, ! fohTicked);

    juce::PopupMenu menu;
    menu.addSubMenu (params::rtaPos.name, rtaMenu, true);
    menu.addItem (menuResetDefaults, "Reset to Defaults", true, false);
    menu.addSeparator();
    menu.addItem (menuCheckForUpdates, "Check for updates", true, checkForUpdates);
    menu.addItem (menuEmailSupport, "Email " + juce::String (quillmaren::supportEmail), true, false);
    menu.addItem (menuAbout, "About / Version", true, false);

    // A host may close the window while the menu is still open: the safe pointer turns a
    // late result into nothing instead of a call on a destroyed editor.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&settingsButton),
                        [safeThis = juce::Component::SafePointer<RuvaneEditor> (this)] (int result)
                        {
                            if (auto* editor = safeThis.getComponent())
                                editor->handleSettingsMenuResult (result);
                        });
}

void RuvaneEditor::handleSettingsMenuResult (int itemId)
{
    switch (itemId)
    {
        case menuCheckForUpdates:
        {
            checkForUpdates = ! checkForUpdates;
            juce::ApplicationProperties settings;
            settings.setStorageParameters (makeSettingsOptions());
            if (auto* user = settings.getUserSettings())
            {
                user->setValue (settingsKeys::checkForUpdates, juce::var (checkForUpdates));
                user->saveIfNeeded();
            }
            break;
        }

        case menuEmailSupport:
            juce::URL ("mailto:" + juce::String (quillmaren::supportEmail)).launchInDefaultBrowser();
            break;

        case menuResetDefaults:
            resetAllToDefaults();
            break;

        case menuAbout:
            setAboutVisible (true);
            break;

        case menuRtaFoh:
        case menuRtaMonitorWorld:
            if (auto* rtaPos = proc.apvts.getParameter (params::rtaPos.id))
            {
                rtaPos->beginChangeGesture();
                rtaPos->setValueNotifyingHost (itemId == menuRtaFoh ? 0.0f : 1.0f);
                rtaPos->endChangeGesture();
            }
            break;

        default:
            break;
    }
}

void RuvaneEditor::resetAllToDefaults()
{
    // One gesture per parameter, so that a host records each change on its own. The lock
    // flag is not a parameter and stays as it is.
    for (auto* parameter : proc.getParameters())
    {
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
        {
            ranged->beginChangeGesture();
            ranged->setValueNotifyingHost (ranged->getDefaultValue());
            ranged->endChangeGesture();
        }
    }
}

void RuvaneEditor::setAboutVisible (bool show)
{
    aboutVisible = show;
    blocker.setVisible (show);
    closeButton.setVisible (show);

    if (show)
    {
        blocker.toFront (false);
        closeButton.toFront (false);
    }

    repaint();
}
