// The analyser after non-finite (or absurdly large) samples went through the analysis buffers:
// no band is left at NaN or +inf, the frame that holds them still shows the rest of the signal,
// and once they have left the frame the levels are those of a pane that never saw them.

#include <gtest/gtest.h>

#include "ui/tests/PaneSupport.h"

#include <cfloat>
#include <limits>

using qmtest::binCentredSine;
using qmtest::push;

namespace
{

const float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

void expectAllFiniteAboveFloor (const std::vector<float>& levels)
{
    for (size_t b = 0; b < levels.size(); ++b)
        ASSERT_TRUE (std::isfinite (levels[b]) && levels[b] >= SpectrumPane::floorDb) << "band " << b << ": " << levels[b];
}

} // namespace

using SpectrumNonFinite = qmtest::PaneFixture;

TEST_F (SpectrumNonFinite, BadSamplesLeaveNoBandStuckAndTheLevelsRecover)
{
    proc->setRateAndBufferSizeDetails (48000.0, 512);
    auto cleanProc = std::make_unique<RuvaneProcessor>();
    cleanProc->setRateAndBufferSizeDetails (48000.0, 512);

    // A sine at bin 40 (937.5 Hz), amplitude 0.25: its band reads about -12 dB.
    const auto sine = binCentredSine (40.0, 0.25, 4096);
    for (float bad : { kNaN, kInf, -kInf, FLT_MAX, -FLT_MAX })
    {
        SCOPED_TRACE (testing::Message() << "value " << bad);
        makePane();
        SpectrumPane clean (*cleanProc);

        auto hit = sine;
        hit[3000] = bad;  // inside the newest 2048 samples
        push (proc->inputFifo, hit);
        push (cleanProc->inputFifo, sine);
        pane->timerCallback();
        clean.timerCallback();

        expectAllFiniteAboveFloor (PaneAccess::inputLevels (*pane));
        const auto& edges = PaneAccess::bandEdges (*pane);
        size_t sineBand = 0;
        while (edges[sineBand + 1] < 937.5f)
            ++sineBand;
        // The frame with the bad sample still shows the sine.
        EXPECT_NEAR (PaneAccess::inputLevels (*pane)[sineBand], PaneAccess::inputLevels (clean)[sineBand], 0.5f);

        // Ordinary audio pushes the bad sample out of the frame; the levels fall back and then
        // match the pane that never saw it, band for band.
        const auto more = binCentredSine (40.0, 0.25, 4096, 4096);
        push (proc->inputFifo, more);
        push (cleanProc->inputFifo, more);
        for (int tick = 0; tick < 90; ++tick)
        {
            pane->timerCallback();
            clean.timerCallback();
            expectAllFiniteAboveFloor (PaneAccess::inputLevels (*pane));
        }
        EXPECT_EQ (PaneAccess::inputLevels (*pane), PaneAccess::inputLevels (clean));
    }
}

TEST_F (SpectrumNonFinite, ALevelSetFromOutsideThatIsNotFiniteRestarts)
{
    proc->setRateAndBufferSizeDetails (48000.0, 512);
    makePane();
    push (proc->inputFifo, binCentredSine (40.0, 0.25, 4096));
    PaneAccess::inputLevels (*pane)[3] = kInf;
    PaneAccess::inputLevels (*pane)[4] = kNaN;
    PaneAccess::inputLevels (*pane)[5] = -kInf;
    pane->timerCallback();
    expectAllFiniteAboveFloor (PaneAccess::inputLevels (*pane));
}
