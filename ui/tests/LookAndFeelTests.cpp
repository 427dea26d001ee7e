// Drawing of the knobs, buttons, toggle and combo boxes, checked pixel by pixel in images
// rendered with no display.

#include <gtest/gtest.h>

#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/QuillmarenLookAndFeel.h"
#include "ui/tests/RenderSupport.h"

#include <cmath>

using qmtest::colourNear;
using qmtest::over;

namespace
{
// The knob's sweep in radians: it starts at -135 degrees (clockwise from straight up) and runs 270
// degrees to +135, which is -startAngle. renderKnob passes these as the slider's default start and
// end angles.
constexpr float startAngle = -2.3561945f;
constexpr float sweep = 4.712389f;

// Only a fully transparent pixel counts as clear, so even a faint anti-aliased edge pixel fails
// this test.
bool isClear (juce::Colour c) { return c.getAlpha() == 0; }

// Integer mean of the three channels, with alpha ignored. For example, pure red (255, 0, 0) gives
// 85.
int brightness (juce::Colour c) { return (c.getRed() + c.getGreen() + c.getBlue()) / 3; }

// The angle is measured clockwise from straight up, as the sweep angles are: sine gives the x
// offset and minus cosine the y offset, because y grows downward. For example, centre (70, 56),
// radius 30 and angle 0 give pixel (70, 26). floor picks the pixel that contains the exact point.
juce::Point<int> pixelAt (float cx, float cy, float radius, float angle)
{
    return { (int) std::floor (cx + radius * std::sin (angle)), (int) std::floor (cy - radius * std::cos (angle)) };
}

// The rectangle handed to drawRotarySlider, in pixels of the rendered image.
struct KnobArea
{
    int x, y, w, h;
};

// Square, wide and tall areas: the knob's diameter is always the smaller side, centred.
constexpr KnobArea knobAreas[] = { { 0, 0, 140, 112 }, { 20, 10, 200, 100 }, { 40, 0, 100, 160 } };
// The two ends of the range and its middle.
constexpr float knobPositions[] = { 0.0f, 0.5f, 1.0f };

// Draws on a 260x170 image, which holds every entry of knobAreas; the farthest reach is x 220 and
// y 160. The default slider angles are the standard sweep, and the last knob test passes other
// angles to show they are ignored.
qmtest::Render renderKnob (QuillmarenLookAndFeel& lnf, juce::Slider& slider, KnobArea a, float pos,
                           float sliderStart = startAngle, float sliderEnd = -startAngle)
{
    return qmtest::renderWith (260, 170, [&] (juce::Graphics& g) {
        lnf.drawRotarySlider (g, a.x, a.y, a.w, a.h, pos, sliderStart, sliderEnd, slider);
    });
}
} // namespace

