#include "ui/SpectrumPane.h"

#include "engine/Engine.h"
#include "plugin/EditionDefaults.h"
#include "plugin/ParameterTable.h"
#include "plugin/RuvaneProcessor.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"

#include <algorithm>
#include <cmath>

namespace
{
// Samples between the newest one and the start of the analysed frame's ring position:
// the frame is the 2048 samples behind the write index, i.e. starting 8192 - 2048 slots on.
constexpr std::uint32_t frameOffset = AnalysisFifo::size - (std::uint32_t) SpectrumPane::fftSize;

constexpr int highestBin = SpectrumPane::fftSize / 2 - 1;  // bin fftSize/2 (Nyquist) and bin 0 (DC) are never read
constexpr float magnitudeScale = 0.001953125f;   // 1/512: a full-scale sine at a bin centre reads 1.0 after the Hann window
constexpr float fallPerTick = 2.0f;              // dB; 60 dB per second at 30 ticks a second
constexpr float binHzWithoutRate = 23.4375f;     // the 48 kHz value, until the processor is prepared
constexpr float lnThousand = 6.9077554f;         // three decades from 20 Hz to 20 kHz
constexpr float sampleLimit = 1.0e9f;            // +180 dBFS: larger samples, NaN and infinities read as 0

int roundHalfAway (float v) { return (int) std::lround (v); }

// Colours of the analyser's own, not in the palette. The bars are translucent so the grid
// and the other bars show through them.
const juce::Colour inputBarColour { 0x22607090 };
const juce::Colour outputUpColour { 0x33e05858 };
const juce::Colour outputSameColour { 0x3358c878 };
const juce::Colour downBothColour { 0x338f6bff };
const juce::Colour downOtherColour { 0x335090e0 };
const juce::Colour shadingColour { 0x30000000 };
const juce::Colour legendColour { 0xff58c878 };
const juce::Colour gridLabelColour { 0xff707078 };
const juce::Colour borderColour { 0xff333344 };
const juce::Colour hoverUpColour { 0xffe05858 };
const juce::Colour hoverDownColour { 0xff5090e0 };
const juce::Colour hoverSameColour { 0xff58c878 };

// Colours taken from the palette. Functions, not constants: the palette lives in another
// translation unit, whose statics may not be initialised yet while this one's are.
constexpr float barAlpha = 0.2f; // 0x33, as the other output-bar colours
juce::Colour downPeakColour()  { return Palette::accent.withAlpha (barAlpha); }
juce::Colour downLevelColour() { return Palette::teal.withAlpha (barAlpha); }
juce::Colour hoverBoxColour()  { return Palette::analyserBackground.withAlpha ((juce::uint8) 0xdd); }

struct GridFrequency
{
    float hz;
    const char* label;
};

constexpr GridFrequency gridFrequencies[] = {
    { 50.0f, "50" },   { 100.0f, "100" }, { 200.0f, "200" },  { 500.0f, "500" },
    { 1000.0f, "1k" }, { 2000.0f, "2k" }, { 5000.0f, "5k" }, { 10000.0f, "10k" },
};

struct GridLevel
{
    float db;
    const char* label;
};

constexpr GridLevel gridLevels[] = {
    { 0.0f, "0" }, { -12.0f, "-12" }, { -24.0f, "-24" }, { -36.0f, "-36" }, { -48.0f, "-48" },
};

namespace params = quillmaren::params;

// The parameter's value; its default in this edition when the edition has no such parameter.
float parameterOr (const RuvaneProcessor& proc, const params::Parameter& parameter)
{
    if (auto* p = proc.apvts.getRawParameterValue (parameter.id))
        return p->load (std::memory_order_relaxed);
    return quillmaren::editionDefault (parameter);
}
} // namespace

