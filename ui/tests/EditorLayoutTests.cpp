// The editor as constructed: which controls exist in each edition, where they sit, and how
// they are set up (texts, colours, flags, tooltips).

#include "ui/tests/EditorTestSupport.h"

#include <optional>

#include "ui/Palette.h"
#include "ui/QuillmarenLookAndFeel.h"

using qmtest::EditorFixtureBase;

namespace
{
struct KnobExpectation
{
    const char* id;
    const char* caption;
};

const std::vector<KnobExpectation> fohKnobs {
    { "inTrim", "Input Trim" },     { "grab", "Peak Control" },    { "peakResp", "Peak Response" },
    { "ride", "Level Control" },    { "levelResp", "Level Response" }, { "style", "Grit" },
    { "collapse", "Collapse" },     { "expDepth", "Bleed Guard" }, { "maxSquash", "Max Squash" },
    { "lfCorner", "Window Start" }, { "hfCorner", "Window End" },  { "bands", "Resolution" },
    { "output", "Output" },         { "mix", "Mix" },
};

const std::vector<KnobExpectation> monitorKnobs {
    { "inTrim", "Input Trim" },     { "grab", "Peak Control" },    { "peakResp", "Peak Response" },
    { "ride", "Level Control" },    { "levelResp", "Level Response" },
    { "expDepth", "Bleed Guard" },  { "maxSquash", "Max Squash" },
    { "lfCorner", "Window Start" }, { "hfCorner", "Window End" },  { "bands", "Resolution" },
    { "output", "Output" },         { "mix", "Mix" },
};

const juce::String rtaTip = juce::String::fromUTF8 (
    "Sets where the optional RTA reference mic sidechain is placed, if you're using one. Not required "
    "\xe2\x80\x94 Quillmaren runs fine with no RTA mic connected at all; connecting one only sharpens "
    "bleed/feedback decisions.");
} // namespace

class EditorConstruction : public EditorFixtureBase
{
};

TEST_F (EditorConstruction, FixedSizeWindowWithAnalyserAcrossTheTop)
{
    auto& e = openEditor();
    EXPECT_EQ (e.getWidth(), 860);
    EXPECT_EQ (e.getHeight(), 640);
    EXPECT_FALSE (e.isResizable());
    EXPECT_EQ (e.spectrum.getBounds(), juce::Rectangle<int> (0, 29, 860, 299));
    EXPECT_EQ (e.spectrum.getParentComponent(), &e);
    EXPECT_TRUE (e.spectrum.isVisible());
    EXPECT_EQ (&e.getLookAndFeel(), &e.editorLookAndFeel);
    EXPECT_EQ (&e.proc, processor.get());
}

TEST_F (EditorConstruction, KnobsInTableOrderWithCaptionsValueBoxesAndGrid)
{
    auto& e = openEditor();
    const auto& expected = isMonitor() ? monitorKnobs : fohKnobs;
    const int cols = isMonitor() ? 6 : 7;
    const int pitch = isMonitor() ? 140 : 120;
    const int knobX0 = isMonitor() ? 43 : 33;

    ASSERT_EQ (e.knobs.size(), expected.size());
    ASSERT_EQ (e.knobLabels.size(), expected.size());
    ASSERT_EQ (e.knobAttachments.size(), expected.size());

    for (size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE (expected[i].id);
        auto& knob = *e.knobs[i];
        const auto& label = *e.knobLabels[i];
        const int col = (int) i % cols;
        const int row = (int) i / cols;

        EXPECT_EQ (knob.getComponentID(), expected[i].id);
        EXPECT_EQ (knob.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        EXPECT_EQ (knob.getTextBoxPosition(), juce::Slider::TextBoxBelow);
        EXPECT_TRUE (knob.isTextBoxEditable());
        EXPECT_EQ (knob.getTextBoxWidth(), 70);
        EXPECT_EQ (knob.getTextBoxHeight(), 16);
        EXPECT_EQ (knob.getBounds(), juce::Rectangle<int> (knobX0 + pitch * col, 372 + 130 * row, 70, 78));
        EXPECT_TRUE (knob.isVisible());

        EXPECT_EQ (label.getText(), expected[i].caption);
        EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (8 + pitch * col, 334 + 130 * row, pitch, 32));
        EXPECT_EQ (label.getJustificationType(), juce::Justification (juce::Justification::centred));
        EXPECT_EQ (label.getFont().getTypefaceName(), juce::Font::getDefaultMonospacedFontName());
        EXPECT_FLOAT_EQ (label.getFont().getHeight(), 12.0f);
        EXPECT_TRUE (label.getFont().isBold());
        EXPECT_EQ (label.findColour (juce::Label::textColourId), Palette::textBright);
        EXPECT_TRUE (label.isVisible());

        // Bound to its parameter: range and default come from it.
        auto* param = processor->apvts.getParameter (expected[i].id);
        ASSERT_NE (param, nullptr);
        const double defaultValue = param->convertFrom0to1 (param->getDefaultValue());
        EXPECT_DOUBLE_EQ (knob.getMinimum(), param->getNormalisableRange().start);
        EXPECT_DOUBLE_EQ (knob.getMaximum(), param->getNormalisableRange().end);
        EXPECT_NEAR (knob.getValue(), defaultValue, 1e-6);
        EXPECT_TRUE (knob.isDoubleClickReturnEnabled());
        EXPECT_NEAR (knob.getDoubleClickReturnValue(), defaultValue, 1e-6);
        EXPECT_EQ (knob.getTextFromValue (knob.getValue()), param->getCurrentValueAsText());
    }
}

