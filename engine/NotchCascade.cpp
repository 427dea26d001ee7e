// The feedback guard's active notches as one cascade, with the vector unit where there is one.
#include "engine/NotchCascade.h"

#include <algorithm>

#if defined(__SSE2__)
 #include <emmintrin.h>
 #define RVDSP_NOTCH_VECTORS 1
#else
 #define RVDSP_NOTCH_VECTORS 0
#endif

namespace rvdsp
{

namespace
{
// The active slots, in slot order: the stages of the cascade.
struct ActiveSlots
{
    int count = 0;
    int slot[FeedbackGuard::numSlots] {};

    explicit ActiveSlots (const FeedbackGuard& g) noexcept
    {
        for (int k = 0; k < FeedbackGuard::numSlots; ++k)
            if (g.slot[k].active)
                slot[count++] = k;
    }
};
} // namespace

void runNotchCascadePlain (FeedbackGuard& g, float* ch0, float* ch1, int numSamples) noexcept
{
    const ActiveSlots stages (g);
    Biquad f0[FeedbackGuard::numSlots], f1[FeedbackGuard::numSlots];
    for (int k = 0; k < stages.count; ++k)
    {
        f0[k] = g.notch[0][stages.slot[k]];
        f1[k] = g.notch[1][stages.slot[k]];
    }
    for (int i = 0; i < numSamples; ++i)
    {
        float v0 = ch0[i];
        for (int k = 0; k < stages.count; ++k)
            v0 = f0[k].process (v0);
        ch0[i] = v0;
        if (ch1 != nullptr)
        {
            float v1 = ch1[i];
            for (int k = 0; k < stages.count; ++k)
                v1 = f1[k].process (v1);
            ch1[i] = v1;
        }
    }
    for (int k = 0; k < stages.count; ++k)
    {
        g.notch[0][stages.slot[k]] = f0[k];
        if (ch1 != nullptr)
            g.notch[1][stages.slot[k]] = f1[k];
    }
}

#if RVDSP_NOTCH_VECTORS

namespace
{
// The cascade on four lanes: stages in pairs, each pair in one vector as
//   [stage 2j on channel 0, stage 2j on channel 1, stage 2j+1 on channel 0, stage 2j+1 on channel 1].
// Each lane is one filter doing Biquad::process:
//   y = b0*x + z1;  z1 = (b1*x - a1*y) + z2;  z2 = b2*x - a2*y
// The stages are skewed: in step t, stage k takes sample t - k, fed by what stage k - 1 gave in
// step t - 1. Within a step no stage waits for another, so all of them run side by side, and
// the last stage trails the first by Stages - 1 steps. A stage that has no sample in a step
// (t - k before the first sample or past the last) keeps its state z1, z2, but its output lane
// in y is written all the same, with a value that means nothing. No one uses it: the next
// stage takes it one step later, when that stage has no sample either (its sample would be
// t + 1 - (k + 1) = t - k, out of range as well), and the output is written only from steps in
// which the last stage has a sample. Writing the output Stages - 1 samples behind the input is
// safe in place: those samples have been read already.
template <int Stages>
struct SkewedCascade
{
    static constexpr int pairs = (Stages + 1) / 2;
    static constexpr int lag = Stages - 1;
    static constexpr int outLane = (Stages - 1) % 2 == 0 ? 0 : 2;  // channel 0's lane of the last stage

    __m128 b0[pairs], b1[pairs], b2[pairs], a1[pairs], a2[pairs];
    __m128 z1[pairs], z2[pairs];
    __m128 y[pairs];  // what each stage gave in the latest step

    // Lanes of a stage beyond the last (an odd count) hold zeros and are never read. Without
    // channel 1 its lanes run from a cleared state on zeros and are not stored back.
    SkewedCascade (const FeedbackGuard& g, const ActiveSlots& stages, bool stereo) noexcept
    {
        auto lanes = [&] (int j, float Biquad::* field, bool isState)
        {
            float v[4] {};
            for (int h = 0; h < 2; ++h)
            {
                const int k = 2 * j + h;
                if (k >= Stages)
                    continue;
                v[2 * h] = g.notch[0][stages.slot[k]].*field;
                v[2 * h + 1] = stereo || ! isState ? g.notch[1][stages.slot[k]].*field : 0.0f;
            }
            return _mm_loadu_ps (v);
        };
        for (int j = 0; j < pairs; ++j)
        {
            b0[j] = lanes (j, &Biquad::b0, false);
            b1[j] = lanes (j, &Biquad::b1, false);
            b2[j] = lanes (j, &Biquad::b2, false);
            a1[j] = lanes (j, &Biquad::a1, false);
            a2[j] = lanes (j, &Biquad::a2, false);
            z1[j] = lanes (j, &Biquad::z1, true);
            z2[j] = lanes (j, &Biquad::z2, true);
            y[j] = _mm_setzero_ps();
        }
    }