SpectrumPane::SpectrumPane (RuvaneProcessor& processor)
    : proc (processor),
      fft (fftOrder),
      window {},
      fftData {},
      bandCount (48),
      grabParam (nullptr),
      bandsParam (nullptr),
      mousePos (0.0f, 0.0f),
      hovering (false)
{
    grabParam = proc.apvts.getRawParameterValue (params::grab.id);
    bandsParam = proc.apvts.getRawParameterValue (params::bands.id);

    // Periodic Hann window: one full cosine period over the frame, window[0] = 0, window[1024] = 1.
    for (int i = 0; i < fftSize; ++i)
        window[i] = 0.5f - 0.5f * std::cos (((float) i * 6.2831855f) * 0.00048828125f);

    setBandCount (roundHalfAway (bandsParam != nullptr ? bandsParam->load (std::memory_order_relaxed)
                                                       : quillmaren::editionDefault (params::bands)));

    setInterceptsMouseClicks (true, false);
    startTimerHz (30);
}

SpectrumPane::~SpectrumPane() = default;

void SpectrumPane::setBandCount (int n)
{
    n = std::clamp (n, minBands, maxBands);
    bandCount = n;

    bandEdges.resize ((size_t) n + 1);
    for (int i = 0; i <= n; ++i)
        bandEdges[(size_t) i] = std::pow (1000.0f, (float) i / (float) n) * 20.0f;

    // Levels of the old layout mean nothing in the new one: start again from the floor.
    inDb.assign ((size_t) n, floorDb);
    outDb.assign ((size_t) n, floorDb);
    micDb.assign ((size_t) n, floorDb);
}

void SpectrumPane::timerCallback()
{
    if (bandsParam != nullptr)
    {
        const int r = roundHalfAway (bandsParam->load (std::memory_order_relaxed));
        if (r != bandCount)
            setBandCount (r);
    }

    analyseFifo (proc.inputFifo, inDb);
    analyseFifo (proc.outputFifo, outDb);

    // While the sidechain is off its buffer holds nothing new: skip the transform and keep
    // the last curve, so it carries on from there when the sidechain returns.
    if (proc.rtaActive.load (std::memory_order_relaxed))
        analyseFifo (proc.rtaFifo, micDb);

    repaint();
}

void SpectrumPane::analyseFifo (const AnalysisFifo& fifo, std::vector<float>& levels)
{
    // The acquire load pairs with the audio thread's release store, so the samples behind
    // the index are complete. The audio thread writes 6144 slots away from the frame, so it
    // would have to run that far ahead during this copy to disturb it.
    // A NaN or an infinity in the frame (or a finite sample large enough to overflow the
    // transform) would turn whole bands into NaN, which reads as the floor, or +inf, which
    // never falls again. Such a sample is not audio: it reads as silence, and the frame shows
    // the rest of the signal. The comparison is false for NaN.
    const std::uint32_t w = fifo.writeIndex.load (std::memory_order_acquire);
    for (std::uint32_t i = 0; i < (std::uint32_t) fftSize; ++i)
    {
        const float v = fifo.data[(w + frameOffset + i) & AnalysisFifo::mask].load (std::memory_order_relaxed);
        fftData[i] = std::abs (v) <= sampleLimit ? v : 0.0f;
    }

    for (int i = 0; i < fftSize; ++i)
        fftData[i] *= window[i];

    std::fill (fftData + fftSize, fftData + 2 * fftSize, 0.0f);

    fft.performFrequencyOnlyForwardTransform (fftData, false);

    const double rate = proc.getSampleRate();
    const float binHz = rate > 0.0 ? (float) rate * 0.00048828125f : binHzWithoutRate;

    if (bandCount < 1 || levels.size() < (size_t) bandCount || bandEdges.size() < (size_t) bandCount + 1)
        return;

    for (int b = 0; b < bandCount; ++b)
    {
        int lo = (int) std::floor (bandEdges[(size_t) b] / binHz);
        lo = std::min (lo, highestBin);
        lo = std::max (lo, 1);

        int hi = (int) std::ceil (bandEdges[(size_t) b + 1] / binHz);
        if (lo > hi)
            hi = lo;
        else
            hi = std::min (hi, highestBin);

        float sum = 0.0f;
        for (int k = lo; k <= hi; ++k)
        {
            const float m = fftData[k] * magnitudeScale;
            sum += m * m;
        }

        const int count = hi - lo + 1;
        const float rms = std::sqrt (sum / (float) count);
        const float level = rms > 0.0f ? std::max (20.0f * std::log10 (rms), floorDb) : floorDb;

        // Rise at once so peaks show, fall slowly so they can be read. A stored level that is
        // not finite (it can only come from outside) restarts from this tick's level.
        auto& old = levels[(size_t) b];
        const float previous = std::isfinite (old) ? old : level;
        old = level > previous ? level : std::max (previous - fallPerTick, level);
    }
}

