#pragma once

// Helpers for the drawing tests: render into an image with no display, read pixels, recover
// the texts that were drawn (with their colour and place), and save renders as PNG files for
// a person to look at.

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "plugin/Edition.h"

namespace qmtest
{

// One glyph that reached the renderer. Whitespace never does (JUCE skips it), so texts are
// compared without their spaces.
struct DrawnGlyph
{
    juce::juce_wchar ch = 0;
    float x = 0, y = 0; // origin: left end of the baseline
    float right = 0;    // x + advance
    float height = 0;   // font height
    bool bold = false;
    juce::String typeface;
    juce::Colour colour;
};

// The software renderer, also noting every glyph with the fill colour in force.
class RecordingRenderer : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    explicit RecordingRenderer (const juce::Image& image) : juce::LowLevelGraphicsSoftwareRenderer (image) {}

    void setFill (const juce::FillType& fill) override
    {
        colour = fill.colour;
        juce::LowLevelGraphicsSoftwareRenderer::setFill (fill);
    }

    void setFont (const juce::Font& f) override
    {
        font = f;
        juce::LowLevelGraphicsSoftwareRenderer::setFont (f);
    }

    void drawGlyph (int glyphNumber, const juce::AffineTransform& t) override
    {
        DrawnGlyph d;
        d.ch = charFor (glyphNumber);
        d.x = t.getTranslationX();
        d.y = t.getTranslationY();
        d.right = d.x + font.getStringWidthFloat (juce::String::charToString (d.ch));
        d.height = font.getHeight();
        d.bold = font.isBold();
        d.typeface = font.getTypefaceName();
        d.colour = colour;
        glyphs.push_back (d);
        juce::LowLevelGraphicsSoftwareRenderer::drawGlyph (glyphNumber, t);
    }

    std::vector<DrawnGlyph> glyphs;

private:
    juce::juce_wchar charFor (int glyphNumber)
    {
        const auto key = font.getTypefaceName() + "/" + font.getTypefaceStyle();
        auto& table = tables[key];
        if (table.empty())
        {
            juce::String all;
            for (juce::juce_wchar c = 33; c < 127; ++c)
                all << juce::String::charToString (c);
            all << juce::String::charToString ((juce::juce_wchar) 0x394); // Greek capital delta

            for (int i = 0; i < all.length(); ++i)
            {
                juce::Array<int> g;
                juce::Array<float> offsets;
                font.getGlyphPositions (juce::String::charToString (all[i]), g, offsets);
                if (! g.isEmpty())
                    table.emplace (g[0], all[i]);
            }
        }

        const auto it = table.find (glyphNumber);
        return it != table.end() ? it->second : (juce::juce_wchar) '?';
    }

    juce::Colour colour;
    juce::Font font;
    std::map<juce::String, std::map<int, juce::juce_wchar>> tables;
};

// What one paint produced.
struct Render
{
    juce::Image image;
    std::vector<DrawnGlyph> glyphs;

    juce::Colour at (int x, int y) const { return image.getPixelAt (x, y); }

    // The glyphs whose baseline origin lies in the rectangle, left to right.
    std::vector<DrawnGlyph> glyphsIn (juce::Rectangle<float> r) const
    {
        std::vector<DrawnGlyph> found;
        for (const auto& g : glyphs)
            if (g.x >= r.getX() - 0.5f && g.x <= r.getRight() && g.y >= r.getY() && g.y <= r.getBottom() + 0.5f)
                found.push_back (g);
        std::sort (found.begin(), found.end(), [] (auto& a, auto& b) { return a.x < b.x; });
        return found;
    }

    // Every line of text drawn (glyphs grouped by baseline, left to right, without spaces).
    std::vector<juce::String> lines() const
    {
        std::map<int, std::vector<DrawnGlyph>> rows;
        for (const auto& g : glyphs)
            rows[(int) std::lround (g.y * 4.0f)].push_back (g);

        std::vector<juce::String> result;
        for (auto& [key, row] : rows)
        {
            std::sort (row.begin(), row.end(), [] (auto& a, auto& b) { return a.x < b.x; });
            juce::String s;
            for (const auto& g : row)
                s << juce::String::charToString (g.ch);
            result.push_back (s);
        }
        return result;
    }

