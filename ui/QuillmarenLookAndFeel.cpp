#include "ui/QuillmarenLookAndFeel.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"

#include <algorithm>
#include <cmath>

namespace
{
// The knob always sweeps the same 270 degrees, whatever angles the slider was given, so that
// every knob of the window reads alike.
constexpr float knobStartAngle = -2.3561945f; // -3pi/4, lower left
constexpr float knobSweep = 4.712389f;        //  3pi/2

juce::Font monoBold (float height) { return qmfont::monospaced (height, juce::Font::bold); }
} // namespace

QuillmarenLookAndFeel::QuillmarenLookAndFeel()
{
    setColour (juce::Slider::textBoxTextColourId, juce::Colours::white);
    setColour (juce::Slider::textBoxBackgroundColourId, Palette::field);
    setColour (juce::Slider::textBoxOutlineColourId, Palette::fieldOutline);
    // Handed on by the base's createSliderTextBox to the value editor as its selection colour.
    setColour (juce::Slider::textBoxHighlightColourId, Palette::accent.withAlpha (0.4f));
    setColour (juce::PopupMenu::backgroundColourId, Palette::popup);
    setColour (juce::PopupMenu::textColourId, Palette::text);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, Palette::track);
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colours::white);
    setColour (juce::TooltipWindow::backgroundColourId, Palette::popup);
    setColour (juce::TooltipWindow::textColourId, Palette::text);
    setColour (juce::TooltipWindow::outlineColourId, Palette::popupOutline);
}

void QuillmarenLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                  const juce::Colour& backgroundColour,
                                                  bool shouldDrawButtonAsHighlighted,
                                                  bool /*shouldDrawButtonAsDown*/)
{
    const auto b = button.getLocalBounds().toFloat();

    // A disabled button gives no hover feedback: it would suggest it can be clicked.
    auto fill = backgroundColour;
    if (shouldDrawButtonAsHighlighted && button.isEnabled())
        fill = fill.brighter (0.08f);

    g.setColour (fill);
    g.fillRoundedRectangle (b, 3.0f);

    if (button.getProperties().contains (qmprops::qmOutline))
    {
        g.setColour (Palette::accent);
        g.drawRoundedRectangle (0.5f, 0.5f,
                                std::max (0.0f, b.getWidth() - 1.0f),
                                std::max (0.0f, b.getHeight() - 1.0f),
                                3.0f, 1.0f);
    }
}

juce::Font QuillmarenLookAndFeel::getTextButtonFont (juce::TextButton& button, int /*buttonHeight*/)
{
    if (button.getProperties().contains (qmprops::qmSmall))
        return qmfont::options (11.0f);

    return monoBold (12.0f);
}

void QuillmarenLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                                              bool shouldDrawButtonAsHighlighted,
                                              bool /*shouldDrawButtonAsDown*/)
{
    const bool on = button.getToggleState();
    const auto b = button.getLocalBounds().toFloat();

    juce::Colour fill = Palette::button;
    if (on)
        fill = Palette::toggleOn;
    else if (shouldDrawButtonAsHighlighted)
        fill = Palette::button.brighter (0.08f);

    g.setColour (fill);
    g.fillRoundedRectangle (b, 3.0f);

    if (on)
    {
        // A shadow along the top inside edge makes the "on" box look pressed in.
        g.setColour (juce::Colours::black.withAlpha (0.45f));
        g.drawLine (3.0f, 1.0f, b.getWidth() - 3.0f, 1.0f, 1.5f);
    }

    g.setColour (juce::Colours::white.withAlpha (0.95f));
    g.setFont (monoBold (12.0f));
    g.drawText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, false);
}

void QuillmarenLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool /*isButtonDown*/,
                                          int /*buttonX*/, int /*buttonY*/, int /*buttonW*/, int /*buttonH*/,
                                          juce::ComboBox& /*box*/)
{
    const auto w = (float) width;
    const auto h = (float) height;

    g.setColour (Palette::field);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 2.0f);

    // Shrunk by half the line width so the whole outline lies inside the box.
    g.setColour (Palette::fieldOutline);
    g.drawRoundedRectangle (0.75f, 0.75f, std::max (0.0f, w - 1.5f), std::max (0.0f, h - 1.5f), 2.0f, 1.5f);

    // The arrow keeps a fixed place relative to the right edge, whatever layout the box uses.
    juce::Path arrow;
    arrow.startNewSubPath (w - 15.5f, h * 0.5f - 2.0f);
    arrow.lineTo (w - 12.0f, h * 0.5f + 2.0f);
    arrow.lineTo (w - 8.5f, h * 0.5f - 2.0f);

    g.setColour (Palette::text);
    g.strokePath (arrow, juce::PathStrokeType (1.5f));
}

juce::Font QuillmarenLookAndFeel::getComboBoxFont (juce::ComboBox& /*box*/)
{
    return monoBold (13.0f);
}

void QuillmarenLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                              float sliderPosProportional, float /*rotaryStartAngle*/,
                                              float /*rotaryEndAngle*/, juce::Slider& /*slider*/)
{
    const auto fx = (float) x;
    const auto fy = (float) y;
    const auto fw = (float) width;
    const auto fh = (float) height;

    const float cx = fx + fw * 0.5f;
    const float cy = fy + fh * 0.5f;
    const float R = std::min (fw, fh) * 0.5f;
    const float lineW = R * 0.21428572f; // 3/14 of the radius
    const float arcR = R - lineW * 0.5f;

    const juce::PathStrokeType arcStroke (lineW, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);

    juce::Path track;
    track.addCentredArc (cx, cy, arcR, arcR, 0.0f, knobStartAngle, -knobStartAngle, true);
    g.setColour (Palette::track);
    g.strokePath (track, arcStroke);

    const float a = sliderPosProportional * knobSweep + knobStartAngle;

    // Below a thousandth the arc would be a sliver thinner than a pixel; leave it out.
    if (sliderPosProportional > 0.001f)
    {
        juce::Path value;
        value.addCentredArc (cx, cy, arcR, arcR, 0.0f, knobStartAngle, a, true);
        g.setColour (Palette::accent);
        g.strokePath (value, arcStroke);
    }

    const float rI = R - lineW;
    g.setColour (Palette::background);
    g.fillEllipse (cx - rI, cy - rI, 2.0f * rI, 2.0f * rI);

    g.setColour (juce::Colours::black.withAlpha (0.35f));
    g.drawEllipse (cx - rI + 0.75f, cy - rI + 0.75f, 2.0f * rI - 1.5f, 2.0f * rI - 1.5f, 1.5f);

    const float r0 = rI + rI * -0.72727275f; // 3/11 of the body radius
    const float s = std::sin (a);
    const float c = std::cos (a);
    g.setColour (Palette::pointer);
    g.drawLine (cx + r0 * s, cy - r0 * c, cx + rI * s, cy - rI * c, 2.0f);
}

juce::Label* QuillmarenLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    auto* label = juce::LookAndFeel_V4::createSliderTextBox (slider);

    label->setFont (monoBold (12.0f));
    label->setJustificationType (juce::Justification::centred);
    label->setColour (juce::Label::textColourId, juce::Colours::white);
    label->setColour (juce::Label::backgroundColourId, Palette::field);
    label->setColour (juce::Label::outlineColourId, Palette::fieldOutline);
    label->setColour (juce::TextEditor::textColourId, juce::Colours::white);
    label->setColour (juce::TextEditor::backgroundColourId, Palette::field);

    return label;
}
