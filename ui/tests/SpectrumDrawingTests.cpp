// The analyser pane drawn into images on a real processor, at the editor's size of 860 x 299
// unless a case says otherwise; meters are set on the engine, parameters through the tree.

#include <gtest/gtest.h>

#include "plugin/Edition.h"
#include "plugin/EditionDefaults.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/tests/PaneSupport.h"
#include "ui/tests/RenderSupport.h"

#include <cmath>

using qmtest::colourNear;
using qmtest::over;

namespace
{
// Literal values or references only: the palette lives in another translation unit, whose
// statics may not be initialised yet while this one's are.
const juce::Colour& bg = Palette::analyserBackground;
// Black at alpha 0x30. The tests compose it over bg with over() to predict pixels shaded outside
// the make-up window, and under the gain-reduction box.
const juce::Colour shade { 0x30000000 };
const juce::Colour gridLine { 0x0dffffff }; // white at 0.05
// allGlyphsColoured compares glyph colours with !=, so label colours must match this value
// exactly, alpha included.
const juce::Colour gridLabel { 0xff707078 };

// The integer mean of red, green and blue, with alpha ignored. It is used for relative checks
// where the exact colour depends on compositing. Example: 0xff707078 gives (112 + 112 + 120) / 3 =
// 114.
int brightness (juce::Colour c) { return (c.getRed() + c.getGreen() + c.getBlue()) / 3; }

// Builds an integer rectangle and converts it, so every area passed to glyphsIn and textIn has
// whole-pixel edges.
juce::Rectangle<float> rect (int x, int y, int w, int h) { return juce::Rectangle<int> (x, y, w, h).toFloat(); }

// Every glyph in the area has this colour.
::testing::AssertionResult allGlyphsColoured (const qmtest::Render& r, juce::Rectangle<float> area, juce::Colour c)
{
    const auto glyphs = r.glyphsIn (area);
    // An area with no glyphs fails rather than passing vacuously, so a label that was never drawn
    // cannot satisfy the colour check.
    if (glyphs.empty())
        return ::testing::AssertionFailure() << "no text in the area";
    // Stops at the first glyph that differs and reports its character and both colours as hex with
    // alpha.
    for (const auto& g : glyphs)
        if (g.colour != c)
            return ::testing::AssertionFailure() << "glyph '" << juce::String::charToString (g.ch) << "' in 0x"
                                                 << g.colour.toDisplayString (true) << ", expected 0x"
                                                 << c.toDisplayString (true);
    return ::testing::AssertionSuccess();
}

// A dashed line at row y: dashes 4 long every 8 pixels from x = 0.
::testing::AssertionResult dashedAt (const juce::Image& img, int y, juce::Colour c, int x0, int x1)
{
    // x0 is inclusive and x1 exclusive. The dash phase is tied to absolute x, not to x0, so a
    // check starting at 401 still expects dashes at multiples of 8.
    for (int x = x0; x < x1; ++x)
    {
        // Example: x = 403 gives 403 % 8 = 3, which is in a dash; x = 404 gives 4, which is in a
        // gap.
        const bool inDash = (x % 8) < 4;
        // Fails both ways: a dash pixel that is not the colour, or a gap pixel that is.
        if (qmtest::isNear (img.getPixelAt (x, y), c, 3) != inDash)
            return ::testing::AssertionFailure() << "x " << x << (inDash ? " should be in a dash" : " should be in a gap");
    }
    return ::testing::AssertionSuccess();
}

// The pixel rows in [y0, y1) of column x in which the colour is close to c.
std::vector<int> rowsLike (const juce::Image& img, int x, int y0, int y1, juce::Colour c, int tolerance = 3)
{
    // Rows come out ascending. Comparing the result with a one-element vector proves a line is
    // exactly one pixel row thick in that column.
    std::vector<int> rows;
    for (int y = y0; y < y1; ++y)
        if (qmtest::isNear (img.getPixelAt (x, y), c, tolerance))
            rows.push_back (y);
    return rows;
}
} // namespace

// Each render() call paints the pane's current state. Tests can therefore change meters,
// parameters or level vectors and render again without rebuilding the pane.
struct SpectrumDrawing : public qmtest::PaneFixture
{
    // Renders *pane, so makePane must have run first.
    qmtest::Render render() { return qmtest::renderComponent (*pane); }
};

