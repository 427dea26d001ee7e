// The editor as constructed: which controls exist in each edition, where they sit, and how
// they are set up (texts, colours, flags, tooltips).

#include "ui/tests/EditorTestSupport.h"

#include <optional>

#include "ui/Palette.h"
#include "ui/QuillmarenLookAndFeel.h"

using qmtest::EditorFixtureBase;

namespace
{
// One expected knob: `id` is both the slider's component ID and the parameter ID looked up in
// `apvts`, and `caption` is the text of the label above it.
struct KnobExpectation
{
    const char* id;
    const char* caption;
};

// The FOH edition has 14 knobs in creation order. Entry i sits at column i % 7 and row i / 7, so
// it forms two rows of seven; for example "maxSquash", at i = 8, lands at column 1, row 1.
const std::vector<KnobExpectation> fohKnobs {
    { "inTrim", "Input Trim" },     { "grab", "Peak Control" },    { "peakResp", "Peak Response" },
    { "ride", "Level Control" },    { "levelResp", "Level Response" }, { "style", "Grit" },
    { "collapse", "Collapse" },     { "expDepth", "Bleed Guard" }, { "maxSquash", "Max Squash" },
    { "lfCorner", "Window Start" }, { "hfCorner", "Window End" },  { "bands", "Resolution" },
    { "output", "Output" },         { "mix", "Mix" },
};

// The Monitor edition's list is the FOH list without "style" and "collapse": 12 knobs laid out six
// per row, so again two full rows.
const std::vector<KnobExpectation> monitorKnobs {
    { "inTrim", "Input Trim" },     { "grab", "Peak Control" },    { "peakResp", "Peak Response" },
    { "ride", "Level Control" },    { "levelResp", "Level Response" },
    { "expDepth", "Bleed Guard" },  { "maxSquash", "Max Squash" },
    { "lfCorner", "Window Start" }, { "hfCorner", "Window End" },  { "bands", "Resolution" },
    { "output", "Output" },         { "mix", "Mix" },
};

// The literal holds raw UTF-8 escape bytes, so it is decoded with `fromUTF8`. Both the RTA
// position box and its label must carry exactly this text as their tooltip.
const juce::String rtaTip = juce::String::fromUTF8 (
    "Sets where the optional RTA reference mic sidechain is placed, if you're using one. Not required "
    "\xe2\x80\x94 Quillmaren runs fine with no RTA mic connected at all; connecting one only sharpens "
    "bleed/feedback decisions.");
} // namespace

// The tests use `openEditor`, `isMonitor` and `processor` from the base fixture, and each test
// opens its own editor.
class EditorConstruction : public EditorFixtureBase
{
};

TEST_F (EditorConstruction, FixedSizeWindowWithAnalyserAcrossTheTop)
{
    auto& e = openEditor();
    EXPECT_EQ (e.getWidth(), 860);
    EXPECT_EQ (e.getHeight(), 640);
    EXPECT_FALSE (e.isResizable());
    // The analyser starts at y 29 and is 299 px tall, so it ends just before y 328. The rows 0 to
    // 28 above it are left for the top bar.
    EXPECT_EQ (EditorAccess::spectrum (e).getBounds(), juce::Rectangle<int> (0, 29, 860, 299));
    EXPECT_EQ (EditorAccess::spectrum (e).getParentComponent(), &e);
    EXPECT_TRUE (EditorAccess::spectrum (e).isVisible());
    // The editor installs a look-and-feel instance it owns, not a shared default.
    EXPECT_EQ (&e.getLookAndFeel(), &EditorAccess::editorLookAndFeel (e));
    EXPECT_EQ (&EditorAccess::proc (e), processor.get());
}

