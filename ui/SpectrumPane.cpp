#include "ui/SpectrumPane.h"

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

constexpr int highestBin = 1023;                 // bin 1024 (Nyquist) and bin 0 (DC) are never read
constexpr float magnitudeScale = 0.001953125f;   // 1/512: a full-scale sine at a bin centre reads 1.0 after the Hann window
constexpr float fallPerTick = 2.0f;              // dB; 60 dB per second at 30 ticks a second
constexpr float binHzWithoutRate = 23.4375f;     // the 48 kHz value, until the processor is prepared
constexpr float lnThousand = 6.9077554f;         // three decades from 20 Hz to 20 kHz
constexpr float sampleLimit = 1.0e9f;            // +180 dBFS: larger samples, NaN and infinities read as 0

int roundHalfAway (float v) { return (int) std::lround (v); }

const juce::Colour inputBarColour { 0x22607090 };
const juce::Colour outputUpColour { 0x33e05858 };
const juce::Colour outputSameColour { 0x3358c878 };
const juce::Colour downBothColour { 0x338f6bff };
const juce::Colour downPeakColour { 0x33ff5c33 };
const juce::Colour downLevelColour { 0x3340c0c0 };
const juce::Colour downOtherColour { 0x335090e0 };
const juce::Colour shadingColour { 0x30000000 };
const juce::Colour peakLineColour { 0xffcc4444 };
const juce::Colour backedOffColour { 0xffe0a030 };
const juce::Colour targetLineColour { 0xff40c0c0 };
const juce::Colour legendColour { 0xff58c878 };
const juce::Colour gridLabelColour { 0xff707078 };
const juce::Colour borderColour { 0xff333344 };
const juce::Colour hoverBoxColour { 0xdd101014 };
const juce::Colour hoverFreqColour { 0xff40c0c0 };
const juce::Colour hoverUpColour { 0xffe05858 };
const juce::Colour hoverDownColour { 0xff5090e0 };
const juce::Colour hoverSameColour { 0xff58c878 };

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

// Dashes 4 long every 8 pixels.
void drawDashedLine (juce::Graphics& g, int y, int width)
{
    const auto wf = (float) width;
    for (int x = 0; (float) x < wf; x += 8)
        g.drawHorizontalLine (y, (float) x, (float) (x + 4));
}