TEST_F (SpectrumDrawing, DefaultPaneLayout)
{
    makePane();
    const auto r = render();
    // Writes the image out under a name for people to inspect; no assertion reads the saved file.
    qmtest::saveRender (r.image, "analyser-default");

    // Background, border.
    EXPECT_TRUE (colourNear (r.at (450, 150), bg));
    // These four probes are the outermost column or row at the middle of each edge of the 860 x
    // 299 image.
    EXPECT_TRUE (colourNear (r.at (0, 150), juce::Colour (0xff333344)));
    EXPECT_TRUE (colourNear (r.at (859, 150), juce::Colour (0xff333344)));
    EXPECT_TRUE (colourNear (r.at (450, 0), juce::Colour (0xff333344)));
    EXPECT_TRUE (colourNear (r.at (450, 298), juce::Colour (0xff333344)));

    // Level target: dashed teal line at y = 109, dashes 4 long every 8 pixels from x = 0.
    const juce::Colour teal (0xff40c0c0);
    // x1 = 110 covers pixels 1 to 109. Only this stretch and 401 to 485 are compared.
    EXPECT_TRUE (dashedAt (r.image, 109, teal, 1, 110));
    EXPECT_TRUE (dashedAt (r.image, 109, teal, 401, 486));
    // At x = 450 (450 % 8 = 2, inside a dash) the rows just above and below are far from teal even
    // with tolerance 40, so the line is one row thick.
    EXPECT_FALSE (colourNear (r.at (450, 108), teal, 40));
    EXPECT_FALSE (colourNear (r.at (450, 110), teal, 40));
    // textIn joins the glyph characters in the area; the expected strings here carry no spaces.
    EXPECT_EQ (r.textIn (rect (4, 98, 70, 10)), "leveltarget");
    EXPECT_TRUE (allGlyphsColoured (r, rect (4, 98, 70, 10), teal));
    EXPECT_NEAR (r.glyphsIn (rect (4, 98, 70, 10)).front().x, 4.0f, 1.0f);

    // Frequency grid lines and labels.
    const std::pair<int, const char*> freqs[] = { { 114, "50" }, { 200, "100" }, { 286, "200" }, { 400, "500" },
                                                  { 487, "1k" }, { 573, "2k" },  { 687, "5k" },  { 773, "10k" } };
    // These positions fit x = 860 · ln(f / 20) / ln(1000). Example: 1 kHz gives 860 · ln(50) /
    // ln(1000) ≈ 487.0, and 50 Hz gives ≈ 114.1.
    for (const auto& [x, label] : freqs)
    {
        SCOPED_TRACE (label);
        // The expected colour is the translucent grid colour laid over the pixel three columns to
        // the right, which no line touches. The result is therefore independent of whatever lies
        // underneath.
        EXPECT_TRUE (colourNear (r.at (x, 150), over (gridLine, r.at (x + 3, 150)), 4));
        EXPECT_GE (brightness (r.at (x, 150)), brightness (r.at (x + 3, 150)) + 8);
        EXPECT_TRUE (colourNear (r.at (x, 285), over (gridLine, r.at (x + 3, 285)), 4)); // down to H - 12
        // A 28-pixel box centred on the line, covering rows 287 to 297, holds the label.
        EXPECT_EQ (r.textIn (rect (x - 14, 287, 28, 11)), label);
        EXPECT_TRUE (allGlyphsColoured (r, rect (x - 14, 287, 28, 11), gridLabel));
        const auto g = r.glyphsIn (rect (x - 14, 287, 28, 11));
        // The label's centre is taken from the first glyph's left edge and the last glyph's right
        // edge.
        EXPECT_NEAR ((g.front().x + g.back().right) * 0.5f, (float) x, 1.0f); // centred on the line
    }

    // Level rows at 59, 119, 179, 239 with labels 5 above; "0" at the top without a line.
    const std::pair<int, const char*> levels[] = { { 59, "-12" }, { 119, "-24" }, { 179, "-36" }, { 239, "-48" } };
    // The rows fit y = 299 · (−dB) / 60, truncated. Example: −24 gives 119.6, so the line lands on
    // row 119. The −30 dB (149.5) and −20 dB (99.67) figures used later follow the same formula.
    for (const auto& [y, label] : levels)
    {
        SCOPED_TRACE (label);
        // A grid row must be at least 8 brightness steps above the row two pixels below it.
        EXPECT_GE (brightness (r.at (450, y)), brightness (r.at (450, y + 2)) + 8);
        EXPECT_EQ (r.textIn (rect (2, y - 5, 26, 10)), label);
        EXPECT_TRUE (allGlyphsColoured (r, rect (2, y - 5, 26, 10), gridLabel));
    }
    EXPECT_EQ (r.textIn (rect (2, 1, 26, 10)), "0");
    // Labels sit in their boxes: "0" below its row, the others 5 above theirs.
    const auto labelFont = qmfont::options (9.0f);
    EXPECT_NEAR (r.glyphsIn (rect (2, 1, 26, 10)).front().y, qmtest::centredBaseline (1.0f, 10.0f, labelFont), 0.01f);
    for (const auto& [y, label] : levels)
        EXPECT_NEAR (r.glyphsIn (rect (2, y - 5, 26, 10)).front().y, qmtest::centredBaseline ((float) y - 5.0f, 10.0f, labelFont), 0.01f) << label;
    // Row 1 at x = 450 is plain background, so no line is drawn for the 0 dB label.
    EXPECT_TRUE (colourNear (r.at (450, 1), bg));

    // Legend.
    EXPECT_EQ (r.textIn (rect (4, 4, 420, 12)), "in|outred=upgrn=samedown:org=peakteal=levelvio=bothblu=other");
    // The legend is drawn in this green at 85 percent alpha; the check compares exactly.
    EXPECT_TRUE (allGlyphsColoured (r, rect (4, 4, 420, 12), juce::Colour (0xff58c878).withAlpha (0.85f)));

    // No RTA curve, no backed-off line, no hover box.
    EXPECT_FALSE (r.drewText ("RTA"));
    EXPECT_FALSE (r.drewText ("backedoff"));
    EXPECT_FALSE (r.drewText ("Hz"));
}