void SpectrumPane::mouseMove (const juce::MouseEvent& e)
{
    mousePos = e.position;
    hovering = true;
    repaint();
}

void SpectrumPane::mouseExit (const juce::MouseEvent&)
{
    hovering = false;
    repaint();
}

//==============================================================================
// Painting. Each layer of the pane has its own function, called by paint in drawing order;
// each sets the colour and font it draws with, so no layer depends on what another left set.
namespace
{
// The level scale spans floorDb (bottom edge) to 0 dB (top edge).
constexpr float levelSpanDb = -SpectrumPane::floorDb;

// An output bar, or a stage's meter, counts as moved only beyond this margin, so that
// rounding noise does not flicker the colours.
constexpr float colourMarginDb = 0.5f;

// Below this the squash governor has not moved the threshold visibly.
constexpr float minShownReliefDb = 0.1f;

// The level stage's target as a fraction of the height from the top, y(target) / H: the same
// scale as the threshold lines below.
constexpr float levelTargetFraction = 1.0f - (rvdsp::Engine::targetLevelDb + levelSpanDb) / levelSpanDb;

// Lines and labels are kept this far from the side edges, and the frequency labels take this
// strip at the bottom.
constexpr float gridEdgeMargin = 2.0f;
constexpr float frequencyLabelStrip = 12.0f;

// The gain-reduction box in the top right corner.
constexpr float grBoxWidth = 118.0f;
constexpr float grBoxMargin = 8.0f;
constexpr float grBoxHeight = 60.0f;
constexpr float grBoxHeightWithNotches = 74.0f;
constexpr float grBarWidth = 90.0f;
constexpr float grBarMinFill = 1.8f;    // a sliver stays visible at no reduction
constexpr float grBarMinRatio = 0.02f;  // below this share of the range the sliver is drawn
constexpr float grMinRangeDb = 1.0f;    // a Max Squash below this still scales the bar by 1 dB

// The hover read-out's box: a rough character width for its bold 11 font, and its height.
constexpr int hoverCharWidth = 7;
constexpr int hoverBoxHeight = 30;

// What one paint reads, taken once at its start: the meters and parameters are each loaded
// once, so every layer shows the same moment.
struct PaneSnapshot
{
    int W, H;
    float Wf, Hf;
    int bandCount;
    float colW;
    const std::vector<float>& inDb;
    const std::vector<float>& outDb;
    const std::vector<float>& micDb;

    float peakGain, levelGain, relief;
    int notches;
    bool rta;
    float lf, hf, maxSquash;
    float thr;