TEST (LookAndFeelKnob, ArcsBodyAndPointerFollowThePosition)
{
    QuillmarenLookAndFeel lnf;
    juce::Slider slider;

    // Each area with each position: nine renders, each traced by size and position on failure.
    for (const auto& area : knobAreas)
        for (const float pos : knobPositions)
        {
            SCOPED_TRACE ("area " + std::to_string (area.w) + "x" + std::to_string (area.h) + " position " + std::to_string (pos));
            const auto r = renderKnob (lnf, slider, area, pos);

            // The geometry the drawing is expected to follow. The centre is the area's centre, R
            // is half the smaller side, the arc stroke is 3/14 of R, the arc is traced at the
            // middle of the stroke (arcR), and the body fills inside it (rI). For 140x112 this
            // gives R 56, lineW 12, arcR 50 and rI 44.
            const float cx = (float) area.x + (float) area.w * 0.5f;
            const float cy = (float) area.y + (float) area.h * 0.5f;
            const float R = (float) std::min (area.w, area.h) * 0.5f;
            const float lineW = R * 3.0f / 14.0f;
            const float arcR = R - lineW * 0.5f;
            const float rI = R - lineW;
            // The value angle. For example, 0.5 * 4.712389 - 2.3561945 gives 0, straight up; 0
            // gives -135 degrees and 1 gives +135.
            const float a = pos * sweep + startAngle;

            // Along the track: accent up to the value angle, track colour after it.
            for (float t = startAngle + 0.06f; t < -startAngle - 0.05f; t += 0.1f)
            {
                // Samples within 0.08 rad of the value angle are skipped, because the border
                // between accent and track is anti-aliased there. The loop bounds likewise keep
                // the samples 0.05 to 0.06 rad away from the flat ends.
                if (std::abs (t - a) < 0.08f)
                    continue;
                const auto p = pixelAt (cx, cy, arcR, t);
                // At position 0 nothing is accent; the threshold of a thousandth is checked in its
                // own test below.
                const auto expected = (t < a && pos > 0.001f) ? Palette::accent : Palette::track;
                EXPECT_TRUE (colourNear (r.at (p.x, p.y), expected)) << "arc angle " << t;
            }

            // Flat (butt) ends exactly at +-135 degrees: a few pixels beyond them nothing is drawn,
            // nor at the bottom of the gap.
            for (const float t : { startAngle - 0.09f, -startAngle + 0.09f, 3.1415927f })
            {
                // The two samples lie 0.09 rad past each end of the sweep, and the third lies at
                // pi, straight down in the middle of the gap.
                const auto p = pixelAt (cx, cy, arcR, t);
                EXPECT_TRUE (isClear (r.at (p.x, p.y))) << "beyond the sweep at " << t;
            }

            // The knob is R wide whatever the area's shape: clear just outside, arc just inside.
            for (const float t : { -1.5707964f, 1.5707964f, 0.0f })
            {
                // The three angles are left, right and top. On the 200x100 and 100x160 areas this
                // shows the knob stays circular and does not stretch to the longer side.
                const auto outside = pixelAt (cx, cy, R + 1.5f, t);
                EXPECT_TRUE (isClear (r.at (outside.x, outside.y))) << "outside the knob at " << t;
                const auto inside = pixelAt (cx, cy, R - 1.5f, t);
                EXPECT_FALSE (isClear (r.at (inside.x, inside.y))) << "inside the ring at " << t;
            }

            // Pointer from 3/11 of the body radius to its edge along the value angle.
            const auto tip = pixelAt (cx, cy, rI * 0.8f, a);
            // The pointer is sampled at 0.8 and at 0.35 of the body radius; both lie inside the
            // stated span from 3/11 (about 0.27) to the edge.
            EXPECT_GT (brightness (r.at (tip.x, tip.y)), 0x80);
            const auto foot = pixelAt (cx, cy, rI * 0.35f, a);
            EXPECT_GT (brightness (r.at (foot.x, foot.y)), 0x80);
            // ... and nowhere near the centre or on the far side, where the body shows.
            const auto centre = pixelAt (cx, cy, rI * 0.12f, a);
            // 0.12 of rI is inside the 3/11 start of the pointer, so only the body colour may show
            // there.
            EXPECT_TRUE (colourNear (r.at (centre.x, centre.y), Palette::background));
            // Half a turn away from the value angle, where no pointer is drawn.
            const auto opposite = pixelAt (cx, cy, rI * 0.6f, a + 3.1415927f);
            EXPECT_TRUE (colourNear (r.at (opposite.x, opposite.y), Palette::background));
        }
}

TEST (LookAndFeelKnob, PointerDirectionAtTheEndsAndTheMiddle)
{
    QuillmarenLookAndFeel lnf;
    juce::Slider slider;
    const KnobArea area { 0, 0, 140, 112 }; // centre (70, 56), body radius 44

    // 0.5 points straight up: a vertical 2-wide line on x = 69..70 above the centre.
    auto up = renderKnob (lnf, slider, area, 0.5f);
    // y 30 is 26 pixels above the centre, about 0.59 of the body radius 44, so it falls within the
    // pointer's span.
    EXPECT_TRUE (colourNear (up.at (69, 30), Palette::pointer));
    EXPECT_TRUE (colourNear (up.at (70, 30), Palette::pointer));
    // Below the centre, on the side opposite the pointer.
    EXPECT_TRUE (colourNear (up.at (70, 80), Palette::background));

    // 0 points to the lower left, 1 to the lower right.
    auto low = renderKnob (lnf, slider, area, 0.0f);
    // The offset of 21 in x and y lies on the 45-degree diagonal, about 29.7 pixels out (0.67 of
    // rI). Position 0 (-135 degrees) maps to -sin and +cos terms of about 0.707, that is left and
    // down.
    EXPECT_GT (brightness (low.at (70 - 21, 56 + 21)), 0x80);
    EXPECT_TRUE (colourNear (low.at (70 + 21, 56 + 21), Palette::background));
    auto high = renderKnob (lnf, slider, area, 1.0f);
    EXPECT_GT (brightness (high.at (70 + 21, 56 + 21)), 0x80);
    EXPECT_TRUE (colourNear (high.at (70 - 21, 56 + 21), Palette::background));
}

