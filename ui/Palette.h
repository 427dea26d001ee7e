#pragma once

#include <juce_graphics/juce_graphics.h>

// The colours shared by the look-and-feel, the analyser and the editor. Initialised when the
// library is loaded and never changed afterwards.
struct Palette
{
    static const juce::Colour background;
    static const juce::Colour analyserBackground;
    static const juce::Colour separator;
    static const juce::Colour boxOutline;
    static const juce::Colour accent;
    static const juce::Colour button;
    static const juce::Colour popup;
    static const juce::Colour popupOutline;
    static const juce::Colour field;
    static const juce::Colour fieldOutline;
    static const juce::Colour track;
    static const juce::Colour pointer;
    static const juce::Colour amber;
    static const juce::Colour red;
    static const juce::Colour teal;
    static const juce::Colour tealDark;
    static const juce::Colour toggleOn;
    static const juce::Colour text;
    static const juce::Colour textBright;
    static const juce::Colour textDim;
};