    // Level in dB to y: 0 dB at the top edge, the floor at the bottom edge.
    float yOf (float d) const { return Hf * (1.0f - (std::max (d, SpectrumPane::floorDb) + levelSpanDb) / levelSpanDb); }
    // Frequency to x: 20 Hz at the left edge, 20 kHz at the right edge.
    float xOf (float f) const { return std::log (f / 20.0f) * Wf / lnThousand; }
};

juce::Colour gridLineColour() { return juce::Colours::white.withAlpha (0.05f); }

void paintBackground (juce::Graphics& g)
{
    g.fillAll (Palette::analyserBackground);
}

// The colour of output bars that sit below their input, by which stage is cutting.
juce::Colour downColourFor (const PaneSnapshot& s)
{
    const bool peakReducing = s.peakGain < -colourMarginDb;
    const bool levelReducing = s.levelGain < -colourMarginDb;
    if (peakReducing && levelReducing)
        return downBothColour;
    if (peakReducing)
        return downPeakColour();
    if (levelReducing)
        return downLevelColour();
    return downOtherColour;
}

// Input bar on the left half of each column, output bar on the right half, a pixel between
// columns.
void paintBandColumns (juce::Graphics& g, const PaneSnapshot& s, juce::Colour downColour)
{
    const float half = (s.colW - 1.0f) * 0.5f;
    for (int i = 0; i < s.bandCount; ++i)
    {
        const float x = (float) i * s.colW;
        const float in = s.inDb[(size_t) i];
        const float out = s.outDb[(size_t) i];

        const float yIn = s.yOf (in);
        g.setColour (inputBarColour);
        g.fillRect (x, yIn, half, s.Hf - yIn);

        juce::Colour outColour = outputSameColour;
        if (out > in + colourMarginDb)
            outColour = outputUpColour;
        else if (in - colourMarginDb > out)
            outColour = downColour;

        const float yOut = s.yOf (out);
        g.setColour (outColour);
        g.fillRect (x + half, yOut, half, s.Hf - yOut);
    }
}

// The reference microphone's spectrum, while the sidechain is active.
void paintMicCurve (juce::Graphics& g, const PaneSnapshot& s)
{
    if (! s.rta)
        return;

    juce::Path curve;
    for (int i = 0; i < s.bandCount; ++i)
    {
        const juce::Point<float> p (((float) i + 0.5f) * s.colW, s.yOf (s.micDb[(size_t) i]));
        if (i == 0)
            curve.startNewSubPath (p);
        else
            curve.lineTo (p);
    }

    g.setColour (juce::Colours::white.withAlpha (0.5f));
    g.strokePath (curve, juce::PathStrokeType (1.0f));
    g.setFont (qmfont::options (9.0f));
    g.drawText ("RTA", s.W - 34, 44, 30, 10, juce::Justification::right, true);
}

// Darkens what lies outside the make-up window.
void paintWindowShading (juce::Graphics& g, const PaneSnapshot& s)
{
    g.setColour (shadingColour);
    const float xLf = s.xOf (s.lf);
    const float xHf = s.xOf (s.hf);
    g.fillRect (0.0f, 0.0f, xLf, s.Hf);
    g.fillRect (xHf, 0.0f, s.Wf - xHf, s.Hf);
}

// Dashes 4 long every 8 pixels, the first one always drawn.
void drawDashedLine (juce::Graphics& g, int y, int width)
{
    const auto wf = (float) width;
    for (int x = 0; (float) x < wf; x += 8)
        g.drawHorizontalLine (y, (float) x, (float) (x + 4));
}

void paintPeakThreshold (juce::Graphics& g, const PaneSnapshot& s)
{
    const int yT = (int) ((1.0f - (s.thr + levelSpanDb) / levelSpanDb) * s.Hf);
    g.setColour (Palette::red);
    g.drawHorizontalLine (yT, 0.0f, s.Wf);
    g.setFont (qmfont::options (9.0f));
    g.drawText ("peak " + juce::String (s.thr, 1) + " dB", s.W - 80, yT - 11, 78, 10, juce::Justification::right, true);
}

// Where the squash governor has moved the threshold to.
void paintBackedOffLine (juce::Graphics& g, const PaneSnapshot& s)
{
    if (! (s.relief > minShownReliefDb))
        return;

    const int yB = (int) ((1.0f - (s.thr + s.relief + levelSpanDb) / levelSpanDb) * s.Hf);
    g.setColour (Palette::amber);
    drawDashedLine (g, yB, s.W);
    g.setFont (qmfont::options (9.0f));
    g.drawText ("backed off +" + juce::String (s.relief, 1), s.W - 110, yB - 11, 108, 10,
                juce::Justification::right, true);
}

void paintLevelTarget (juce::Graphics& g, const PaneSnapshot& s)
{
    const int yL = (int) (levelTargetFraction * s.Hf);
    g.setColour (Palette::teal);
    drawDashedLine (g, yL, s.W);
    g.setFont (qmfont::options (9.0f));
    g.drawText ("level target", 4, yL - 11, 70, 10, juce::Justification::left, true);
}

// The total gain reduction as a number and as a bar scaled by Max Squash, and the number of
// active feedback notches when there are any.
void paintGainReductionBox (juce::Graphics& g, const PaneSnapshot& s)
{
    const float total = s.peakGain + s.levelGain;
    const float gr = std::max (0.0f, -total);
    const float ms = std::max (s.maxSquash, grMinRangeDb);

    const float bx = (s.Wf - grBoxMargin) - grBoxWidth;
    const float bh = s.notches > 0 ? grBoxHeightWithNotches : grBoxHeight;
    const juce::Rectangle<float> box (bx, grBoxMargin, grBoxWidth, bh);

    g.setColour (Palette::analyserBackground.withAlpha (0.75f));
    g.fillRoundedRectangle (box, 3.0f);
    g.setColour (Palette::boxOutline);
    g.drawRoundedRectangle (box, 3.0f, 1.5f);

    auto content = box.reduced (10.0f, 6.0f);

    const auto titleRow = content.removeFromTop (11.0f);
    g.setColour (Palette::textDim);
    g.setFont (qmfont::monospaced (9.0f, juce::Font::plain));
    g.drawText ("GAIN REDUCTION", titleRow, juce::Justification::centredRight, false);

    const auto valueRow = content.removeFromTop (24.0f);
    g.setColour (juce::Colours::white);
    g.setFont (qmfont::monospaced (20.0f, juce::Font::bold));
    g.drawText ("-" + juce::String (gr, 1) + " dB", valueRow, juce::Justification::centredRight, false);

    const float right = valueRow.getRight();
    const float bottom = valueRow.getBottom();
    g.setColour (Palette::track);
    g.fillRoundedRectangle (right - grBarWidth, bottom + 2.0f, grBarWidth, 4.0f, 2.0f);

    const float ratio = gr / ms;
    const float fillW = ratio < grBarMinRatio ? grBarMinFill : grBarWidth * std::min (1.0f, ratio);
    g.setColour (Palette::accent);
    g.fillRoundedRectangle (right - grBarWidth, bottom + 2.0f, fillW, 4.0f, 2.0f);

    if (s.notches > 0)
    {
        content.removeFromTop (8.0f);
        g.setColour (Palette::textDim);
        g.setFont (qmfont::monospaced (9.0f, juce::Font::bold));
        g.drawText ("NOTCH " + juce::String (s.notches), content, juce::Justification::centredRight, false);
    }
}

void paintLegend (juce::Graphics& g)
{
    g.setColour (legendColour.withAlpha (0.85f));
    g.setFont (qmfont::options (10.0f));
    g.drawText ("in | out  red=up grn=same  down: org=peak teal=level vio=both blu=other",
                4, 4, 420, 12, juce::Justification::left, true);
}

// A row too close to a side edge would be cut off, so it is left out.
void paintFrequencyGrid (juce::Graphics& g, const PaneSnapshot& s)
{
    g.setFont (qmfont::options (9.0f));
    for (const auto& row : gridFrequencies)
    {
        const float x = s.xOf (row.hz);
        if (x < gridEdgeMargin || x > s.Wf - gridEdgeMargin)
            continue;

        g.setColour (gridLineColour());
        g.drawVerticalLine ((int) x, 0.0f, s.Hf - frequencyLabelStrip);
        g.setColour (gridLabelColour);
        g.drawText (row.label, (int) x - 14, s.H - 12, 28, 11, juce::Justification::centred, true);
    }
}

// The labels always show; the lines only away from the top edge and the frequency labels.
void paintLevelRows (juce::Graphics& g, const PaneSnapshot& s)
{
    g.setFont (qmfont::options (9.0f));
    for (const auto& row : gridLevels)
    {
        const float yd = s.yOf (row.db);
        const int yi = (int) yd;

        if (yd > gridEdgeMargin && yd < s.Hf - frequencyLabelStrip)
        {
            g.setColour (gridLineColour());
            g.drawHorizontalLine (yi, 0.0f, s.Wf);
        }

        g.setColour (gridLabelColour);
        const int labelY = row.db == 0.0f ? yi + 1 : yi - 5;
        g.drawText (row.label, 2, labelY, 26, 10, juce::Justification::left, true);
    }
}

void paintBorder (juce::Graphics& g, const PaneSnapshot& s)
{
    g.setColour (borderColour);
    g.drawRect (juce::Rectangle<int> (0, 0, s.W, s.H), 1);
}

// A cursor at the mouse and a box with the frequency and the levels of the band under it.
void paintHoverReadout (juce::Graphics& g, const PaneSnapshot& s, juce::Point<float> mousePos)
{
    const float mx = juce::jlimit (0.0f, s.Wf, mousePos.x);
    const float f = 20.0f * std::exp (mx / s.Wf * lnThousand);
    const int band = juce::jlimit (0, s.bandCount - 1, (int) (mx / s.colW));
    const float in = s.inDb[(size_t) band];
    const float out = s.outDb[(size_t) band];
    const float d = out - in;

    g.setColour (juce::Colours::white.withAlpha (0.45f));
    g.drawVerticalLine ((int) mx, 0.0f, s.Hf);

    juce::String freqText;
    if (f < 1000.0f)
        freqText = juce::String (roundHalfAway (f)) + " Hz";
    else if (f < 10000.0f)
        freqText = juce::String (f / 1000.0f, 2) + " kHz";
    else
        freqText = juce::String (f / 1000.0f, 1) + " kHz";

    const juce::String delta = juce::String (juce::CharPointer_UTF8 ("\xce\x94"));
    const juce::String levelText = "in " + juce::String (in, 1) + "  out " + juce::String (out, 1)
                                 + "  " + delta + " " + (d >= 0.0f ? "+" : "") + juce::String (d, 1) + " dB";

    juce::Colour levelColour = hoverSameColour;
    if (d > colourMarginDb)
        levelColour = hoverUpColour;
    else if (d < -colourMarginDb)
        levelColour = hoverDownColour;

    g.setFont (qmfont::options (11.0f, juce::Font::bold));
    const int tw = hoverCharWidth * std::max (freqText.length(), levelText.length());

    // Right of the cursor unless it would leave the pane; above the mouse, but not off the top.
    const int xm = (int) mx;
    const int ym = (int) mousePos.y;
    const int bx = xm + tw + 20 > s.W ? xm - tw - 20 : xm + 8;
    const int by = ym < 38 ? 2 : std::min (s.H - 32, ym - 36);

    g.setColour (hoverBoxColour());
    g.fillRoundedRectangle ((float) bx, (float) by, (float) (tw + 12), (float) hoverBoxHeight, 3.0f);

    g.setColour (Palette::teal);
    g.drawText (freqText, bx + 6, by + 1, tw, 14, juce::Justification::centredLeft, true);
    g.setColour (levelColour);
    g.drawText (levelText, bx + 6, by + 15, tw, 14, juce::Justification::centredLeft, true);
}
} // namespace