TEST (LookAndFeelKnob, RimLiesJustInsideTheBody)
{
    QuillmarenLookAndFeel lnf;
    juce::Slider slider;
    // R 56, lineW 12, body radius 44: at the bottom the body ends at y = 100 and its last row
    // (99) is fully covered by the 1.5-wide rim ring.
    const auto r = renderKnob (lnf, slider, { 0, 0, 140, 112 }, 0.5f);
    // (The body circle leaves the pixel a hair short of opaque, hence the wider tolerance.)
    EXPECT_TRUE (colourNear (r.at (70, 99), over (juce::Colour (0x59000000), Palette::background), 5));
    // Three rows above the body's edge, beyond the 1.5-wide rim, so only the body shows.
    EXPECT_TRUE (colourNear (r.at (70, 96), Palette::background));
    // Row 100 is outside the body, and the arc does not cover the bottom, where the gap between
    // its ends lies.
    EXPECT_TRUE (isClear (r.at (70, 100)));
}

TEST (LookAndFeelKnob, NoValueArcUpToAThousandthAndTheSweepIgnoresTheSliderAngles)
{
    QuillmarenLookAndFeel lnf;
    juce::Slider slider;
    const KnobArea area { 0, 0, 140, 112 };

    // Neither an exact 0 nor a position of 0.001 may leave any accent pixel on the image.
    for (const float pos : { 0.0f, 0.001f })
    {
        const auto r = renderKnob (lnf, slider, area, pos);
        // The tolerance of 40 is wide so that even anti-aliased accent pixels at the edge of an
        // arc would be caught.
        const auto accentPixels = qmtest::boundsWhere (r.image, r.image.getBounds(), [] (juce::Colour c) {
            return qmtest::isNear (c, Palette::accent, 40);
        });
        EXPECT_TRUE (accentPixels.isEmpty()) << "position " << pos;
    }

    // A slider set up with other rotary angles draws exactly the same knob.
    slider.setRotaryParameters (0.3f, 1.2f, true);
    for (const float pos : knobPositions)
    {
        const auto standard = renderKnob (lnf, slider, area, pos);
        const auto odd = renderKnob (lnf, slider, area, pos, 0.3f, 1.2f);
        // ASSERT rather than EXPECT stops at the first differing pixel, instead of reporting up to
        // 44,200 failures.
        for (int y = 0; y < standard.image.getHeight(); ++y)
            for (int x = 0; x < standard.image.getWidth(); ++x)
                ASSERT_EQ (standard.at (x, y).getARGB(), odd.at (x, y).getARGB()) << x << "," << y;
    }
}

