#pragma once

#include <juce_dsp/juce_dsp.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <vector>

#include "plugin/AnalysisFifo.h"

class RuvaneProcessor;
struct SpectrumPaneTestAccess;

// The analyser pane of the editor. Thirty times a second it takes the newest 2048 samples of
// the processor's input, output and (while the sidechain is active) RTA analysis buffers,
// turns them into log-spaced band levels and repaints; the paint adds the engine's meters.
// Everything here runs on the message thread and never waits on the audio thread.
class SpectrumPane : public juce::Component,
                     public juce::Timer
{
public:
    static constexpr int fftOrder = 11;
    static constexpr int fftSize = 1 << fftOrder; // 2048
    static constexpr int minBands = 8;
    static constexpr int maxBands = 128;
    static constexpr float floorDb = -60.0f;

    explicit SpectrumPane (RuvaneProcessor& processor);
    ~SpectrumPane() override;

    // Clamps n to 8..128, rebuilds the band edges and restarts all levels at -60 dB.
    // The only operation that allocates.
    void setBandCount (int n);

    // One analysis tick: follows the Resolution parameter, analyses the buffers, repaints.
    void timerCallback() override;

    // Analyses the newest 2048 samples of fifo into levels (one entry per band), with an
    // instant rise and a fall of at most 2 dB per call.
    void analyseFifo (const AnalysisFifo& fifo, std::vector<float>& levels);

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

private:
    friend struct SpectrumPaneTestAccess;

    RuvaneProcessor& proc;
    juce::dsp::FFT fft;
    float window[fftSize];
    float fftData[2 * fftSize];
    int bandCount;
    std::vector<float> inDb;
    std::vector<float> outDb;
    std::vector<float> micDb;
    std::vector<float> bandEdges;
    std::atomic<float>* grabParam;
    std::atomic<float>* bandsParam;
    juce::Point<float> mousePos;
    bool hovering;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrumPane)
};