TEST_F (SpectrumDrawing, PeakLineFollowsGrab)
{
    struct Case
    {
        float grab;
        int y;
        const char* label;
    };
    // The three cases fit threshold = −8 − 24 · grab dB, then y = 299 · (−dB) / 60, truncated.
    // Example: 0.6 gives −22.4 dB and 111.6, so row 111.
    for (const auto& c : { Case { 0.6f, 111, "peak-22.4dB" }, Case { 0.35f, 81, "peak-16.4dB" }, Case { 1.0f, 159, "peak-32.0dB" } })
    {
        SCOPED_TRACE (c.label);
        qmtest::setParameter (*proc, "grab", c.grab);
        // The pane is rebuilt after each parameter change, so every case starts from a fresh pane
        // reading the new grab.
        makePane();
        const auto r = render();

        const juce::Colour red (0xffcc4444);
        // A solid line: every column, one row.
        for (const int x : { 300, 302, 304, 306, 450 })
            EXPECT_TRUE (colourNear (r.at (x, c.y), red)) << x;
        // Rows just above and below stay far from red, so the peak line is one row thick.
        EXPECT_FALSE (colourNear (r.at (450, c.y - 1), red, 40));
        EXPECT_FALSE (colourNear (r.at (450, c.y + 1), red, 40));
        // Label right-aligned in (W - 80, y - 11, 78, 10).
        EXPECT_EQ (r.textIn (rect (780, c.y - 11, 78, 10)), c.label);
        EXPECT_TRUE (allGlyphsColoured (r, rect (780, c.y - 11, 78, 10), red));
        // 780 + 78 = 858, so the label's right edge sits 2 pixels inside the right border.
        EXPECT_NEAR (r.glyphsIn (rect (780, c.y - 11, 78, 10)).back().right, 858.0f, 1.0f);
    }
}

TEST_F (SpectrumDrawing, PeakLineAtTheEditionsDefault)
{
    makePane();
    const auto r = render();
    // Without a grab parameter, the monitor edition's line lands where grab 0.35 puts it (−16.4
    // dB) and the other editions' where grab 0.6 does (−22.4 dB).
    const bool monitor = quillmaren::currentEdition().isMonitor();
    const int y = monitor ? 81 : 111;
    EXPECT_TRUE (colourNear (r.at (450, y), juce::Colour (0xffcc4444)));
    EXPECT_EQ (r.textIn (rect (780, y - 11, 78, 10)), monitor ? "peak-16.4dB" : "peak-22.4dB");
}

TEST_F (SpectrumDrawing, BackedOffLineOnlyAboveATenthOfADecibel)
{
    qmtest::setParameter (*proc, "grab", 0.5f); // threshold -20 dB
    makePane();
    const juce::Colour amber (0xffe0a030);
    // The bounding box of every pixel within 40 of amber over the whole image; an empty box means
    // nothing amber was drawn.
    auto amberPixels = [&amber] (const qmtest::Render& r) {
        return qmtest::boundsWhere (r.image, r.image.getBounds(), [&amber] (juce::Colour c) { return qmtest::isNear (c, amber, 40); });
    };

    // 0.1 dB is included in the silent cases, so the limit is inclusive; 0.11 at the end shows the
    // line.
    for (const float relief : { 0.0f, 0.05f, 0.1f })
    {
        // The third argument of setMeters is the relief in dB. Peak and level stay at 0, so the
        // gain-reduction box shows no reduction.
        setMeters (0.0f, 0.0f, relief);
        const auto r = render();
        EXPECT_TRUE (amberPixels (r).isEmpty()) << relief;
        EXPECT_FALSE (r.drewText ("backedoff")) << relief;
    }

    // 3 dB of relief moves the line to y(-17) = 84.7, drawn at 84, dashed.
    setMeters (0.0f, 0.0f, 3.0f);
    const auto r = render();
    qmtest::saveRender (r.image, "analyser-backed-off");
    // −20 + 3 = −17 dB, and 299 · 17 / 60 = 84.72 truncates to row 84.
    EXPECT_TRUE (dashedAt (r.image, 84, amber, 1, 100));
    EXPECT_TRUE (dashedAt (r.image, 84, amber, 401, 486));
    // Only one row in column 450, across the full image height, is amber: the line is one row
    // thick and nothing else amber is drawn in that column.
    EXPECT_EQ (rowsLike (r.image, 450, 0, 299, amber), std::vector<int> { 84 });
    // As with the peak label, the text box sits 11 rows above the line (84 − 11 = 73) and is
    // right-aligned to 858.
    EXPECT_EQ (r.textIn (rect (750, 73, 108, 10)), "backedoff+3.0");
    EXPECT_TRUE (allGlyphsColoured (r, rect (750, 73, 108, 10), amber));
    EXPECT_NEAR (r.glyphsIn (rect (750, 73, 108, 10)).back().right, 858.0f, 1.0f);

    // Just above the limit it shows.
    setMeters (0.0f, 0.0f, 0.11f);
    EXPECT_FALSE (amberPixels (render()).isEmpty());
}