TEST (LookAndFeelButtons, TextButtonBackgroundByStateAndOutlineFlag)
{
    QuillmarenLookAndFeel lnf;
    // Passed as the background colour; every expected fill is derived from it.
    const juce::Colour base (0xff35353b);

    struct Case
    {
        const char* name;
        bool highlighted, down, enabled;
        bool outline;
        juce::var outlineValue;
        juce::Colour fill;
    };
    // Only a highlighted, enabled button brightens, by 0.08; being down alone changes nothing. An
    // outline keeps the plain fill even when highlighted. The outline property counts whenever it
    // is present, even with the value false.
    const Case cases[] = {
        { "plain", false, false, true, false, {}, base },
        { "highlighted", true, false, true, false, {}, base.brighter (0.08f) },
        { "highlighted but disabled", true, false, false, false, {}, base },
        { "down only", false, true, true, false, {}, base },
        { "outline", false, false, true, true, true, base },
        { "outline flag set to false still counts", false, false, true, true, false, base },
        { "outline while highlighted, down and disabled", true, true, false, true, true, base },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::TextButton button ("Bypass");
        button.setSize (100, 30);
        button.setEnabled (c.enabled);
        // Cases without an outline leave the property absent altogether.
        if (c.outline)
            button.getProperties().set (qmprops::qmOutline, c.outlineValue);

        const auto r = qmtest::renderWith (100, 30, [&] (juce::Graphics& g) {
            lnf.drawButtonBackground (g, button, base, c.highlighted, c.down);
        });

        // x 1 lies just inside the 1-wide outline, so it must already show the fill.
        EXPECT_TRUE (colourNear (r.at (50, 15), c.fill));
        EXPECT_TRUE (colourNear (r.at (1, 15), c.fill));
        // The 1-wide outline covers exactly the outermost pixels.
        const auto edge = c.outline ? Palette::accent : c.fill;
        EXPECT_TRUE (colourNear (r.at (0, 15), edge));
        EXPECT_TRUE (colourNear (r.at (99, 15), edge));
        EXPECT_TRUE (colourNear (r.at (50, 0), edge));
        EXPECT_TRUE (colourNear (r.at (50, 29), edge));
        // Corners of radius 3 are rounded off.
        EXPECT_LT (r.at (0, 0).getAlpha(), 0x80);
    }
}

