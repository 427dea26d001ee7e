// The one translation unit through which the JUCE modules are compiled.