TEST_F (EditorConstruction, BottomRowPerEdition)
{
    auto& e = openEditor();

    if (isMonitor())
    {
        EXPECT_EQ (e.fbGuardToggle.getBounds(), juce::Rectangle<int> (8, 605, 150, 24));
        EXPECT_EQ (e.rtaLabel.getBounds(), juce::Rectangle<int> (174, 605, 56, 24));
        EXPECT_EQ (e.rtaPosBox.getBounds(), juce::Rectangle<int> (236, 605, 120, 24));
        // The Order controls exist as members but are never filled, bound or added.
        EXPECT_EQ (e.orderBox.getNumItems(), 0);
        EXPECT_EQ (e.orderBox.getParentComponent(), nullptr);
        EXPECT_EQ (e.orderLabel.getParentComponent(), nullptr);
        EXPECT_TRUE (e.orderLabel.getText().isEmpty());
        EXPECT_EQ (e.orderAttachment, nullptr);
        EXPECT_EQ (e.rtaPosBox.getSelectedId(), 2); // Monitor World by default
    }
    else
    {
        EXPECT_EQ (e.orderLabel.getBounds(), juce::Rectangle<int> (8, 605, 44, 24));
        EXPECT_EQ (e.orderBox.getBounds(), juce::Rectangle<int> (58, 605, 120, 24));
        EXPECT_EQ (e.fbGuardToggle.getBounds(), juce::Rectangle<int> (194, 605, 150, 24));
        EXPECT_EQ (e.rtaLabel.getBounds(), juce::Rectangle<int> (360, 605, 56, 24));
        EXPECT_EQ (e.rtaPosBox.getBounds(), juce::Rectangle<int> (422, 605, 120, 24));
        ASSERT_EQ (e.orderBox.getNumItems(), 2);
        EXPECT_EQ (e.orderBox.getItemText (0), "Peak > Level");
        EXPECT_EQ (e.orderBox.getItemId (0), 1);
        EXPECT_EQ (e.orderBox.getItemText (1), "Level > Peak");
        EXPECT_EQ (e.orderBox.getItemId (1), 2);
        EXPECT_EQ (e.orderBox.getSelectedId(), 1);
        EXPECT_EQ (e.orderBox.findColour (juce::ComboBox::textColourId), juce::Colours::white);
        EXPECT_EQ (e.orderLabel.getText(), "Order");
        EXPECT_TRUE (e.orderBox.isVisible());
        EXPECT_TRUE (e.orderLabel.isVisible());
        EXPECT_EQ (e.rtaPosBox.getSelectedId(), 1); // FOH by default
    }

    EXPECT_EQ (e.fbGuardToggle.getButtonText(), "Feedback Guard");
    EXPECT_TRUE (e.fbGuardToggle.getToggleState()); // fbSup defaults to on
    EXPECT_TRUE (e.fbGuardToggle.getTooltip().isEmpty());

    ASSERT_EQ (e.rtaPosBox.getNumItems(), 2);
    EXPECT_EQ (e.rtaPosBox.getItemText (0), "FOH");
    EXPECT_EQ (e.rtaPosBox.getItemText (1), "Monitor World");
    EXPECT_EQ (e.rtaPosBox.findColour (juce::ComboBox::textColourId), juce::Colours::white);
    EXPECT_EQ (e.rtaLabel.getText(), "RTA Mic");
    EXPECT_EQ (e.rtaPosBox.getTooltip(), rtaTip);
    EXPECT_EQ (e.rtaLabel.getTooltip(), rtaTip);

    for (auto* label : { &e.rtaLabel, &e.orderLabel })
    {
        if (label->getParentComponent() == nullptr)
            continue;
        EXPECT_EQ (label->getFont().getTypefaceName(), juce::Font::getDefaultMonospacedFontName());
        EXPECT_FLOAT_EQ (label->getFont().getHeight(), 13.0f);
        EXPECT_TRUE (label->getFont().isBold());
        EXPECT_EQ (label->findColour (juce::Label::textColourId), Palette::textBright);
        EXPECT_EQ (label->getJustificationType(), juce::Justification (juce::Justification::centredLeft));
    }
}