    void store (FeedbackGuard& g, const ActiveSlots& stages, bool stereo) const noexcept
    {
        for (int j = 0; j < pairs; ++j)
        {
            float s1[4], s2[4];
            _mm_storeu_ps (s1, z1[j]);
            _mm_storeu_ps (s2, z2[j]);
            for (int h = 0; h < 2 && 2 * j + h < Stages; ++h)
                for (int c = 0; c < (stereo ? 2 : 1); ++c)
                {
                    Biquad& f = g.notch[c][stages.slot[2 * j + h]];
                    f.z1 = s1[2 * h + c];
                    f.z2 = s2[2 * h + c];
                }
        }
    }

    // One step. `in` carries the first stage's new sample in its two high lanes; `live` (when
    // Masked) marks the lanes of the stages that have a sample in this step. For pair j the lane
    // move builds its input x = [before[2], before[3], y[j][0], y[j][1]]: stage 2j (low half)
    // takes the high half of `before`, which is the output stage 2j - 1 gave in the previous
    // step (for j = 0, the new sample from `in`), and stage 2j + 1 (high half) takes the low
    // half of y[j], which is the output stage 2j gave in the previous step. `before` then moves
    // on to y[j] as it was before this step overwrites it.
    template <bool Masked>
    void step (__m128 in, const __m128* live) noexcept
    {
        __m128 before = in;
        for (int j = 0; j < pairs; ++j)
        {
            const __m128 x = _mm_shuffle_ps (before, y[j], _MM_SHUFFLE (1, 0, 3, 2));
            before = y[j];
            const __m128 out = _mm_add_ps (_mm_mul_ps (b0[j], x), z1[j]);
            const __m128 n1 = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (b1[j], x), _mm_mul_ps (a1[j], out)), z2[j]);
            const __m128 n2 = _mm_sub_ps (_mm_mul_ps (b2[j], x), _mm_mul_ps (a2[j], out));
            if constexpr (Masked)
            {
                z1[j] = _mm_or_ps (_mm_and_ps (live[j], n1), _mm_andnot_ps (live[j], z1[j]));
                z2[j] = _mm_or_ps (_mm_and_ps (live[j], n2), _mm_andnot_ps (live[j], z2[j]));
            }
            else
            {
                z1[j] = n1;
                z2[j] = n2;
            }
            y[j] = out;
        }
    }

    // A step at the start or the end of the samples given, where some stages have no sample.
    void partialStep (__m128 in, int t, int numSamples) noexcept
    {
        __m128 live[pairs];
        for (int j = 0; j < pairs; ++j)
        {
            auto has = [&] (int k) { return k < Stages && t - k >= 0 && t - k < numSamples ? -1 : 0; };
            live[j] = _mm_castsi128_ps (_mm_setr_epi32 (has (2 * j), has (2 * j), has (2 * j + 1), has (2 * j + 1)));
        }
        step<true> (in, live);
    }

    void write (float* ch0, float* ch1, int sample) const noexcept
    {
        float out[4];
        _mm_storeu_ps (out, y[pairs - 1]);
        ch0[sample] = out[outLane];
        if (ch1 != nullptr)
            ch1[sample] = out[outLane + 1];
    }

    void run (float* ch0, float* ch1, int numSamples) noexcept
    {
        auto input = [&] (int t) { return _mm_setr_ps (0.0f, 0.0f, ch0[t], ch1 != nullptr ? ch1[t] : 0.0f); };
        int t = 0;
        for (; t < std::min (lag, numSamples); ++t)
            partialStep (input (t), t, numSamples);
        for (; t < numSamples; ++t)
        {
            step<false> (input (t), nullptr);
            write (ch0, ch1, t - lag);
        }
        for (; t < numSamples + lag; ++t)
        {
            partialStep (_mm_setzero_ps(), t, numSamples);
            if (t - lag >= 0)
                write (ch0, ch1, t - lag);
        }
    }
};

template <int Stages>
void runSkewed (FeedbackGuard& g, const ActiveSlots& stages, float* ch0, float* ch1, int numSamples) noexcept
{
    SkewedCascade<Stages> cascade (g, stages, ch1 != nullptr);
    cascade.run (ch0, ch1, numSamples);
    cascade.store (g, stages, ch1 != nullptr);
}
} // namespace

void runNotchCascade (FeedbackGuard& g, float* ch0, float* ch1, int numSamples) noexcept
{
    static_assert (FeedbackGuard::numSlots == 8, "one case per possible count of active slots");
    const ActiveSlots stages (g);
    switch (stages.count)
    {
        case 1: return runSkewed<1> (g, stages, ch0, ch1, numSamples);
        case 2: return runSkewed<2> (g, stages, ch0, ch1, numSamples);
        case 3: return runSkewed<3> (g, stages, ch0, ch1, numSamples);
        case 4: return runSkewed<4> (g, stages, ch0, ch1, numSamples);
        case 5: return runSkewed<5> (g, stages, ch0, ch1, numSamples);
        case 6: return runSkewed<6> (g, stages, ch0, ch1, numSamples);
        case 7: return runSkewed<7> (g, stages, ch0, ch1, numSamples);
        case 8: return runSkewed<8> (g, stages, ch0, ch1, numSamples);
        default: return;
    }
}

#else

void runNotchCascade (FeedbackGuard& g, float* ch0, float* ch1, int numSamples) noexcept
{
    runNotchCascadePlain (g, ch0, ch1, numSamples);
}

#endif

} // namespace rvdsp
