// Renders the whole editor (and the editor with the About panel open) with no display, writes
// the pictures to the build folder for people to look at, and checks the pixels that the
// layout fixes: background, title, the three separator lines, the About panel and the
// knobs' value boxes.

#include "ui/tests/EditorTestSupport.h"
#include "ui/tests/RenderSupport.h"

#include "ui/Palette.h"

#ifndef QM_UI_RENDER_DIR
 #error "QM_UI_RENDER_DIR must name the folder for the rendered pictures"
#endif

using qmtest::EditorFixtureBase;

namespace
{
::testing::AssertionResult sameColour (juce::Colour actual, juce::Colour expected, int tolerance = 1)
{
    auto close = [tolerance] (int a, int b) { return std::abs (a - b) <= tolerance; };
    if (close (actual.getRed(), expected.getRed()) && close (actual.getGreen(), expected.getGreen())
        && close (actual.getBlue(), expected.getBlue()) && actual.getAlpha() == 255)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << actual.toDisplayString (true) << ", expected "
                                         << expected.toDisplayString (true);
}

juce::Colour dimmed (juce::Colour c)
{
    return c.overlaidWith (juce::Colour (0x8c000000));
}

juce::Label* valueBoxOf (juce::Slider& s)
{
    for (auto* child : s.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;
    return nullptr;
}

std::string hex (juce::Colour c)
{
    return c.toDisplayString (true).toStdString();
}

// Monospaced bold 12, the font of every value box and of the editor that opens in it.
::testing::AssertionResult isValueBoxFont (const juce::Font& font)
{
    if (font.getTypefaceName() == juce::Font::getDefaultMonospacedFontName() && font.getHeight() == 12.0f
        && font.isBold())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "font " << font.getTypefaceName() << " " << font.getHeight()
                                         << (font.isBold() ? " bold" : " plain");
}

int brightPixels (const juce::Image& image, juce::Rectangle<int> area)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y).getBrightness() > 0.6f)
                ++count;
    return count;
}
} // namespace

class EditorRender : public EditorFixtureBase
{
protected:
    juce::Image render (const juce::String& name)
    {
        auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);

        const auto edition = isMonitor() ? juce::String ("monitor") : juce::String ("foh");
        const auto file = juce::File (QM_UI_RENDER_DIR).getChildFile ("editor-" + edition + name + ".png");
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        juce::FileOutputStream out (file);
        EXPECT_TRUE (out.openedOk()) << file.getFullPathName();
        EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
        return image;
    }

    // The separator rows span the whole width at y 28 and 328 (around the analyser) and
    // y 594 (above the bottom row).
    void expectSeparators (const juce::Image& image, bool aboutOpen)
    {
        struct Line
        {
            int y;
            juce::Colour colour;
        };
        const Line lines[] = { { 28, Palette::separator }, { 328, Palette::separator }, { 594, juce::Colour (0xff333344) } };

        for (const auto& line : lines)
        {
            const auto expected = aboutOpen ? dimmed (line.colour) : line.colour;
            int wrong = 0;
            for (int x = 0; x < image.getWidth(); ++x)
                if (! (aboutOpen && EditorAccess::aboutBounds (*editor).expanded (1).contains (x, line.y)) // outline straddles the edge
                    && ! sameColour (image.getPixelAt (x, line.y), expected))
                    ++wrong;
            EXPECT_EQ (wrong, 0) << "separator at y " << line.y;
        }
    }
};

TEST_F (EditorRender, WholeEditor)
{
    openEditor();
    const auto image = render ("");
    ASSERT_EQ (image.getWidth(), 860);
    ASSERT_EQ (image.getHeight(), 640);

    // Plain background where no child lies: the top bar right of the title, the strip between
    // the last separator and the bottom row, the right end of the bottom row.
    for (auto p : { juce::Point<int> (450, 14), juce::Point<int> (5, 600), juce::Point<int> (850, 620),
                    juce::Point<int> (4, 460) })
        EXPECT_TRUE (sameColour (image.getPixelAt (p.x, p.y), Palette::background)) << p.toString();

    // The title is drawn at the left of the top bar, and ends well before x 300.
    EXPECT_GT (brightPixels (image, { 8, 2, 200, 24 }), 40);
    EXPECT_EQ (brightPixels (image, { 300, 0, 100, 28 }), 0);

    expectSeparators (image, false);

    // No About panel: the middle of its box shows what lies beneath (the analyser).
    EXPECT_FALSE (sameColour (image.getPixelAt (300, 320), Palette::popup));
}