TEST (LookAndFeelButtons, FontsOfButtonsAndComboBoxes)
{
    QuillmarenLookAndFeel lnf;

    struct Case
    {
        const char* name;
        bool small, outline;
        bool monospaced;
        float height;
        bool bold;
    };
    // Setting the small flag switches to sans-serif 11 non-bold whatever the outline flag;
    // otherwise the font is monospaced bold 12.
    const Case cases[] = {
        { "no flags", false, false, true, 12.0f, true },
        { "outline only", false, true, true, 12.0f, true },
        { "small", true, false, false, 11.0f, false },
        { "both flags", true, true, false, 11.0f, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::TextButton button ("Settings");
        if (c.small)
            button.getProperties().set (qmprops::qmSmall, false); // presence counts, not the value
        if (c.outline)
            button.getProperties().set (qmprops::qmOutline, true);

        // The font does not depend on the button's height: 10, 24 and 60 give the same result.
        for (const int buttonHeight : { 10, 24, 60 })
        {
            const auto f = lnf.getTextButtonFont (button, buttonHeight);
            EXPECT_EQ (f.getTypefaceName(), c.monospaced ? juce::Font::getDefaultMonospacedFontName()
                                                         : juce::Font::getDefaultSansSerifFontName());
            EXPECT_FLOAT_EQ (f.getHeight(), c.height);
            EXPECT_EQ (f.isBold(), c.bold);
            EXPECT_FALSE (f.isItalic());
        }
    }

    // The combo box font is fixed at monospaced bold 13 at every box height.
    for (const int height : { 16, 24, 40 })
    {
        juce::ComboBox box;
        box.setSize (120, height);
        const auto f = lnf.getComboBoxFont (box);
        EXPECT_EQ (f.getTypefaceName(), juce::Font::getDefaultMonospacedFontName());
        EXPECT_FLOAT_EQ (f.getHeight(), 13.0f);
        EXPECT_TRUE (f.isBold());
    }
}

TEST (LookAndFeelButtons, ToggleButtonIsAFlatBoxWithCentredText)
{
    QuillmarenLookAndFeel lnf;

    struct Case
    {
        const char* name;
        bool on, highlighted, down, enabled;
        juce::Colour fill;
    };
    // Unlike the text button, an off toggle still brightens when highlighted while disabled. An on
    // toggle keeps toggleOn whether highlighted or disabled, and being down changes nothing.
    const auto brightened = Palette::button.brighter (0.08f);
    const Case cases[] = {
        { "off", false, false, false, true, Palette::button },
        { "off highlighted", false, true, false, true, brightened },
        { "off highlighted disabled", false, true, false, false, brightened },
        { "off down", false, false, true, true, Palette::button },
        { "on", true, false, false, true, Palette::toggleOn },
        { "on highlighted", true, true, false, true, Palette::toggleOn },
        { "on disabled", true, false, false, false, Palette::toggleOn },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::ToggleButton button ("Feedback Guard");
        button.setSize (160, 28);
        button.setToggleState (c.on, juce::dontSendNotification);
        button.setEnabled (c.enabled);

        const auto r = qmtest::renderWith (160, 28, [&] (juce::Graphics& g) {
            lnf.drawToggleButton (g, button, c.highlighted, c.down);
        });

        // No tick box on the left: plain fill there.
        EXPECT_TRUE (colourNear (r.at (8, 14), c.fill));
        // The lower right corner, away from the text and from the top line.
        EXPECT_TRUE (colourNear (r.at (150, 22), c.fill));

        // While on, a dark line runs along the top inside edge from x = 3 to width - 3.
        if (c.on)
        {
            // On: row 1 must be darker than the fill by more than 4 brightness steps, and row 4
            // must already be plain fill again.
            EXPECT_LT (brightness (r.at (80, 1)), brightness (c.fill) - 4);
            EXPECT_TRUE (colourNear (r.at (80, 4), c.fill));
        }
        else
        {
            EXPECT_TRUE (colourNear (r.at (80, 1), c.fill));
        }

        // Text: monospaced bold 12 in near-white, centred, not dimmed when disabled.
        const auto glyphs = r.glyphsIn ({ 0.0f, 0.0f, 160.0f, 28.0f });
        ASSERT_FALSE (glyphs.empty());
        EXPECT_EQ (r.textIn ({ 0.0f, 0.0f, 160.0f, 28.0f }), "FeedbackGuard");
        for (const auto& g : glyphs)
        {
            // Alpha 0xf2 near-white for every case, including the disabled ones.
            EXPECT_EQ (g.colour.getARGB(), 0xf2ffffffu);
            EXPECT_EQ (g.typeface, juce::Font::getDefaultMonospacedFontName());
            EXPECT_FLOAT_EQ (g.height, 12.0f);
            EXPECT_TRUE (g.bold);
        }
        // The centre of the text runs from the first glyph's left edge to the last glyph's right
        // edge, and must lie within 1.5 pixels of 80, half the width of 160.
        const float left = glyphs.front().x;
        const float right = glyphs.back().right;
        EXPECT_NEAR ((left + right) * 0.5f, 80.0f, 1.5f);
    }
}

TEST (LookAndFeelComboBox, FieldOutlineAndArrowAtAFixedPlace)
{
    QuillmarenLookAndFeel lnf;

    struct Case
    {
        int w, h;
        juce::Rectangle<int> arrowButton;
    };
    // The arrow-button rectangle JUCE passes must not move the arrow.
    const Case cases[] = { { 120, 24, { 96, 0, 24, 24 } }, { 200, 30, { 0, 0, 10, 10 } }, { 90, 20, { 40, 5, 50, 15 } } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.w) + "x" + std::to_string (c.h));
        juce::ComboBox box;
        box.setSize (c.w, c.h);
        const auto r = qmtest::renderWith (c.w, c.h, [&] (juce::Graphics& g) {
            // Each case passes a different arrow-button rectangle; the checks below use only the
            // box's width and height.
            lnf.drawComboBox (g, c.w, c.h, true, c.arrowButton.getX(), c.arrowButton.getY(),
                              c.arrowButton.getWidth(), c.arrowButton.getHeight(), box);
        });

        // 1.5-wide outline inside the edge: pixel 0 fully outline, then the field.
        EXPECT_TRUE (colourNear (r.at (0, c.h / 2), Palette::fieldOutline));
        EXPECT_TRUE (colourNear (r.at (c.w - 1, c.h / 2), Palette::fieldOutline));
        EXPECT_TRUE (colourNear (r.at (c.w / 2, 0), Palette::fieldOutline));
        // x 5 is past the 1.5-wide outline, so it must show the field colour.
        EXPECT_TRUE (colourNear (r.at (5, c.h / 2), Palette::field));
        EXPECT_TRUE (colourNear (r.at (c.w / 2, c.h / 2), Palette::field));

        // The arrow: a down-pointing V about 7 wide and 4 high, centred 12 from the right
        // edge at half height.
        const auto arrow = qmtest::boundsWhere (r.image, r.image.getBounds().reduced (3), [] (juce::Colour p) {
            // The search area is reduced by 3 to leave out the outline, and the 0x50 threshold
            // keeps the dark field from counting as arrow.
            return brightness (p) > 0x50;
        });
        ASSERT_FALSE (arrow.isEmpty());
        // The arrow's centre stays 12 pixels from the right edge, whatever arrow rectangle was
        // passed.
        EXPECT_NEAR (arrow.toFloat().getCentreX(), (float) c.w - 12.0f, 1.0f);
        EXPECT_NEAR (arrow.toFloat().getCentreY(), (float) c.h * 0.5f, 1.0f);
        EXPECT_GE (arrow.getWidth(), 7);
        EXPECT_LE (arrow.getWidth(), 9);
        EXPECT_GE (arrow.getHeight(), 4);
        EXPECT_LE (arrow.getHeight(), 6);
        // Pointing down: the tip row at the bottom is lit in the middle only.
        const int tipX = c.w - 12;
        // At the bottom row of the arrow's bounds, only the middle (tipX) is lit; the left end of
        // the bounds stays dark.
        EXPECT_GT (brightness (r.at (tipX, arrow.getBottom() - 1)), 0x40);
        EXPECT_LT (brightness (r.at (arrow.getX(), arrow.getBottom() - 1)), 0x40);
    }
}