TEST_F (EditorConstruction, ButtonsTextsColoursFlagsAndTooltips)
{
    auto& e = openEditor();
    const auto white = juce::Colours::white;

    struct Row
    {
        const char* name;
        juce::TextButton* button;
        juce::String text;
        bool toggles;
        juce::Colour colour, textOff;
        std::optional<juce::Colour> onColour, textOn;
        bool small, outline;
        juce::String tooltip;
    };

    const Row rows[] = {
        { "bypass", &e.bypassButton, "Bypass", true, Palette::button, white, Palette::red, white, false, false, {} },
        { "null", &e.nullButton, "Null", true, Palette::button, white, Palette::teal, Palette::tealDark, false, false, {} },
        { "lock", &e.lockButton, "Lock", true, Palette::button, white, Palette::amber, Palette::background, false, false,
          "Locks Null and Bypass against mid-show mis-clicks" },
        { "gear", &e.settingsButton, juce::String::charToString ((juce::juce_wchar) 0x2699), false, Palette::button,
          Palette::text, {}, {}, true, false, {} },
        { "update", &e.updateButton, "Update Available", false, Palette::accent.withAlpha (0.12f), Palette::text, {}, {},
          true, true, "A new version of Quillmaren is available. Click to visit " + juce::String (quillmaren::makerWebsite) + "." },
        { "close", &e.closeButton, "Close", false, Palette::button, white, {}, {}, true, false, {} },
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.name);
        auto& b = *r.button;
        EXPECT_EQ (b.getButtonText(), r.text);
        EXPECT_EQ (b.getClickingTogglesState(), r.toggles);
        EXPECT_EQ (b.findColour (juce::TextButton::buttonColourId), r.colour);
        EXPECT_EQ (b.findColour (juce::TextButton::textColourOffId), r.textOff);
        if (r.onColour)
        {
            EXPECT_EQ (b.findColour (juce::TextButton::buttonOnColourId), *r.onColour);
            EXPECT_EQ (b.findColour (juce::TextButton::textColourOnId), *r.textOn);
        }
        else
        {
            // Left to the look-and-feel.
            EXPECT_FALSE (b.isColourSpecified (juce::TextButton::buttonOnColourId));
            EXPECT_FALSE (b.isColourSpecified (juce::TextButton::textColourOnId));
        }
        EXPECT_EQ (b.getProperties().contains (qmprops::qmSmall), r.small);
        EXPECT_EQ (b.getProperties().contains (qmprops::qmOutline), r.outline);
        EXPECT_EQ (b.getTooltip(), r.tooltip);
        EXPECT_EQ (b.getParentComponent(), &e);
    }

    EXPECT_EQ (e.updateButton.findColour (juce::TextButton::buttonColourId).getARGB(), 0x1fff5c33u);
}

TEST_F (EditorConstruction, TopBarWithTheUpdateButtonHidden)
{
    auto& e = openEditor();

    EXPECT_EQ (e.nullButton.getBounds(), juce::Rectangle<int> (786, 3, 64, 22));
    EXPECT_EQ (e.bypassButton.getBounds(), juce::Rectangle<int> (710, 3, 72, 22));
    EXPECT_EQ (e.lockButton.getBounds(), juce::Rectangle<int> (646, 3, 60, 22));
    EXPECT_EQ (e.settingsButton.getBounds(), juce::Rectangle<int> (616, 3, 22, 22));
    EXPECT_EQ (e.updateButton.getBounds(), juce::Rectangle<int> (498, 4, 110, 20));

    EXPECT_FALSE (e.updateButton.isVisible());
    for (auto* b : { &e.nullButton, &e.bypassButton, &e.lockButton, &e.settingsButton })
        EXPECT_TRUE (b->isVisible());
}