TEST_F (EditorRender, WholeEditorWithTheAboutPanelOpen)
{
    openEditor().setAboutVisible (true);
    const auto image = render ("-about");

    // Everything around the box is dimmed, the analyser and the controls included.
    EXPECT_TRUE (sameColour (image.getPixelAt (5, 600), dimmed (Palette::background)));
    EXPECT_TRUE (sameColour (image.getPixelAt (450, 14), dimmed (Palette::background)));
    expectSeparators (image, true);

    // The box: popup fill beside the text rows, the rows themselves, and Close on top.
    EXPECT_TRUE (sameColour (image.getPixelAt (300, 320), Palette::popup));
    EXPECT_TRUE (sameColour (image.getPixelAt (560, 250), Palette::popup));
    EXPECT_GT (brightPixels (image, { 310, 256, 240, 22 }), 40); // plug-in name, white
    EXPECT_GT (brightPixels (image, { 310, 304, 240, 18 }), 20); // tagline
    EXPECT_GT (brightPixels (image, { 310, 326, 240, 18 }), 20); // web site
    EXPECT_TRUE (sameColour (image.getPixelAt (316, 371), Palette::button));
    EXPECT_GT (brightPixels (image, { 310, 358, 240, 26 }), 10); // "Close"
}

TEST_F (EditorRender, ClosingTheAboutPanelRestoresThePicture)
{
    openEditor();
    const auto before = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    editor->setAboutVisible (true);
    editor->setAboutVisible (false);
    const auto after = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);

    // The analyser animates; compare the window outside it.
    int differing = 0;
    for (int y = 0; y < 640; ++y)
        for (int x = 0; x < 860; ++x)
            if (! juce::Rectangle<int> (0, 29, 860, 299).contains (x, y)
                && before.getPixelAt (x, y) != after.getPixelAt (x, y))
                ++differing;
    EXPECT_EQ (differing, 0);
}

// Every knob's value box, as the editor built it, draws with the editor's look-and-feel: the
// boxes are made while the knobs are not yet children of the editor, so this holds only if
// they are rebuilt once the knobs are in it.
TEST_F (EditorRender, KnobValueBoxesTakeTheEditorsLook)
{
    openEditor();
    ASSERT_EQ (EditorAccess::knobs (*editor).size(), isMonitor() ? 12u : 14u);

    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);

    for (auto& knob : EditorAccess::knobs (*editor))
    {
        SCOPED_TRACE (knob->getComponentID());
        auto* box = valueBoxOf (*knob);
        ASSERT_NE (box, nullptr);

        EXPECT_TRUE (isValueBoxFont (box->getFont()));
        EXPECT_EQ (box->getJustificationType(), juce::Justification (juce::Justification::centred));
        EXPECT_EQ (hex (box->findColour (juce::Label::textColourId)), hex (juce::Colours::white));
        EXPECT_EQ (hex (box->findColour (juce::Label::backgroundColourId)), hex (Palette::field));
        EXPECT_EQ (hex (box->findColour (juce::Label::outlineColourId)), hex (Palette::fieldOutline));

        // The editor in which a value is typed: white on the field colour, selection in the
        // translucent accent.
        box->showEditor();
        auto* typing = box->getCurrentTextEditor();
        ASSERT_NE (typing, nullptr);
        EXPECT_TRUE (isValueBoxFont (typing->getFont()));
        EXPECT_EQ (hex (typing->findColour (juce::TextEditor::textColourId)), hex (juce::Colours::white));
        EXPECT_EQ (hex (typing->findColour (juce::TextEditor::backgroundColourId)), hex (Palette::field));
        EXPECT_EQ (hex (typing->findColour (juce::TextEditor::highlightColourId)), hex (Palette::accent.withAlpha (0.4f)));
        box->hideEditor (true);

        // The pixels: field fill inside a fieldOutline frame; the locked knobs are drawn at
        // 40 % over the background. (A disabled label dims its own outline further, so the
        // frame's shade is checked on the knobs that the lock leaves alone.)
        const auto area = editor->getLocalArea (box, box->getLocalBounds());
        ASSERT_EQ (area.getHeight(), 16);
        const auto shown = [&knob] (juce::Colour c) { return Palette::background.overlaidWith (c.withMultipliedAlpha (knob->getAlpha())); };
        const int midY = area.getCentreY();
        EXPECT_TRUE (qmtest::colourNear (image.getPixelAt (area.getX() + 3, midY), shown (Palette::field)));
        EXPECT_TRUE (qmtest::colourNear (image.getPixelAt (area.getRight() - 4, midY), shown (Palette::field)));
        if (knob->isEnabled())
        {
            for (auto p : { juce::Point<int> (area.getX(), midY), juce::Point<int> (area.getRight() - 1, midY),
                            juce::Point<int> (area.getCentreX(), area.getY()), juce::Point<int> (area.getCentreX(), area.getBottom() - 1) })
                EXPECT_TRUE (qmtest::colourNear (image.getPixelAt (p.x, p.y), Palette::fieldOutline)) << p.toString();
        }

        // The value drawn in the box, in the box's font and in white.
        const auto drawn = qmtest::renderWith (box->getWidth(), box->getHeight(),
                                               [box] (juce::Graphics& g) { box->paintEntireComponent (g, false); });
        EXPECT_GE (drawn.glyphs.size(), 2u);
        for (const auto& g : drawn.glyphs)
        {
            EXPECT_EQ (g.typeface, juce::Font::getDefaultMonospacedFontName());
            EXPECT_FLOAT_EQ (g.height, 12.0f);
            EXPECT_TRUE (g.bold);
            EXPECT_EQ (hex (g.colour.withAlpha (1.0f)), hex (juce::Colours::white));
        }
    }
}