TEST (LookAndFeelColours, ConstructorColoursAndSliderTextBox)
{
    QuillmarenLookAndFeel lnf;

    // ARGB values that the constructor sets. 0x66 is 102 of 255, that is 0.4 alpha on the accent.
    const std::pair<int, juce::uint32> colours[] = {
        { juce::Slider::textBoxTextColourId, 0xffffffff },
        { juce::Slider::textBoxBackgroundColourId, 0xff1a1a1e },
        { juce::Slider::textBoxOutlineColourId, 0xff5a5a66 },
        { juce::Slider::textBoxHighlightColourId, 0x66ff5c33 },
        { juce::PopupMenu::backgroundColourId, 0xff2c2c31 },
        { juce::PopupMenu::textColourId, 0xd9ffffff },
        { juce::PopupMenu::highlightedBackgroundColourId, 0xff3a3a40 },
        { juce::PopupMenu::highlightedTextColourId, 0xffffffff },
        { juce::TooltipWindow::backgroundColourId, 0xff2c2c31 },
        { juce::TooltipWindow::textColourId, 0xd9ffffff },
        { juce::TooltipWindow::outlineColourId, 0xff46464c },
    };
    // On failure the colour id is printed in hex.
    for (const auto& [id, argb] : colours)
        EXPECT_EQ (lnf.findColour (id).getARGB(), argb) << "colour id 0x" << std::hex << id;

    // The text box of a knob, built through the slider so it takes the slider's colours.
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    // The look-and-feel is attached only while the text box is built, and detached straight after.
    // The label is then checked on its own, with no parent.
    slider.setLookAndFeel (&lnf);
    std::unique_ptr<juce::Label> label (lnf.createSliderTextBox (slider));
    slider.setLookAndFeel (nullptr);

    // The label has no parent, so the unique_ptr is its only owner.
    ASSERT_NE (label, nullptr);
    EXPECT_EQ (label->getFont().getTypefaceName(), juce::Font::getDefaultMonospacedFontName());
    EXPECT_FLOAT_EQ (label->getFont().getHeight(), 12.0f);
    EXPECT_TRUE (label->getFont().isBold());
    EXPECT_EQ (label->getJustificationType(), juce::Justification (juce::Justification::centred));
    EXPECT_EQ (label->findColour (juce::Label::textColourId).getARGB(), 0xffffffffu);
    EXPECT_EQ (label->findColour (juce::Label::backgroundColourId).getARGB(), 0xff1a1a1eu);
    EXPECT_EQ (label->findColour (juce::Label::outlineColourId).getARGB(), 0xff5a5a66u);
    EXPECT_EQ (label->findColour (juce::TextEditor::textColourId).getARGB(), 0xffffffffu);
    EXPECT_EQ (label->findColour (juce::TextEditor::backgroundColourId).getARGB(), 0xff1a1a1eu);
    // The value editor's selection is backed by the accent at 0.4.
    EXPECT_EQ (label->findColour (juce::TextEditor::highlightColourId).getARGB(), 0x66ff5c33u);
}

