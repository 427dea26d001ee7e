/*
 * Defines each shared colour once, either as a packed 32-bit juce::Colour value or, for the text
 * shades, as white with reduced opacity. Other files read them through Palette's static members,
 * so changing a value here restyles the look-and-feel, the analyser and the editor together.
 */
#include "ui/Palette.h"

const juce::Colour Palette::background         { 0xff232328 };
const juce::Colour Palette::analyserBackground { 0xff101014 };
const juce::Colour Palette::separator          { 0xff3d3d4c };
const juce::Colour Palette::boxOutline         { 0xff4a4a5c };
const juce::Colour Palette::accent             { 0xffff5c33 };
const juce::Colour Palette::button             { 0xff35353b };
const juce::Colour Palette::popup              { 0xff2c2c31 };
const juce::Colour Palette::popupOutline       { 0xff46464c };
const juce::Colour Palette::field              { 0xff1a1a1e };
const juce::Colour Palette::fieldOutline       { 0xff5a5a66 };
const juce::Colour Palette::track              { 0xff3a3a40 };
const juce::Colour Palette::pointer            { 0xffe8e8ea };
const juce::Colour Palette::amber              { 0xffe0a030 };
const juce::Colour Palette::red                { 0xffcc4444 };
const juce::Colour Palette::teal               { 0xff40c0c0 };
const juce::Colour Palette::tealDark           { 0xff0d2b2b };
const juce::Colour Palette::toggleOn           { 0xff1f1f23 };
// The three text shades differ only in opacity, so text blends with whatever lies beneath it.
// textDim, at 0.55, is the faintest and textBright, at 0.92, the strongest.
const juce::Colour Palette::text               = juce::Colours::white.withAlpha (0.85f);
const juce::Colour Palette::textBright         = juce::Colours::white.withAlpha (0.92f);
const juce::Colour Palette::textDim            = juce::Colours::white.withAlpha (0.55f);
