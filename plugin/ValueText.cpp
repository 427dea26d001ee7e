#include "plugin/ValueText.h"

#include <cmath>
#include <initializer_list>
#include <limits>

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

namespace
{

// A unit that may follow the number, and what it multiplies the number by to reach the
// parameter's own units.
struct Unit
{
    const char* name;
    double scale;
};

// Reads the number at the start of the text as the framework does; a known unit after it
// (compared without letter case, spaces around it ignored) scales it, anything else leaves the bare
// scale. A bare number from bareAsHertzFrom upwards is read in hertz (scale 1) instead. Text with
// no number, or "nan", reads as 0.
float readValue (const juce::String& text, double bareScale, std::initializer_list<Unit> units,
                 double bareAsHertzFrom = std::numeric_limits<double>::infinity())
{
    auto p = text.getCharPointer().findEndOfWhitespace();
    const auto numberStart = p;
    double number = juce::CharacterFunctions::readDoubleValue (p);

    if (p == numberStart || std::isnan (number))
        return 0.0f;

    double scale = number >= bareAsHertzFrom ? 1.0 : bareScale;
    const auto rest = juce::String (p).trim();

    for (const auto& unit : units)
        if (rest.equalsIgnoreCase (unit.name))
            scale = unit.scale;

    // Clamped in double precision: an out-of-range double does not convert to float.
    constexpr double largest = std::numeric_limits<float>::max();
    number = juce::jlimit (-largest, largest, number * scale);
    return static_cast<float> (number);
}

} // namespace

float percentValue (const juce::String& text)   { return readValue (text, 0.01, { { "%", 0.01 } }); }
float factorValue (const juce::String& text)    { return readValue (text, 1.0, { { "x", 1.0 } }); }
float decibelValue (const juce::String& text)   { return readValue (text, 1.0, { { "dB", 1.0 } }); }
float hertzValue (const juce::String& text)     { return readValue (text, 1.0, { { "Hz", 1.0 }, { "kHz", 1000.0 } }); }

// Shown in kHz, so a bare "8" is 8 kHz; but hosts and scripts set frequencies as plain hertz, and
// no frequency of 1000 kHz or more is ever meant: a bare number from 1000 on is hertz ("8000").
float kilohertzValue (const juce::String& text)
{
    return readValue (text, 1000.0, { { "kHz", 1000.0 }, { "Hz", 1.0 } }, 1000.0);
}

float countValue (const juce::String& text)     { return readValue (text, 1.0, {}); }

} // namespace quillmaren::valuetext
