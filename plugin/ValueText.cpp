#include "plugin/ValueText.h"

#include <cmath>

namespace quillmaren::valuetext
{

int roundHalfAway (float x) noexcept
{
    if (! std::isfinite (x))
        return 0;

    // 0.49999997f is the largest float below 0.5: adding a full 0.5 would carry values just
    // below a half (0.49999997 itself) over to the next integer.
    constexpr float justBelowHalf = 0.49999997f;
    const float t = std::trunc (x + std::copysign (justBelowHalf, x));

    if (t >= 2147483647.0f)  return 2147483647;
    if (t <= -2147483648.0f) return -2147483647 - 1;
    return static_cast<int> (t);
}

juce::String percentText (float value, int)
{
    const float percent = value * 100.0f;
    return juce::String (roundHalfAway (percent)) + "%";
}

juce::String factorText (float value, int)
{
    return juce::String (value, 2) + "x";
}

juce::String decibelText (float value, int)
{
    return juce::String (value, 1) + " dB";
}

juce::String signedDecibelText (float value, int)
{
    // Zero and negative values carry no plus sign; negatives bring their own minus.
    return (value > 0.0f ? "+" : "") + juce::String (value, 1) + " dB";
}

juce::String hertzText (float value, int)
{
    return juce::String (roundHalfAway (value)) + " Hz";
}

juce::String kilohertzText (float value, int)
{
    const float kilohertz = value / 1000.0f;
    return juce::String (kilohertz, 1) + " kHz";
}

juce::String countText (float value, int)
{
    return juce::String (roundHalfAway (value));
}

} // namespace quillmaren::valuetext
