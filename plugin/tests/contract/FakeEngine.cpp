// Stand-in definitions of the engine's member functions; see FakeEngine.h.
#include "plugin/tests/contract/FakeEngine.h"

namespace fakeengine
{

std::vector<Call>& calls()
{
    // A function-local static, so there is one log shared by every Engine and every test in the
    // program, created on first use. Tests clear it themselves, as the NonFiniteValues fixture
    // does in SetUp.
    static std::vector<Call> log;
    return log;
}

} // namespace fakeengine

namespace rvdsp
{

using fakeengine::Call;

Call makeCall (Call::Kind kind)
{
    // Value-initialised, so the fields a kind does not fill keep the header's defaults: zeros, the
    // foh edition, an empty parameter record and no channels.
    Call c {};
    c.kind = kind;
    return c;
}

Engine::Engine (Edition edition) noexcept
{
    Call c = makeCall (Call::Kind::Construct);
    c.edition = edition;
    fakeengine::calls().push_back (c);
}

void Engine::prepare (double rate, int maximumBlockSize, int numChannels) noexcept
{
    Call c = makeCall (Call::Kind::Prepare);
    c.sampleRate = rate;
    c.maximumBlockSize = maximumBlockSize;
    c.numChannels = numChannels;
    fakeengine::calls().push_back (c);
}

void Engine::setParameters (const Parameters& p) noexcept
{
    Call c = makeCall (Call::Kind::SetParameters);
    c.params = p;
    fakeengine::calls().push_back (c);
}

void Engine::updateFilters() noexcept
{
    fakeengine::calls().push_back (makeCall (Call::Kind::UpdateFilters));
}

void Engine::reset() noexcept
{
    fakeengine::calls().push_back (makeCall (Call::Kind::Reset));
}

void Engine::process (float* const* channels, int numChannels, int numSamples) noexcept
{
    Call c = makeCall (Call::Kind::Process);
    c.numChannels = numChannels;
    c.numSamples = numSamples;
    // Logs the caller's channel pointers, not the samples; they are valid only while the caller's
    // buffers live.
    c.channels.assign (channels, channels + numChannels);
    fakeengine::calls().push_back (c);

    // Rewrites the samples in place; for example, 0.2 becomes 0.2 * 0.5 + 0.125 = 0.225.
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            channels[ch][i] = channels[ch][i] * fakeengine::gain + fakeengine::offset;

    meterPeakGainDb.store (-1.0f, std::memory_order_relaxed);
}

} // namespace rvdsp