TEST_F (SpectrumDrawing, GainReductionBox)
{
    // maxSquash sets the dB value that fills the whole 90-pixel bar.
    qmtest::setParameter (*proc, "maxSquash", 14.0f);
    makePane();

    // Box outline: 1.5 wide, centred on the box edges (734, 8, 118, 60 or 74).
    auto isOutline = [] (juce::Colour c) { return c.getBlue() > 0x30; };

    struct Case
    {
        const char* name;
        float peak, level;
        int notches;
        const char* value;
        float fillWidth;
    };
    // The displayed value is peak plus level: −4 + −3 = −7, and −20 + −5 = −25. The fill is 90 ·
    // reduction / 14, so 7 dB gives 45, and 25 dB is held at the full 90. The 1.8 entries only
    // place the track probe at 756.
    const Case cases[] = {
        { "no reduction", 0.0f, 0.0f, 0, "-0.0dB", 1.8f },
        { "7 dB of 14", -4.0f, -3.0f, 0, "-7.0dB", 45.0f },
        { "beyond max squash", -20.0f, -5.0f, 3, "-25.0dB", 90.0f },
        { "a little", -0.1f, -0.1f, 8, "-0.2dB", 1.8f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The fourth argument is the number of active notches. Any nonzero count makes the box
        // taller to hold the notch row.
        setMeters (c.peak, c.level, 0.0f, c.notches);
        const auto r = render();
        qmtest::saveRender (r.image, juce::String ("analyser-box-") + juce::String (c.name).replaceCharacter (' ', '-'));

        // The box spans y = 8 to 8 + 60 = 68, or to 8 + 74 = 82 when a notch row is shown.
        const int bottom = c.notches > 0 ? 82 : 68;
        // A 1.5-pixel stroke centred on x = 734 touches columns 733 and 734 but not 731 or 736;
        // the right edge 734 + 118 = 852 is probed the same way.
        EXPECT_TRUE (isOutline (r.at (733, 40)));
        EXPECT_TRUE (isOutline (r.at (734, 40)));
        EXPECT_FALSE (isOutline (r.at (731, 40)));
        EXPECT_FALSE (isOutline (r.at (736, 40)));
        EXPECT_TRUE (isOutline (r.at (851, 40)));
        EXPECT_TRUE (isOutline (r.at (852, 40)));
        EXPECT_FALSE (isOutline (r.at (854, 40)));
        EXPECT_TRUE (isOutline (r.at (790, 7)));
        EXPECT_TRUE (isOutline (r.at (790, 8)));
        EXPECT_TRUE (isOutline (r.at (790, bottom - 1)));
        EXPECT_TRUE (isOutline (r.at (790, bottom)));
        EXPECT_FALSE (isOutline (r.at (790, bottom + 2)));
        if (c.notches > 0)
        {
            // With the taller box, nothing is drawn along the short box's bottom edge at row 68.
            EXPECT_FALSE (isOutline (r.at (790, 68)));
        }

        // Texts: title, value and notch row, right-aligned in the content area ending at 842.
        EXPECT_EQ (r.textIn (rect (744, 14, 98, 11)), "GAINREDUCTION");
        EXPECT_TRUE (allGlyphsColoured (r, rect (744, 14, 98, 11), Palette::textDim));
        EXPECT_EQ (r.textIn (rect (744, 25, 98, 24)), c.value);
        EXPECT_TRUE (allGlyphsColoured (r, rect (744, 25, 98, 24), juce::Colours::white));
        for (auto area : { rect (744, 14, 98, 11), rect (744, 25, 98, 24) })
        {
            const auto g = r.glyphsIn (area);
            ASSERT_FALSE (g.empty());
            // Right-aligned to 842, which is 10 pixels inside the box's right edge at 852.
            EXPECT_NEAR (g.back().right, 842.0f, 1.5f);
            EXPECT_EQ (g.front().typeface, juce::Font::getDefaultMonospacedFontName());
        }
        EXPECT_FLOAT_EQ (r.glyphsIn (rect (744, 14, 98, 11)).front().height, 9.0f);
        EXPECT_FALSE (r.glyphsIn (rect (744, 14, 98, 11)).front().bold);
        EXPECT_FLOAT_EQ (r.glyphsIn (rect (744, 25, 98, 24)).front().height, 20.0f);
        EXPECT_TRUE (r.glyphsIn (rect (744, 25, 98, 24)).front().bold);

        if (c.notches > 0)
        {
            EXPECT_EQ (r.textIn (rect (744, 57, 98, 19)), "NOTCH" + juce::String (c.notches));
            EXPECT_TRUE (allGlyphsColoured (r, rect (744, 57, 98, 19), Palette::textDim));
            EXPECT_TRUE (r.glyphsIn (rect (744, 57, 98, 19)).front().bold);
        }
        else
        {
            // Without notches the notch row area holds no text at all.
            EXPECT_EQ (r.textIn (rect (744, 55, 98, 20)), "");
        }

        // Bar: track (752, 51, 90, 4); accent fill from its left end.
        const int fillEnd = 752 + (int) c.fillWidth;
        // The left end of the track gets a loose tolerance of 60, unlike the exact probes inside
        // the fill.
        EXPECT_TRUE (colourNear (r.at (752, 52), Palette::accent, 60));
        // Fills of 4 pixels or less are too short for a probe 3 pixels inside their end.
        if (c.fillWidth > 4.0f)
        {
            EXPECT_TRUE (colourNear (r.at (fillEnd - 3, 52), Palette::accent));
            EXPECT_TRUE (colourNear (r.at (fillEnd - 3, 53), Palette::accent));
        }
        // Skipped when the fill reaches the track's end: a 90-pixel fill ends at 842, and 845 lies
        // beyond the track.
        if (fillEnd + 3 < 840)
        {
            EXPECT_TRUE (colourNear (r.at (fillEnd + 3, 52), Palette::track));
            EXPECT_TRUE (colourNear (r.at (fillEnd + 3, 53), Palette::track));
        }
        // Just above the bar, the box fill at 75 percent alpha lies over the shaded background, so
        // the shade at column 800 shows through the box.
        EXPECT_TRUE (colourNear (r.at (800, 50), over (Palette::analyserBackground.withAlpha (0.75f), over (shade, bg)), 3));
        // Row 55 lies below the track's rows 51 to 54.
        EXPECT_FALSE (colourNear (r.at (800, 55), Palette::track, 10));
    }
}

TEST_F (SpectrumDrawing, BarScaleIsMaxSquash)
{
    struct Case
    {
        float maxSquash; // 0: the edition's default
        float reduction;
    };
    // Each case asks for half of the scale except the default case, where 4.5 dB is divided by the
    // edition's own maxSquash.
    for (const auto& c : { Case { 0.0f, 4.5f }, Case { 6.0f, 3.0f }, Case { 24.0f, 12.0f }, Case { 9.0f, 4.5f } })
    {
        SCOPED_TRACE (c.maxSquash);
        // A new processor per case, so a maxSquash set in one case cannot carry into the default
        // case.
        proc = std::make_unique<RuvaneProcessor>();
        if (c.maxSquash > 0.0f)
            qmtest::setParameter (*proc, "maxSquash", c.maxSquash);
        const float scale = c.maxSquash > 0.0f ? c.maxSquash : quillmaren::editionDefault (quillmaren::params::maxSquash);
        makePane();
        // Only the peak stage reduces. The bar fill uses the total reduction against the scale.
        setMeters (-c.reduction, 0.0f);
        const auto r = render();

        // Example: scale 24 and 12 dB give 752 + 90 · 12 / 24 = 797.
        const int fillEnd = 752 + (int) (90.0f * c.reduction / scale);
        EXPECT_TRUE (colourNear (r.at (fillEnd - 2, 52), Palette::accent));
        EXPECT_TRUE (colourNear (r.at (fillEnd + 2, 52), Palette::track));
    }
}

TEST_F (SpectrumDrawing, OutputBarColourTellsWhichStageIsReducing)
{
    qmtest::setParameter (*proc, "bands", 8.0f);
    makePane();
    ASSERT_EQ (PaneAccess::bandCount (*pane), 8);
    // 8 columns of 107.5: input bar on [x, x + 53.25), output bar on [x + 53.25, x + 106.5).

    struct Case
    {
        const char* name;
        float peak, level;
        float in, out;
        juce::uint32 colour;
    };
    // Outputs within 0.5 dB of the input, boundaries included, are green; more than 0.5 above is
    // red, whatever the stages do. Only when the output is more than 0.5 below does the stage
    // colour apply: blue for neither, orange for peak, teal for level, violet for both. A meter
    // must go below −0.5 to count as reducing.
    const Case cases[] = {
        { "neither reducing (-0.4, -0.4)", -0.4f, -0.4f, -30.0f, -40.0f, 0x335090e0 },
        { "peak only (-0.6, 0)", -0.6f, 0.0f, -30.0f, -40.0f, 0x33ff5c33 },
        { "level only (0, -0.6)", 0.0f, -0.6f, -30.0f, -40.0f, 0x3340c0c0 },
        { "both (-0.6, -0.6)", -0.6f, -0.6f, -30.0f, -40.0f, 0x338f6bff },
        { "meter exactly -0.5 is not reducing", -0.5f, -0.5f, -30.0f, -40.0f, 0x335090e0 },
        { "output above input", -0.6f, -0.6f, -30.0f, -20.0f, 0x33e05858 },
        { "output exactly 0.5 above", -0.6f, -0.6f, -30.0f, -29.5f, 0x3358c878 },
        { "output exactly 0.5 below", -0.6f, -0.6f, -30.0f, -30.5f, 0x3358c878 },
        { "output level with input", -6.0f, -6.0f, -30.0f, -30.0f, 0x3358c878 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setMeters (c.peak, c.level);
        // Levels are written directly without a tick, and every other band is held at −60 so only
        // column 4 draws.
        std::fill (PaneAccess::inputLevels (*pane).begin(), PaneAccess::inputLevels (*pane).end(), -60.0f);
        std::fill (PaneAccess::outputLevels (*pane).begin(), PaneAccess::outputLevels (*pane).end(), -60.0f);
        PaneAccess::inputLevels (*pane)[4] = c.in;
        PaneAccess::outputLevels (*pane)[4] = c.out;
        const auto r = render();

        // 4 · 107.5 = 430. Probe x + 20 is in the input half and x + 80 = 510 in the output half,
        // which starts at 483.25.
        const int x = 430; // column 4
        // The input bar always uses this fixed colour; only the output bar changes with the
        // stages.
        EXPECT_TRUE (colourNear (r.at (x + 20, 255), over (juce::Colour (0x22607090), bg)));
        EXPECT_TRUE (colourNear (r.at (x + 80, 255), over (juce::Colour (c.colour), bg)));
        // The bars stop at their levels: above -30 dB (y = 149.5) only background.
        EXPECT_TRUE (colourNear (r.at (x + 20, 140), bg));
        // The last pixel of the column is the 1-pixel gap.
        EXPECT_TRUE (colourNear (r.at (x + 107, 255), bg, 3));
        // Neighbouring columns at -60 draw nothing.
        EXPECT_TRUE (colourNear (r.at (x + 107 + 20, 255), bg));
    }

    // A level above 0 dB fills the whole height.
    setMeters (0.0f, 0.0f);
    // Above 0 dB the bar is clamped to the full height, so even row 1 inside column 4's input half
    // is covered.
    PaneAccess::inputLevels (*pane)[4] = 6.0f;
    const auto r = render();
    EXPECT_TRUE (colourNear (r.at (450, 1), over (juce::Colour (0x22607090), bg)));
}

TEST_F (SpectrumDrawing, MakeUpWindowShading)
{
    struct Case
    {
        float lf, hf;
        std::vector<int> shaded, clear;
    };
    const Case cases[] = {
        // 100 Hz -> x 200.37, 8000 Hz -> x 745.92.
        { 100.0f, 8000.0f, { 150, 199, 747, 800, 858 }, { 202, 450, 744 } },
        // 20 kHz leaves the right side clear.
        { 100.0f, 20000.0f, { 150, 199 }, { 202, 450, 800, 858 } },
        // 250 Hz -> x 314.45, 5000 Hz -> x 687.41.
        { 250.0f, 5000.0f, { 150, 300, 313, 690, 800 }, { 316, 450, 600, 685 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.lf) + " .. " + std::to_string (c.hf));
        // Both corners are set before makePane, and the pane is rebuilt for each case.
        qmtest::setParameter (*proc, "lfCorner", c.lf);
        qmtest::setParameter (*proc, "hfCorner", c.hf);
        makePane();
        const auto r = render();
        // Shaded columns lie left of the lf corner or right of the hf corner. Tolerance 1 tells
        // apart the plain and shaded backgrounds right next to each corner.
        for (const int x : c.shaded)
            EXPECT_TRUE (colourNear (r.at (x, 150), over (shade, bg), 1)) << "shaded at " << x;
        for (const int x : c.clear)
            EXPECT_TRUE (colourNear (r.at (x, 150), bg, 1)) << "clear at " << x;
    }
}

TEST_F (SpectrumDrawing, RtaCurveOnlyWhileActive)
{
    qmtest::setParameter (*proc, "bands", 8.0f);
    makePane();
    std::fill (PaneAccess::micLevels (*pane).begin(), PaneAccess::micLevels (*pane).end(), -20.0f); // y = 99.67

    const auto inactive = render();
    // While RTA is inactive, the curve's row and the RTA label area are left untouched even though
    // micLevels holds −20 dB.
    EXPECT_TRUE (colourNear (inactive.at (450, 99), bg));
    EXPECT_EQ (inactive.textIn (rect (826, 44, 30, 10)), "");

    // The flag is read again at paint time, so the same pane draws the curve without a tick.
    proc->rtaActive.store (true);
    const auto r = render();
    qmtest::saveRender (r.image, "analyser-rta");
    // A 1-wide white line at half alpha from the first column's centre to the last one's.
    EXPECT_GT (brightness (r.at (450, 99)), 0x50);
    EXPECT_GT (brightness (r.at (60, 99)), brightness (r.at (60, 95)) + 0x20);
    // 107.5 / 2 = 53.75 is the first column's centre; x = 40 lies before the curve starts and
    // shows only the shaded background.
    EXPECT_TRUE (colourNear (r.at (40, 99), over (shade, bg), 3)); // left of the first centre (53.75)
    // Inside the shaded part the curve is darkened too.
    EXPECT_LT (brightness (r.at (150, 99)), brightness (r.at (450, 99)));

    EXPECT_EQ (r.textIn (rect (826, 44, 30, 10)), "RTA");
    EXPECT_TRUE (allGlyphsColoured (r, rect (826, 44, 30, 10), juce::Colours::white.withAlpha (0.5f)));
    EXPECT_NEAR (r.glyphsIn (rect (826, 44, 30, 10)).back().right, 856.0f, 1.0f);

    // The curve follows the band levels: band 3 at -10 dB peaks at (376.25, 49.8).
    PaneAccess::micLevels (*pane)[3] = -10.0f;
    const auto peak = render();
    EXPECT_GT (std::max (brightness (peak.at (376, 49)), brightness (peak.at (376, 50))), 0x40);
    // Once band 3 moves, the curve no longer crosses (376, 99), so that pixel is back to the
    // background.
    EXPECT_TRUE (colourNear (peak.at (376, 99), bg, 3));
}

TEST_F (SpectrumDrawing, FrequencyRowsTooCloseToAnEdgeAreLeftOut)
{
    struct Case
    {
        int width;
        std::vector<const char*> labels;
    };
    const Case cases[] = {
        { 19, { "50", "100", "200", "500", "1k", "2k", "5k" } },
        { 15, { "100", "200", "500", "1k", "2k", "5k" } },
        { 9, { "100", "200", "500", "1k", "2k" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        // At these widths the labels pile up. Labels are left out by their distance to an edge: at
        // width 15, 50 Hz maps to about x = 1.99 and disappears, while at width 9, 100 Hz at about
        // 2.10 stays.
        makePane (c.width, 299);
        const auto r = render();

        // Labels overlap at these widths: compare the characters drawn in the label row.
        juce::String drawn, expected;
        // The area reaches far past both sides of the narrow pane so that labels spilling over an
        // edge are still collected.
        for (const auto& g : r.glyphsIn ({ -100.0f, 287.0f, 300.0f, 11.0f }))
            drawn << juce::String::charToString (g.ch);
        for (const auto* l : c.labels)
            expected << l;
        // Sorting the characters compares the drawn and expected labels as collections of
        // characters, since overlapping glyphs give no dependable order.
        auto sorted = [] (juce::String s) {
            std::string t = s.toStdString();
            std::sort (t.begin(), t.end());
            return t;
        };
        EXPECT_EQ (sorted (drawn), sorted (expected));
    }
}

TEST_F (SpectrumDrawing, HoverReadOut)
{
    makePane();
    ASSERT_EQ (PaneAccess::bandCount (*pane), 48);
    // 860 / 48 ≈ 17.92 pixels per band.
    const float colW = 860.0f / 48.0f;

    struct Case
    {
        const char* name;
        float mx, my;
        float in, out;
        const char* first;
        const char* second; // without spaces
        juce::uint32 secondColour;
        int boxX, boxY; // -1: left of the cursor
    };
    // Boxes to the right start at mx + 8 (630.5 gives 638). The box's top follows my − 36, held
    // between 2 and 267: 20 gives 2, and 320 gives 267. Positions outside the pane read the
    // clamped edges.
    const Case cases[] = {
        { "left edge, near the top", 0.0f, 20.0f, -23.4f, -25.1f, "20Hz", "in-23.4out-25.1\xce\x94-1.7dB", 0xff5090e0, 8, 2 },
        { "middle", 430.0f, 100.0f, -60.0f, -60.0f, "632Hz", "in-60.0out-60.0\xce\x94+0.0dB", 0xff58c878, 438, 64 },
        // The box goes left once it would come closer than 8 pixels to the right edge.
        { "box just fits on the right", 630.5f, 100.0f, -60.0f, -60.0f, "3.17kHz", "in-60.0out-60.0\xce\x94+0.0dB", 0xff58c878, 638, 64 },
        { "box just too wide for the right", 640.0f, 100.0f, -60.0f, -60.0f, "3.42kHz", "in-60.0out-60.0\xce\x94+0.0dB", 0xff58c878, -1, 64 },
        { "output up", 600.0f, 150.0f, -40.0f, -30.0f, "2.48kHz", "in-40.0out-30.0\xce\x94+10.0dB", 0xffe05858, 608, 114 },
        { "right edge", 860.0f, 100.0f, -12.0f, -12.4f, "20.0kHz", "in-12.0out-12.4\xce\x94-0.4dB", 0xff58c878, -1, 64 },
        { "near the bottom", 700.0f, 298.0f, -12.0f, -12.4f, "5.53kHz", "in-12.0out-12.4\xce\x94-0.4dB", 0xff58c878, -1, 262 },
        { "beyond the right edge and below the pane", 2000.0f, 320.0f, -12.0f, -12.4f, "20.0kHz", "in-12.0out-12.4\xce\x94-0.4dB", 0xff58c878, -1, 267 },
        { "left of the pane", -50.0f, 37.0f, -23.4f, -25.1f, "20Hz", "in-23.4out-25.1\xce\x94-1.7dB", 0xff5090e0, 8, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // mx = 860 would give band 48, so the band index is clamped to 47, as is −50 to 0.
        const float mx = juce::jlimit (0.0f, 860.0f, c.mx);
        const int band = juce::jlimit (0, 47, (int) (mx / colW));
        std::fill (PaneAccess::inputLevels (*pane).begin(), PaneAccess::inputLevels (*pane).end(), -60.0f);
        std::fill (PaneAccess::outputLevels (*pane).begin(), PaneAccess::outputLevels (*pane).end(), -60.0f);
        PaneAccess::inputLevels (*pane)[(size_t) band] = c.in;
        PaneAccess::outputLevels (*pane)[(size_t) band] = c.out;

        pane->mouseMove (mouseAt (c.mx, c.my));
        const auto r = render();
        if (c.mx == 430.0f)
            qmtest::saveRender (r.image, "analyser-hover");

        // Box geometry from the texts: width 7 per character of the longer line, plus 12.
        const juce::String second = juce::String::fromUTF8 (c.second);
        const int secondLength = second.length() + 8; // the eight spaces the line holds
        // Example: the middle case's second line is 22 characters, plus 8 spaces gives 30, so tw =
        // 210.
        const int tw = 7 * std::max (secondLength, (int) juce::String (c.first).length() + 1);
        const int boxX = c.boxX >= 0 ? c.boxX : (int) mx - tw - 20;

        const auto firstArea = rect (boxX + 6, c.boxY + 1, tw, 14);
        const auto secondArea = rect (boxX + 6, c.boxY + 15, tw, 14);
        // The read-out is the only bold 11 text; other labels may lie under the box.
        auto readOut = [] (const qmtest::DrawnGlyph& g) { return g.bold && g.height == 11.0f; };
        EXPECT_EQ (r.textIn (firstArea, readOut), juce::String (c.first).removeCharacters (" "));
        EXPECT_EQ (r.textIn (secondArea, readOut), second);
        std::vector<qmtest::DrawnGlyph> firstGlyphs;
        for (const auto& g : r.glyphsIn (firstArea))
            if (readOut (g))
                firstGlyphs.push_back (g);
        ASSERT_FALSE (firstGlyphs.empty());
        EXPECT_NEAR (firstGlyphs.front().x, (float) (boxX + 6), 0.6f); // left-justified
        const auto hoverFont = qmfont::options (11.0f, juce::Font::bold);
        EXPECT_NEAR (firstGlyphs.front().y, qmtest::centredBaseline ((float) c.boxY + 1.0f, 14.0f, hoverFont), 0.01f);
        for (const auto& g : r.glyphsIn (secondArea))
        {
            if (readOut (g))
            {
                EXPECT_NEAR (g.y, qmtest::centredBaseline ((float) c.boxY + 15.0f, 14.0f, hoverFont), 0.01f);
            }
        }
        // The second line's colour follows output minus input in these cases: −1.7 is blue, +10.0
        // is red, and within ±0.4 is green.
        for (const auto& g : firstGlyphs)
            EXPECT_EQ (g.colour, juce::Colour (0xff40c0c0));
        for (const auto& g : r.glyphsIn (secondArea))
        {
            if (readOut (g))
            {
                EXPECT_EQ (g.colour, juce::Colour (c.secondColour));
            }
        }
        // Nothing of the read-out outside the two rows.
        int readOutGlyphs = 0;
        for (const auto& g : r.glyphs)
            readOutGlyphs += readOut (g) ? 1 : 0;
        // The count of bold-11 glyphs in the whole render must equal the two lines' lengths, so no
        // read-out text lands outside the two rows.
        EXPECT_EQ (readOutGlyphs, juce::String (c.first).removeCharacters (" ").length() + second.length());

        // Cursor.
        const int cx = (int) mx == 860 ? 859 : (int) mx;
        if ((int) mx < 860)
        {
            EXPECT_GT (brightness (r.at (cx, 200)), 0x60);
        }
    }

    // After the mouse leaves, the marker that only the second line carries is gone from the whole
    // pane.
    pane->mouseExit (mouseAt (0.0f, 0.0f));
    const auto after = render();
    EXPECT_EQ (after.textIn (rect (0, 0, 860, 299)).contains (juce::String::fromUTF8 ("\xce\x94")), false);
}

TEST_F (SpectrumDrawing, HoverFrequencyTextDecidesOnTheUnroundedValue)
{
    makePane();
    struct Case
    {
        float hz;
        const char* text;
    };
    // The format is chosen on the unrounded frequency: 999.7 is below 1000 and so prints as whole
    // Hz, "1000Hz", rather than switching to kHz. Below 10 kHz two decimals are used ("10.00kHz"
    // for 9999.9), above it one ("12.3kHz").
    for (const auto& c : { Case { 999.7f, "1000Hz" }, Case { 9999.9f, "10.00kHz" }, Case { 440.0f, "440Hz" },
                           Case { 1500.0f, "1.50kHz" }, Case { 12345.0f, "12.3kHz" } })
    {
        SCOPED_TRACE (c.text);
        // Inverts the pane's logarithmic x-to-frequency scale. The next two asserts confirm that
        // the float round trip stays on the same side of 1 kHz and 10 kHz as the case's frequency.
        const float mx = 860.0f * std::log (c.hz / 20.0f) / 6.9077554f;
        const float f = 20.0f * std::exp (mx / 860.0f * 6.9077554f);
        ASSERT_EQ (f < 1000.0f, c.hz < 1000.0f);
        ASSERT_EQ (f < 10000.0f, c.hz < 10000.0f);

        pane->mouseMove (mouseAt (mx, 150.0f));
        const auto r = render();
        // The first line is the only cyan text in the lower half.
        juce::String text;
        // Rows 100 to 299; the mouse at y = 150 keeps the box inside this range.
        for (const auto& g : r.glyphsIn ({ 0.0f, 100.0f, 860.0f, 199.0f }))
            if (g.colour == juce::Colour (0xff40c0c0) && g.bold)
                text << juce::String::charToString (g.ch);
        EXPECT_EQ (text, c.text);
    }
}

// A busy moment, analysed from real signals: voice-like input with a strong 1 kHz partial,
// output 6 dB lower with both stages reducing, the reference microphone on, the governor
// backing off and two notches active; the mouse over the 1 kHz band. Saved for a person to
// look at, and checked where the picture must show the stages at work.
TEST_F (SpectrumDrawing, BusySceneFromRealSignals)
{
    proc->setRateAndBufferSizeDetails (48000.0, 512);
    makePane();

    const int n = 8192;
    std::vector<float> input ((size_t) n), output ((size_t) n), mic ((size_t) n);
    juce::Random rng (11);
    float lowpassed = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        const double t = (double) i / 48000.0;
        // A one-pole lowpass with coefficient 0.05 on uniform noise in [−1, 1).
        lowpassed += 0.05f * ((rng.nextFloat() * 2.0f - 1.0f) - lowpassed); // darker noise
        const float voice = (float) (0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * t)
                                     + 0.1 * std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t)
                                     + 0.05 * std::sin (2.0 * juce::MathConstants<double>::pi * 3300.0 * t))
                            + 0.3f * lowpassed;
        input[(size_t) i] = voice;
        // Half amplitude is 20 · log10(0.5) ≈ −6.02 dB in every band, which the check below relies
        // on.
        output[(size_t) i] = 0.5f * voice;
        mic[(size_t) i] = 0.7f * voice + 0.01f * (rng.nextFloat() * 2.0f - 1.0f);
    }
    qmtest::push (proc->inputFifo, input);
    qmtest::push (proc->outputFifo, output);
    qmtest::push (proc->rtaFifo, mic);
    proc->rtaActive.store (true);
    // Peak −4.2 and level −2.5 are both below −0.5, so both stages count as reducing. The box
    // shows −4.2 − 2.5 = −6.7, the relief reads +2.0, and two notches are shown.
    setMeters (-4.2f, -2.5f, 2.0f, 2);

    // Three ticks analyse the pushed buffers before the render.
    for (int i = 0; i < 3; ++i)
        pane->timerCallback();

    const auto& edges = PaneAccess::bandEdges (*pane);
    int band1k = 0;
    // Stops at the first band whose upper edge reaches 1000 Hz, so that band holds 1 kHz.
    while (edges[(size_t) band1k + 1] < 1000.0f)
        ++band1k;
    const float colW = 860.0f / (float) PaneAccess::bandCount (*pane);
    pane->mouseMove (mouseAt (((float) band1k + 0.5f) * colW, 140.0f));

    const auto r = render();
    qmtest::saveRender (r.image, "analyser-scene");

    // The 1 kHz output bar sits 6 dB under its input, in the colour of both stages reducing.
    EXPECT_NEAR (PaneAccess::inputLevels (*pane)[(size_t) band1k] - PaneAccess::outputLevels (*pane)[(size_t) band1k], 6.02f, 0.05f);
    // Three quarters of the column's drawn width falls inside the output half of the column.
    const int outX = (int) ((float) band1k * colW + (colW - 1.0f) * 0.75f);
    EXPECT_TRUE (colourNear (r.at (outX, 280), over (juce::Colour (0x338f6bff), bg)));
    EXPECT_TRUE (r.drewText ("GAINREDUCTION"));
    EXPECT_TRUE (r.drewText ("-6.7dB"));
    EXPECT_TRUE (r.drewText ("NOTCH2"));
    EXPECT_TRUE (r.drewText ("backedoff+2.0"));
    EXPECT_TRUE (r.drewText ("RTA"));
    // −6.02 dB rounds to one decimal as −6.0 in the hover read-out over the 1 kHz band.
    EXPECT_TRUE (r.drewText (juce::String::fromUTF8 ("\xce\x94-6.0dB")));
}
