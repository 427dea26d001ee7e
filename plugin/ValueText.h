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

} // namespace quillmaren::valuetext