void SpectrumPane::paint (juce::Graphics& g)
{
    const int W = getWidth();
    const int H = getHeight();

    // Nothing can be seen in an empty pane, and the scales divide by the width.
    if (W <= 0 || H <= 0 || bandCount < 1)
        return;

    auto& engine = proc.engine;

    const float grab = grabParam != nullptr ? grabParam->load (std::memory_order_relaxed)
                                            : quillmaren::editionDefault (params::grab);

    const PaneSnapshot s {
        W, H, (float) W, (float) H, bandCount, (float) W / (float) bandCount, inDb, outDb, micDb,
        engine.meterPeakGainDb.load (std::memory_order_relaxed),
        engine.meterLevelGainDb.load (std::memory_order_relaxed),
        engine.meterSquashReliefDb.load (std::memory_order_relaxed),
        (int) engine.activeNotchCount.load (std::memory_order_relaxed),
        proc.rtaActive.load (std::memory_order_relaxed),
        parameterOr (proc, params::lfCorner),
        parameterOr (proc, params::hfCorner),
        parameterOr (proc, params::maxSquash),
        // The peak stage's own threshold rule, so the line sits where the stage acts.
        rvdsp::Engine::peakThresholdDbForGrab (grab)
    };

    paintBackground (g);
    paintBandColumns (g, s, downColourFor (s));
    paintMicCurve (g, s);
    paintWindowShading (g, s);
    paintPeakThreshold (g, s);
    paintBackedOffLine (g, s);
    paintLevelTarget (g, s);
    paintGainReductionBox (g, s);
    paintLegend (g);
    paintFrequencyGrid (g, s);
    paintLevelRows (g, s);
    paintBorder (g, s);

    if (hovering)
        paintHoverReadout (g, s, mousePos);
}