// Real components drawn through the look-and-feel, saved for a person to look at.
TEST (LookAndFeelRenders, ControlsSheet)
{
    // The sheet uses the look-and-feel under test, and its children inherit it.
    QuillmarenLookAndFeel lnf;
    juce::Component sheet;
    sheet.setLookAndFeel (&lnf);
    sheet.setSize (600, 300);

    // The OwnedArray deletes the children; the sheet only displays them.
    juce::OwnedArray<juce::Component> parts;
    auto add = [&] (juce::Component* c, juce::Rectangle<int> bounds) {
        parts.add (c);
        sheet.addAndMakeVisible (c);
        c->setBounds (bounds);
    };

    // Three knobs, at the start, the middle and the end of their range.
    const double values[] = { 0.0, 0.5, 1.0 };
    for (int i = 0; i < 3; ++i)
    {
        auto* knob = new juce::Slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
        knob->setTextBoxStyle (juce::Slider::TextBoxBelow, false, 64, 18);
        knob->setRange (0.0, 1.0);
        knob->setValue (values[i], juce::dontSendNotification);
        add (knob, { 10 + i * 90, 10, 80, 100 });
    }

    struct ButtonCase
    {
        const char* text;
        bool outline, small, on;
    };
    // A mix of flags: one toggled on to show buttonOnColourId, and outline and small both alone
    // and together.
    const ButtonCase buttons[] = {
        { "Bypass", false, false, false },      { "Null", false, false, true },
        { "Update Available", true, true, false }, { "Settings", false, true, false },
        { "Outline 12", true, false, false },
    };
    for (int i = 0; i < 5; ++i)
    {
        auto* b = new juce::TextButton (buttons[i].text);
        b->setColour (juce::TextButton::buttonColourId, Palette::button);
        b->setColour (juce::TextButton::buttonOnColourId, Palette::teal);
        b->setColour (juce::TextButton::textColourOffId, Palette::text);
        b->setColour (juce::TextButton::textColourOnId, Palette::tealDark);
        b->setClickingTogglesState (true);
        b->setToggleState (buttons[i].on, juce::dontSendNotification);
        if (buttons[i].outline)
            b->getProperties().set (qmprops::qmOutline, true);
        if (buttons[i].small)
            b->getProperties().set (qmprops::qmSmall, true);
        add (b, { 290, 10 + i * 34, 130, 26 });
    }

    auto* toggleOff = new juce::ToggleButton ("Feedback Guard");
    add (toggleOff, { 440, 10, 150, 28 });
    auto* toggleOn = new juce::ToggleButton ("Feedback Guard");
    toggleOn->setToggleState (true, juce::dontSendNotification);
    add (toggleOn, { 440, 48, 150, 28 });

    auto* combo = new juce::ComboBox();
    combo->addItemList ({ "FOH", "Monitor World" }, 1);
    combo->setSelectedId (2, juce::dontSendNotification);
    add (combo, { 440, 90, 150, 24 });

    // The snapshot is transparent wherever nothing is drawn. It is laid over an opaque background
    // fill so that the saved image shows the controls on the editor's colour.
    const auto image = sheet.createComponentSnapshot (sheet.getLocalBounds(), true, 1.0f);
    juce::Image framed (juce::Image::ARGB, 600, 300, true);
    {
        juce::Graphics g (framed);
        g.fillAll (Palette::background);
        g.drawImageAt (image, 0, 0);
    }
    const auto file = qmtest::saveRender (framed, "controls");
    EXPECT_TRUE (file.existsAsFile());

    // The toggle that is on is darker than the one that is off.
    EXPECT_TRUE (colourNear (framed.getPixelAt (445, 30), Palette::button));
    // Pixels inside each toggle's bounds, away from the text: (445, 30) lies within the off toggle
    // at y 10..38, and (445, 68) within the on toggle at y 48..76.
    EXPECT_TRUE (colourNear (framed.getPixelAt (445, 68), Palette::toggleOn));

    // The sheet is detached from the look-and-feel and its children are removed, so that the
    // OwnedArray later deletes components that have no parent.
    sheet.setLookAndFeel (nullptr);
    sheet.removeAllChildren();
}
