#pragma once

#include <juce_core/juce_core.h>

// The texts that hosts and the editor's text boxes show for the float parameters. Each takes
// the parameter's value in its own units (already snapped and clamped by the framework) and
// ignores the length limit: a shortened unit would be worse than a long text.
namespace quillmaren::valuetext
{

// Whole number nearest to x, halves away from zero, worked out in single precision.
int roundHalfAway (float x) noexcept;

juce::String percentText (float value, int maximumLength);        // 0.6   -> "60%"
juce::String factorText (float value, int maximumLength);         // 1     -> "1.00x"
juce::String decibelText (float value, int maximumLength);        // 10    -> "10.0 dB"
juce::String signedDecibelText (float value, int maximumLength);  // 3     -> "+3.0 dB"
juce::String hertzText (float value, int maximumLength);          // 100   -> "100 Hz"
juce::String kilohertzText (float value, int maximumLength);      // 8000  -> "8.0 kHz"
juce::String countText (float value, int maximumLength);          // 48    -> "48"

// The way back: each reads the texts its counterpart writes, with or without the unit (any
// letter case, spaces around the number and the unit allowed), and a bare number in the unit
// that the text shows; for kHz texts, a bare number of 1000 or more is plain hertz. The result
// is in the parameter's own units; the framework then snaps and clamps it to the range. Text
// that does not start with a number reads as 0, as the framework reads it; infinities become
// the largest finite floats and never a NaN.
float percentValue (const juce::String& text);    // "50%", "50"          -> 0.5
float factorValue (const juce::String& text);     // "1.50x", "1.5"       -> 1.5
float decibelValue (const juce::String& text);    // "+3.0 dB", "3"       -> 3 (both decibel sets)
float hertzValue (const juce::String& text);      // "100 Hz", "0.1 kHz"  -> 100
float kilohertzValue (const juce::String& text);  // "10.0 kHz", "10"     -> 10000; "8000 Hz", "8000" -> 8000
float countValue (const juce::String& text);      // "48"                 -> 48

} // namespace quillmaren::valuetext