    bool drewText (const juce::String& textWithoutSpaces) const
    {
        for (const auto& l : lines())
            if (l.contains (textWithoutSpaces))
                return true;
        return false;
    }

    // The text (without spaces) drawn in the rectangle, optionally only glyphs that pass a test
    // (where texts overlap, e.g. by font).
    template <typename Pred>
    juce::String textIn (juce::Rectangle<float> r, Pred&& keep) const
    {
        juce::String s;
        for (const auto& g : glyphsIn (r))
            if (keep (g))
                s << juce::String::charToString (g.ch);
        return s;
    }

    juce::String textIn (juce::Rectangle<float> r) const
    {
        return textIn (r, [] (const DrawnGlyph&) { return true; });
    }
};

// Where JUCE puts the baseline of a single line of text drawn vertically centred in a box of
// height h at y: the line (ascent + descent = font height) is centred in the box.
inline float centredBaseline (float y, float h, const juce::Font& font)
{
    return y + (h - font.getHeight()) * 0.5f + font.getAscent();
}

// Paints with the given function into a fresh ARGB image of w x h (cleared to transparent
// unless a background is given).
template <typename PaintFn>
Render renderWith (int w, int h, PaintFn&& paintFn, juce::Colour clearTo = juce::Colours::transparentBlack)
{
    Render r;
    r.image = juce::Image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    r.image.clear (r.image.getBounds(), clearTo);
    {
        RecordingRenderer context (r.image);
        juce::Graphics g (context);
        paintFn (g);
        r.glyphs = std::move (context.glyphs);
    }
    return r;
}

inline Render renderComponent (juce::Component& c)
{
    return renderWith (c.getWidth(), c.getHeight(), [&c] (juce::Graphics& g) { c.paint (g); });
}

// Colour comparison with a tolerance per channel (anti-aliasing and integer blending).
inline bool isNear (juce::Colour actual, juce::Colour expected, int tolerance = 2)
{
    const auto diff = [] (juce::uint8 a, juce::uint8 b) { return std::abs ((int) a - (int) b); };
    return diff (actual.getAlpha(), expected.getAlpha()) <= tolerance
        && diff (actual.getRed(), expected.getRed()) <= tolerance
        && diff (actual.getGreen(), expected.getGreen()) <= tolerance
        && diff (actual.getBlue(), expected.getBlue()) <= tolerance;
}

inline ::testing::AssertionResult colourNear (juce::Colour actual, juce::Colour expected, int tolerance = 2)
{
    if (isNear (actual, expected, tolerance))
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "colour 0x" << actual.toDisplayString (true)
                                         << " expected 0x" << expected.toDisplayString (true);
}

// src drawn over an opaque dst.
inline juce::Colour over (juce::Colour src, juce::Colour dst)
{
    return dst.overlaidWith (src);
}

// Bounding box of the pixels for which pred holds (empty when none).
template <typename Pred>
juce::Rectangle<int> boundsWhere (const juce::Image& img, juce::Rectangle<int> area, Pred&& pred)
{
    int x0 = std::numeric_limits<int>::max(), y0 = x0, x1 = -1, y1 = -1;
    area = area.getIntersection (img.getBounds());
    const juce::Image::BitmapData pixels (img, juce::Image::BitmapData::readOnly);
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (pred (pixels.getPixelColour (x, y)))
            {
                x0 = std::min (x0, x);
                y0 = std::min (y0, y);
                x1 = std::max (x1, x);
                y1 = std::max (y1, y);
            }
    if (x1 < 0)
        return {};
    return { x0, y0, x1 - x0 + 1, y1 - y0 + 1 };
}

// Writes the image to <renders>/<name>-<edition>.png so that a person can look at what the
// tests drew; <renders> is the build's render folder, or "renders" beside the test program.
inline juce::File saveRender (const juce::Image& image, const juce::String& name)
{
   #ifdef QM_UI_RENDER_DIR
    const juce::File dir (QM_UI_RENDER_DIR);
   #else
    const auto dir = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                         .getParentDirectory()
                         .getChildFile ("renders");
   #endif
    dir.createDirectory();
    const juce::String edition = quillmaren::currentEdition().isMonitor() ? "monitor" : "foh";
    auto file = dir.getChildFile (name + "-" + edition + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    if (out.openedOk())
        png.writeImageToStream (image, out);
    return file;
}

} // namespace qmtest