// Each knob is checked for its position in the grid, its slider setup, its caption label, and its
// binding to the parameter of the same ID.
TEST_F (EditorConstruction, KnobsInTableOrderWithCaptionsValueBoxesAndGrid)
{
    auto& e = openEditor();
    const auto& expected = isMonitor() ? monitorKnobs : fohKnobs;
    // Knobs are 70 px wide and centred in a column `pitch` wide that starts at x 8. That gives
    // knobX0 = 8 + (120 - 70) / 2 = 33 for FOH and 8 + (140 - 70) / 2 = 43 for Monitor. Both
    // editions end at 8 + 840 = 848.
    const int cols = isMonitor() ? 6 : 7;
    const int pitch = isMonitor() ? 140 : 120;
    const int knobX0 = isMonitor() ? 43 : 33;

    // These are fatal checks so that the loop below can index all three vectors by the same i
    // without running past the end.
    ASSERT_EQ (EditorAccess::knobs (e).size(), expected.size());
    ASSERT_EQ (EditorAccess::knobLabels (e).size(), expected.size());
    ASSERT_EQ (EditorAccess::knobAttachments (e).size(), expected.size());

    for (size_t i = 0; i < expected.size(); ++i)
    {
        // The trace tags every failure inside the loop with the knob's ID.
        SCOPED_TRACE (expected[i].id);
        auto& knob = *EditorAccess::knobs (e)[i];
        const auto& label = *EditorAccess::knobLabels (e)[i];
        const int col = (int) i % cols;
        const int row = (int) i / cols;

        EXPECT_EQ (knob.getComponentID(), expected[i].id);
        EXPECT_EQ (knob.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        EXPECT_EQ (knob.getTextBoxPosition(), juce::Slider::TextBoxBelow);
        EXPECT_TRUE (knob.isTextBoxEditable());
        EXPECT_EQ (knob.getTextBoxWidth(), 70);
        EXPECT_EQ (knob.getTextBoxHeight(), 16);
        // Row r starts at y 372 + 130 r. For FOH "maxSquash" (column 1, row 1) that is (153, 502,
        // 70, 78).
        EXPECT_EQ (knob.getBounds(), juce::Rectangle<int> (knobX0 + pitch * col, 372 + 130 * row, 70, 78));
        EXPECT_TRUE (knob.isVisible());

        EXPECT_EQ (label.getText(), expected[i].caption);
        // The caption spans the whole column width and sits 6 px above its knob: 334 + 32 = 366,
        // and the knob starts at 372.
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
        // `getDefaultValue` is normalised to 0..1, while the slider works in the parameter's real
        // units, so the default is converted before comparing.
        const double defaultValue = param->convertFrom0to1 (param->getDefaultValue());
        EXPECT_DOUBLE_EQ (knob.getMinimum(), param->getNormalisableRange().start);
        EXPECT_DOUBLE_EQ (knob.getMaximum(), param->getNormalisableRange().end);
        // The processor is fresh, so every knob must still show its parameter's default.
        EXPECT_NEAR (knob.getValue(), defaultValue, 1e-6);
        EXPECT_TRUE (knob.isDoubleClickReturnEnabled());
        EXPECT_NEAR (knob.getDoubleClickReturnValue(), defaultValue, 1e-6);
        // The value box text must match the parameter's own text, which shows the slider formats
        // through the parameter.
        EXPECT_EQ (knob.getTextFromValue (knob.getValue()), param->getCurrentValueAsText());
    }
}

// Both editions share y 605 and a height of 24. Only the x positions shift, depending on whether
// the Order controls are present.
TEST_F (EditorConstruction, BottomRowPerEdition)
{
    auto& e = openEditor();

    if (isMonitor())
    {
        // Without Order, the toggle starts at x 8. The label follows after a 16 px gap (158 to
        // 174) and the box after 6 px (230 to 236).
        EXPECT_EQ (EditorAccess::fbGuardToggle (e).getBounds(), juce::Rectangle<int> (8, 605, 150, 24));
        EXPECT_EQ (EditorAccess::rtaLabel (e).getBounds(), juce::Rectangle<int> (174, 605, 56, 24));
        EXPECT_EQ (EditorAccess::rtaPosBox (e).getBounds(), juce::Rectangle<int> (236, 605, 120, 24));
        // The Order controls exist as members but are never filled, bound or added.
        EXPECT_EQ (EditorAccess::orderBox (e).getNumItems(), 0);
        EXPECT_EQ (EditorAccess::orderBox (e).getParentComponent(), nullptr);
        EXPECT_EQ (EditorAccess::orderLabel (e).getParentComponent(), nullptr);
        EXPECT_TRUE (EditorAccess::orderLabel (e).getText().isEmpty());
        EXPECT_EQ (EditorAccess::orderAttachment (e), nullptr);
        EXPECT_EQ (EditorAccess::rtaPosBox (e).getSelectedId(), 2); // Monitor World by default
    }
    else
    {
        // FOH puts Order first: the label runs 8 to 52, the box 58 to 178, then a 16 px gap to the
        // toggle at 194. Everything after it moves 186 px right of the Monitor layout (44 + 6 +
        // 120 + 16).
        EXPECT_EQ (EditorAccess::orderLabel (e).getBounds(), juce::Rectangle<int> (8, 605, 44, 24));
        EXPECT_EQ (EditorAccess::orderBox (e).getBounds(), juce::Rectangle<int> (58, 605, 120, 24));
        EXPECT_EQ (EditorAccess::fbGuardToggle (e).getBounds(), juce::Rectangle<int> (194, 605, 150, 24));
        EXPECT_EQ (EditorAccess::rtaLabel (e).getBounds(), juce::Rectangle<int> (360, 605, 56, 24));
        EXPECT_EQ (EditorAccess::rtaPosBox (e).getBounds(), juce::Rectangle<int> (422, 605, 120, 24));
        // The Order box has exactly two items with IDs 1 and 2, and ID 1 is selected in a fresh
        // instance.
        ASSERT_EQ (EditorAccess::orderBox (e).getNumItems(), 2);
        EXPECT_EQ (EditorAccess::orderBox (e).getItemText (0), "Peak > Level");
        EXPECT_EQ (EditorAccess::orderBox (e).getItemId (0), 1);
        EXPECT_EQ (EditorAccess::orderBox (e).getItemText (1), "Level > Peak");
        EXPECT_EQ (EditorAccess::orderBox (e).getItemId (1), 2);
        EXPECT_EQ (EditorAccess::orderBox (e).getSelectedId(), 1);
        EXPECT_EQ (EditorAccess::orderBox (e).findColour (juce::ComboBox::textColourId), juce::Colours::white);
        EXPECT_EQ (EditorAccess::orderLabel (e).getText(), "Order");
        EXPECT_TRUE (EditorAccess::orderBox (e).isVisible());
        EXPECT_TRUE (EditorAccess::orderLabel (e).isVisible());
        EXPECT_EQ (EditorAccess::rtaPosBox (e).getSelectedId(), 1); // FOH by default
    }

    // These checks hold in both editions.
    EXPECT_EQ (EditorAccess::fbGuardToggle (e).getButtonText(), "Feedback Guard");
    EXPECT_TRUE (EditorAccess::fbGuardToggle (e).getToggleState()); // fbSup defaults to on
    EXPECT_TRUE (EditorAccess::fbGuardToggle (e).getTooltip().isEmpty());

    // The item order is fixed; this is a fatal check so the `getItemText` calls below stay in
    // range.
    ASSERT_EQ (EditorAccess::rtaPosBox (e).getNumItems(), 2);
    EXPECT_EQ (EditorAccess::rtaPosBox (e).getItemText (0), "FOH");
    EXPECT_EQ (EditorAccess::rtaPosBox (e).getItemText (1), "Monitor World");
    EXPECT_EQ (EditorAccess::rtaPosBox (e).findColour (juce::ComboBox::textColourId), juce::Colours::white);
    EXPECT_EQ (EditorAccess::rtaLabel (e).getText(), "RTA Mic");
    EXPECT_EQ (EditorAccess::rtaPosBox (e).getTooltip(), rtaTip);
    EXPECT_EQ (EditorAccess::rtaLabel (e).getTooltip(), rtaTip);

    // An unparented label is skipped. In Monitor that is the Order label, so only the RTA label is
    // checked there. The bottom-row labels use 13 pt, one point larger than the knob captions.
    for (auto* label : { &EditorAccess::rtaLabel (e), &EditorAccess::orderLabel (e) })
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

// All six text buttons are checked against one table for their text, toggle behaviour, colours,
// style flags, tooltip and parent.
TEST_F (EditorConstruction, ButtonsTextsColoursFlagsAndTooltips)
{
    auto& e = openEditor();
    const auto white = juce::Colours::white;

    // An empty `onColour`/`textOn` means the editor must not set that colour. `small` and
    // `outline` mean the named property is present on the button.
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

    // Each row either sets both `onColour` and `textOn` or sets neither. The loop relies on this
    // when it dereferences `textOn` inside the `onColour` branch.
    const Row rows[] = {
        { "bypass", &EditorAccess::bypassButton (e), "Bypass", true, Palette::button, white, Palette::red, white, false, false, {} },
        { "null", &EditorAccess::nullButton (e), "Null", true, Palette::button, white, Palette::teal, Palette::tealDark, false, false, {} },
        { "lock", &EditorAccess::lockButton (e), "Lock", true, Palette::button, white, Palette::amber, Palette::background, false, false,
          "Locks Null and Bypass against mid-show mis-clicks" },
        { "gear", &EditorAccess::settingsButton (e), juce::String::charToString ((juce::juce_wchar) 0x2699), false, Palette::button,
          Palette::text, {}, {}, true, false, {} },
        { "update", &EditorAccess::updateButton (e), "Update Available", false, Palette::accent.withAlpha (0.12f), Palette::text, {}, {},
          true, true, "A new version of Quillmaren is available. Click to visit " + juce::String (quillmaren::makerWebsite) + "." },
        { "close", &EditorAccess::closeButton (e), "Close", false, Palette::button, white, {}, {}, true, false, {} },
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
        // Only the presence of these properties is checked, not their values.
        EXPECT_EQ (b.getProperties().contains (qmprops::qmSmall), r.small);
        EXPECT_EQ (b.getProperties().contains (qmprops::qmOutline), r.outline);
        EXPECT_EQ (b.getTooltip(), r.tooltip);
        // Every button, including Close from the About panel, is a direct child of the editor.
        EXPECT_EQ (b.getParentComponent(), &e);
    }

    // The exact ARGB integer pins the translucent update fill, so any change in how its alpha is
    // set or rounded shows up here.
    EXPECT_EQ (EditorAccess::updateButton (e).findColour (juce::TextButton::buttonColourId).getARGB(), 0x1fff5c33u);
}

// The top bar is laid out right to left from x 850. Null takes 786 to 850, then a 4 px gap to
// Bypass (710 to 782), 4 px to Lock (646 to 706), and 8 px to the settings button (616 to 638).
// The update button gets bounds even while hidden.
TEST_F (EditorConstruction, TopBarWithTheUpdateButtonHidden)
{
    auto& e = openEditor();

    EXPECT_EQ (EditorAccess::nullButton (e).getBounds(), juce::Rectangle<int> (786, 3, 64, 22));
    EXPECT_EQ (EditorAccess::bypassButton (e).getBounds(), juce::Rectangle<int> (710, 3, 72, 22));
    EXPECT_EQ (EditorAccess::lockButton (e).getBounds(), juce::Rectangle<int> (646, 3, 60, 22));
    EXPECT_EQ (EditorAccess::settingsButton (e).getBounds(), juce::Rectangle<int> (616, 3, 22, 22));
    // At 20 px tall and y 4, it is centred 1 px inside the 22 px buttons at y 3.
    EXPECT_EQ (EditorAccess::updateButton (e).getBounds(), juce::Rectangle<int> (498, 4, 110, 20));

    EXPECT_FALSE (EditorAccess::updateButton (e).isVisible());
    for (auto* b : { &EditorAccess::nullButton (e), &EditorAccess::bypassButton (e), &EditorAccess::lockButton (e), &EditorAccess::settingsButton (e) })
        EXPECT_TRUE (b->isVisible());
}

TEST_F (EditorConstruction, TopBarWithTheUpdateButtonShownFromTheStoredVersion)
{
    // The setting is written before the editor is opened, so the stored version is already there
    // when the editor is built.
    qmtest::writeSetting (settingsKeys::latestKnownVersion, "1.0.1");
    auto& e = openEditor();

    EXPECT_TRUE (EditorAccess::updateButton (e).isVisible());
    // Directly left of the gear, 8 px apart; nothing else moved.
    EXPECT_EQ (EditorAccess::updateButton (e).getBounds(), juce::Rectangle<int> (498, 4, 110, 20));
    EXPECT_EQ (EditorAccess::settingsButton (e).getX() - EditorAccess::updateButton (e).getRight(), 8);
    EXPECT_EQ (EditorAccess::nullButton (e).getBounds(), juce::Rectangle<int> (786, 3, 64, 22));
    EXPECT_EQ (EditorAccess::bypassButton (e).getBounds(), juce::Rectangle<int> (710, 3, 72, 22));
    EXPECT_EQ (EditorAccess::lockButton (e).getBounds(), juce::Rectangle<int> (646, 3, 60, 22));
    EXPECT_EQ (EditorAccess::settingsButton (e).getBounds(), juce::Rectangle<int> (616, 3, 22, 22));
}

TEST_F (EditorConstruction, StoredVersionThatIsNotNewerLeavesTheButtonHidden)
{
    // Each value opens a new editor after writing the setting. An older value, an equal value, an
    // empty value and an unparsable value must all leave the button hidden.
    for (const char* stored : { "1.0.0", "0.9", "", "garbage" })
    {
        SCOPED_TRACE (stored);
        qmtest::writeSetting (settingsKeys::latestKnownVersion, stored);
        EXPECT_FALSE (EditorAccess::updateButton (openEditor()).isVisible());
    }
}

// Calling `resized` directly reruns the layout after hiding Null, without changing the window
// size.
TEST_F (EditorConstruction, HiddenTopBarButtonTakesNoRoom)
{
    auto& e = openEditor();
    EditorAccess::nullButton (e).setVisible (false);
    e.resized();

    EXPECT_EQ (EditorAccess::nullButton (e).getBounds(), juce::Rectangle<int> (786, 3, 64, 22)); // keeps its bounds
    // Without Null, Bypass moves to the right edge. Lock ends at 850 - 76 = 774 (Bypass width 72
    // plus a 4 px gap). The settings button ends at 774 - 68 = 706 (Lock width 60 plus an 8 px
    // gap).
    EXPECT_EQ (EditorAccess::bypassButton (e).getRight(), 850);
    EXPECT_EQ (EditorAccess::lockButton (e).getRight(), 850 - 76);
    EXPECT_EQ (EditorAccess::settingsButton (e).getRight(), 850 - 76 - 68);
}

TEST_F (EditorConstruction, AboutPanelBoxAndCloseButtonStartHidden)
{
    auto& e = openEditor();

    EXPECT_FALSE (EditorAccess::aboutVisible (e));
    // The box is 280 by 168 and centred: (860 - 280) / 2 = 290 and (640 - 168) / 2 = 236.
    EXPECT_EQ (EditorAccess::aboutBounds (e), juce::Rectangle<int> (290, 236, 280, 168));
    // Close is inset 20 px from the box's left, right and bottom edges: 290 + 20 = 310, 570 - 20 =
    // 550, and 404 - 20 = 384.
    EXPECT_EQ (EditorAccess::closeButton (e).getBounds(), juce::Rectangle<int> (310, 358, 240, 26));
    EXPECT_TRUE (EditorAccess::aboutBounds (e).contains (EditorAccess::closeButton (e).getBounds()));
    // The blocker covers the whole window, so while it is shown no control beneath it can be
    // clicked.
    EXPECT_EQ (EditorAccess::blocker (e).getBounds(), juce::Rectangle<int> (0, 0, 860, 640));
    EXPECT_FALSE (EditorAccess::closeButton (e).isVisible());
    EXPECT_FALSE (EditorAccess::blocker (e).isVisible());
    EXPECT_EQ (EditorAccess::closeButton (e).getParentComponent(), &e);
    EXPECT_EQ (EditorAccess::blocker (e).getParentComponent(), &e);
    // The blocker catches clicks on itself only.
    bool self = false, children = true;
    // The call reports through its reference arguments. The flags start opposite to the expected
    // results, so a call that wrote nothing would fail.
    EditorAccess::blocker (e).getInterceptsMouseClicks (self, children);
    EXPECT_TRUE (self);
    EXPECT_FALSE (children);
}

// Each step writes the setting and then builds a new editor, so these checks show the flag is read
// when the editor is built.
TEST_F (EditorConstruction, CheckForUpdatesFollowsTheSettingsFile)
{
    EXPECT_TRUE (EditorAccess::checkForUpdates (openEditor())); // no file: on

    qmtest::writeSetting (settingsKeys::checkForUpdates, false);
    EXPECT_FALSE (EditorAccess::checkForUpdates (openEditor()));

    qmtest::writeSetting (settingsKeys::checkForUpdates, true);
    EXPECT_TRUE (EditorAccess::checkForUpdates (openEditor()));
}

TEST_F (EditorConstruction, ProcessorCreatesThisEditor)
{
    // A fresh processor replaces the fixture's, so it has no editor open yet.
    processor = std::make_unique<RuvaneProcessor>();
    EXPECT_TRUE (processor->hasEditor());

    // The `unique_ptr` owns the created editor; resetting it destroys the editor.
    std::unique_ptr<juce::AudioProcessorEditor> created (processor->createEditorIfNeeded());
    ASSERT_NE (dynamic_cast<RuvaneEditor*> (created.get()), nullptr);
    // One editor per processor at a time.
    EXPECT_EQ (processor->getActiveEditor(), created.get());
    // A second request returns the editor that is already active instead of making another.
    EXPECT_EQ (processor->createEditorIfNeeded(), created.get());
    created.reset();
    EXPECT_EQ (processor->getActiveEditor(), nullptr);
}