float parameterOr (const RuvaneProcessor& proc, const char* id, float fallback)
{
    if (auto* p = proc.apvts.getRawParameterValue (id))
        return p->load (std::memory_order_relaxed);
    return fallback;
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
    grabParam = proc.apvts.getRawParameterValue ("grab");
    bandsParam = proc.apvts.getRawParameterValue ("bands");

    // Periodic Hann window: one full cosine period over the frame, window[0] = 0, window[1024] = 1.
    for (int i = 0; i < fftSize; ++i)
        window[i] = 0.5f - 0.5f * std::cos (((float) i * 6.2831855f) * 0.00048828125f);

    setBandCount (bandsParam != nullptr ? roundHalfAway (bandsParam->load (std::memory_order_relaxed)) : 48);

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

void SpectrumPane::paint (juce::Graphics& g)
{
    const int W = getWidth();
    const int H = getHeight();

    // Nothing can be seen in an empty pane, and the scales below divide by the width.
    if (W <= 0 || H <= 0 || bandCount < 1)
        return;

    const auto Wf = (float) W;
    const auto Hf = (float) H;
    const float colW = Wf / (float) bandCount;

    auto yOf = [Hf] (float d) { return Hf * (1.0f - (std::max (d, floorDb) + 60.0f) / 60.0f); };
    auto xOf = [Wf] (float f) { return std::log (f / 20.0f) * Wf / lnThousand; };

    auto& engine = proc.engine;
    const float peakGain = engine.meterPeakGainDb.load (std::memory_order_relaxed);
    const float levelGain = engine.meterLevelGainDb.load (std::memory_order_relaxed);
    const float relief = engine.meterSquashReliefDb.load (std::memory_order_relaxed);
    const int notches = (int) engine.activeNotchCount.load (std::memory_order_relaxed);
    const bool rta = proc.rtaActive.load (std::memory_order_relaxed);

    // A missing parameter leaves its engine field at the record's default, so draw that.
    const rvdsp::Parameters engineDefaults;
    const float lf = parameterOr (proc, "lfCorner", engineDefaults.lfCorner);
    const float hf = parameterOr (proc, "hfCorner", engineDefaults.hfCorner);
    const float maxSquash = parameterOr (proc, "maxSquash", engineDefaults.maxSquash);
    const float grab = grabParam != nullptr ? grabParam->load (std::memory_order_relaxed) : 0.5f;

    // The peak stage's own threshold rule, so the line sits where the stage acts.
    const float thr = grab * -24.0f - 8.0f;

    // 1. Background.
    g.fillAll (Palette::analyserBackground);

    // 2. Colour of output bars that sit below their input, by which stage is cutting.
    const bool peakReducing = peakGain < -0.5f;
    const bool levelReducing = levelGain < -0.5f;
    juce::Colour downColour = downOtherColour;
    if (peakReducing && levelReducing)
        downColour = downBothColour;
    else if (peakReducing)
        downColour = downPeakColour;
    else if (levelReducing)
        downColour = downLevelColour;

    // 3. Band columns: input bar on the left half, output bar on the right half.
    const float half = (colW - 1.0f) * 0.5f;
    for (int i = 0; i < bandCount; ++i)
    {
        const float x = (float) i * colW;
        const float in = inDb[(size_t) i];
        const float out = outDb[(size_t) i];

        const float yIn = yOf (in);
        g.setColour (inputBarColour);
        g.fillRect (x, yIn, half, Hf - yIn);

        juce::Colour outColour = outputSameColour;
        if (out > in + 0.5f)
            outColour = outputUpColour;
        else if (in - 0.5f > out)
            outColour = downColour;

        const float yOut = yOf (out);
        g.setColour (outColour);
        g.fillRect (x + half, yOut, half, Hf - yOut);
    }

    // 4. Reference microphone curve.
    if (rta)
    {
        juce::Path curve;
        for (int i = 0; i < bandCount; ++i)
        {
            const juce::Point<float> p (((float) i + 0.5f) * colW, yOf (micDb[(size_t) i]));
            if (i == 0)
                curve.startNewSubPath (p);
            else
                curve.lineTo (p);
        }

        const auto curveColour = juce::Colours::white.withAlpha (0.5f);
        g.setColour (curveColour);
        g.strokePath (curve, juce::PathStrokeType (1.0f));
        g.setFont (qmfont::options (9.0f));
        g.drawText ("RTA", W - 34, 44, 30, 10, juce::Justification::right, true);
    }

    // 5. Darken what lies outside the make-up window.
    g.setColour (shadingColour);
    const float xLf = xOf (lf);
    const float xHf = xOf (hf);
    g.fillRect (0.0f, 0.0f, xLf, Hf);
    g.fillRect (xHf, 0.0f, Wf - xHf, Hf);

    g.setFont (qmfont::options (9.0f));

    // 6. Peak threshold.
    const int yT = (int) ((1.0f - (thr + 60.0f) / 60.0f) * Hf);
    g.setColour (peakLineColour);
    g.drawHorizontalLine (yT, 0.0f, Wf);
    g.drawText ("peak " + juce::String (thr, 1) + " dB", W - 80, yT - 11, 78, 10, juce::Justification::right, true);

    // 7. Where the squash governor has moved the threshold to.
    if (relief > 0.1f)
    {
        const int yB = (int) ((1.0f - (thr + relief + 60.0f) / 60.0f) * Hf);
        g.setColour (backedOffColour);
        drawDashedLine (g, yB, W);
        g.drawText ("backed off +" + juce::String (relief, 1), W - 110, yB - 11, 108, 10,
                    juce::Justification::right, true);
    }

    // 8. The level stage's fixed target of -22 dB.
    const int yL = (int) (0.36666667f * Hf);
    g.setColour (targetLineColour);
    drawDashedLine (g, yL, W);
    g.drawText ("level target", 4, yL - 11, 70, 10, juce::Justification::left, true);

    // 9. Gain-reduction box.
    {
        const float total = peakGain + levelGain;
        const float gr = std::max (0.0f, -total);
        const float ms = std::max (maxSquash, 1.0f);

        const float bx = (Wf - 8.0f) - 118.0f;
        const float bh = notches > 0 ? 74.0f : 60.0f;
        const juce::Rectangle<float> box (bx, 8.0f, 118.0f, bh);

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
        g.fillRoundedRectangle (right - 90.0f, bottom + 2.0f, 90.0f, 4.0f, 2.0f);

        // A sliver stays visible at no reduction, so the bar is recognisable as a bar.
        const float ratio = gr / ms;
        const float fillW = ratio < 0.02f ? 1.8f : 90.0f * std::min (1.0f, ratio);
        g.setColour (Palette::accent);
        g.fillRoundedRectangle (right - 90.0f, bottom + 2.0f, fillW, 4.0f, 2.0f);

        if (notches > 0)
        {
            content.removeFromTop (8.0f);
            g.setColour (Palette::textDim);
            g.setFont (qmfont::monospaced (9.0f, juce::Font::bold));
            g.drawText ("NOTCH " + juce::String (notches), content, juce::Justification::centredRight, false);
        }
    }

    // 10. Legend.
    g.setColour (legendColour.withAlpha (0.85f));
    g.setFont (qmfont::options (10.0f));
    g.drawText ("in | out  red=up grn=same  down: org=peak teal=level vio=both blu=other",
                4, 4, 420, 12, juce::Justification::left, true);

    // 11. Frequency grid; a row too close to an edge would be cut off, so it is left out.
    const auto gridLineColour = juce::Colours::white.withAlpha (0.05f);
    g.setFont (qmfont::options (9.0f));
    for (const auto& row : gridFrequencies)
    {
        const float x = xOf (row.hz);
        if (x < 2.0f || x > Wf - 2.0f)
            continue;

        g.setColour (gridLineColour);
        g.drawVerticalLine ((int) x, 0.0f, Hf - 12.0f);
        g.setColour (gridLabelColour);
        g.drawText (row.label, (int) x - 14, H - 12, 28, 11, juce::Justification::centred, true);
    }

    // 12. Level rows; the labels always show, the lines only away from the edges and the
    // frequency labels.
    for (const auto& row : gridLevels)
    {
        const float yd = yOf (row.db);
        const int yi = (int) yd;

        if (yd > 2.0f && yd < Hf - 12.0f)
        {
            g.setColour (gridLineColour);
            g.drawHorizontalLine (yi, 0.0f, Wf);
        }

        g.setColour (gridLabelColour);
        const int labelY = row.db == 0.0f ? yi + 1 : yi - 5;
        g.drawText (row.label, 2, labelY, 26, 10, juce::Justification::left, true);
    }

    // 13. Border.
    g.setColour (borderColour);
    g.drawRect (getLocalBounds(), 1);

    // 14. Hover read-out.
    if (hovering)
    {
        const float mx = juce::jlimit (0.0f, Wf, mousePos.x);
        const float f = 20.0f * std::exp (mx / Wf * lnThousand);
        const int band = juce::jlimit (0, bandCount - 1, (int) (mx / colW));
        const float in = inDb[(size_t) band];
        const float out = outDb[(size_t) band];
        const float d = out - in;

        g.setColour (juce::Colours::white.withAlpha (0.45f));
        g.drawVerticalLine ((int) mx, 0.0f, Hf);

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
        if (d > 0.5f)
            levelColour = hoverUpColour;
        else if (d < -0.5f)
            levelColour = hoverDownColour;

        g.setFont (qmfont::options (11.0f, juce::Font::bold));
        const int tw = 7 * std::max (freqText.length(), levelText.length());

        const int xm = (int) mx;
        const int ym = (int) mousePos.y;
        const int bx = xm + tw + 20 > W ? xm - tw - 20 : xm + 8;
        const int by = ym < 38 ? 2 : std::min (H - 32, ym - 36);

        g.setColour (hoverBoxColour);
        g.fillRoundedRectangle ((float) bx, (float) by, (float) (tw + 12), 30.0f, 3.0f);

        g.setColour (hoverFreqColour);
        g.drawText (freqText, bx + 6, by + 1, tw, 14, juce::Justification::centredLeft, true);
        g.setColour (levelColour);
        g.drawText (levelText, bx + 6, by + 15, tw, 14, juce::Justification::centredLeft, true);
    }
}
