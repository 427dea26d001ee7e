#pragma once

#include <juce_graphics/juce_graphics.h>

// The one place that builds fonts. The drawing code is written against JUCE 8's
// juce::FontOptions; JUCE 7 lacks it, and these helpers give the same fonts, so a move to
// JUCE 8 changes only this file.
namespace qmfont
{
// The default typeface at a height, plain unless a style is given (juce::Font::bold ...).
inline juce::Font options (float height, int styleFlags = juce::Font::plain)
{
    return juce::Font (height, styleFlags);
}

// A named typeface at a height with a style.
inline juce::Font options (const juce::String& typefaceName, float height, int styleFlags)
{
    return juce::Font (typefaceName, height, styleFlags);
}

// The platform's default monospaced typeface at a height with a style.
inline juce::Font monospaced (float height, int styleFlags)
{
    return options (juce::Font::getDefaultMonospacedFontName(), height, styleFlags);
}
} // namespace qmfont