TEST_F (EditorConstruction, TopBarWithTheUpdateButtonShownFromTheStoredVersion)
{
    qmtest::writeSetting (settingsKeys::latestKnownVersion, "1.0.1");
    auto& e = openEditor();

    EXPECT_TRUE (e.updateButton.isVisible());
    // Directly left of the gear, 8 px apart; nothing else moved.
    EXPECT_EQ (e.updateButton.getBounds(), juce::Rectangle<int> (498, 4, 110, 20));
    EXPECT_EQ (e.settingsButton.getX() - e.updateButton.getRight(), 8);
    EXPECT_EQ (e.nullButton.getBounds(), juce::Rectangle<int> (786, 3, 64, 22));
    EXPECT_EQ (e.bypassButton.getBounds(), juce::Rectangle<int> (710, 3, 72, 22));
    EXPECT_EQ (e.lockButton.getBounds(), juce::Rectangle<int> (646, 3, 60, 22));
    EXPECT_EQ (e.settingsButton.getBounds(), juce::Rectangle<int> (616, 3, 22, 22));
}

TEST_F (EditorConstruction, StoredVersionThatIsNotNewerLeavesTheButtonHidden)
{
    for (const char* stored : { "1.0.0", "0.9", "", "garbage" })
    {
        SCOPED_TRACE (stored);
        qmtest::writeSetting (settingsKeys::latestKnownVersion, stored);
        EXPECT_FALSE (openEditor().updateButton.isVisible());
    }
}

TEST_F (EditorConstruction, HiddenTopBarButtonTakesNoRoom)
{
    auto& e = openEditor();
    e.nullButton.setVisible (false);
    e.resized();

    EXPECT_EQ (e.nullButton.getBounds(), juce::Rectangle<int> (786, 3, 64, 22)); // keeps its bounds
    EXPECT_EQ (e.bypassButton.getRight(), 850);
    EXPECT_EQ (e.lockButton.getRight(), 850 - 76);
    EXPECT_EQ (e.settingsButton.getRight(), 850 - 76 - 68);
}

TEST_F (EditorConstruction, AboutPanelBoxAndCloseButtonStartHidden)
{
    auto& e = openEditor();

    EXPECT_FALSE (e.aboutVisible);
    EXPECT_EQ (e.aboutBounds, juce::Rectangle<int> (290, 236, 280, 168));
    EXPECT_EQ (e.closeButton.getBounds(), juce::Rectangle<int> (310, 358, 240, 26));
    EXPECT_TRUE (e.aboutBounds.contains (e.closeButton.getBounds()));
    EXPECT_EQ (e.blocker.getBounds(), juce::Rectangle<int> (0, 0, 860, 640));
    EXPECT_FALSE (e.closeButton.isVisible());
    EXPECT_FALSE (e.blocker.isVisible());
    EXPECT_EQ (e.closeButton.getParentComponent(), &e);
    EXPECT_EQ (e.blocker.getParentComponent(), &e);
    // The blocker catches clicks on itself only.
    bool self = false, children = true;
    e.blocker.getInterceptsMouseClicks (self, children);
    EXPECT_TRUE (self);
    EXPECT_FALSE (children);
}

TEST_F (EditorConstruction, CheckForUpdatesFollowsTheSettingsFile)
{
    EXPECT_TRUE (openEditor().checkForUpdates); // no file: on

    qmtest::writeSetting (settingsKeys::checkForUpdates, false);
    EXPECT_FALSE (openEditor().checkForUpdates);

    qmtest::writeSetting (settingsKeys::checkForUpdates, true);
    EXPECT_TRUE (openEditor().checkForUpdates);
}

TEST_F (EditorConstruction, ProcessorCreatesThisEditor)
{
    processor = std::make_unique<RuvaneProcessor>();
    EXPECT_TRUE (processor->hasEditor());

    std::unique_ptr<juce::AudioProcessorEditor> created (processor->createEditorIfNeeded());
    ASSERT_NE (dynamic_cast<RuvaneEditor*> (created.get()), nullptr);
    // One editor per processor at a time.
    EXPECT_EQ (processor->getActiveEditor(), created.get());
    EXPECT_EQ (processor->createEditorIfNeeded(), created.get());
    created.reset();
    EXPECT_EQ (processor->getActiveEditor(), nullptr);
}
