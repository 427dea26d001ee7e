#pragma once
// Every host parameter of both editions, declared once: its ID, name, range, value text,
// default in each edition (or that the edition does not have it) and the engine field it
// feeds. The layout, the processor's engine record, the editor's controls and the analyser
// all read their facts from here. Plain data with no framework code, so that the engine's
// tests can take the editions' defaults from it too; the framework objects (ranges,
// attributes, value-text functions) are built from it in ParameterLayout.cpp.

#include "engine/Engine.h"

#include <array>
#include <cstddef>

namespace quillmaren::params
{

enum class Kind
{
    number,  // a float in its own units
    toggle,  // a switch: 0 off, 1 on
    choice   // an index into the choice texts
};

// The text a host and the editor show for a number; switches and choices show the framework's.
enum class ValueText
{
    framework,
    percent,
    factor,
    decibel,
    signedDecibel,
    hertz,
    kilohertz,
    count
};

// A float's range: a skew of 1 is linear; an interval of 0 leaves the value continuous.
struct Range
{
    float start = 0.0f;
    float end = 1.0f;
    float interval = 0.0f;
    float skew = 1.0f;
};

// One edition's column: the default in the parameter's own units, or, for an edition without
// the parameter, the value (in the same units) that its engine field gets instead.
struct InEdition
{
    bool present = true;
    float value = 0.0f;
};

constexpr InEdition defaultOf (float value) noexcept { return { true, value }; }
constexpr InEdition absentFeeding (float value) noexcept { return { false, value }; }

// The field of the engine's record that a parameter's value goes to, if any. A float field
// takes the value as it is; a flag is true when the value is above one half, or, for a flag
// that reads "below", when it is below one half (choice index 0).
struct EngineField
{
    float rvdsp::Parameters::*number = nullptr;
    bool rvdsp::Parameters::*flag = nullptr;
    bool flagWhenBelowHalf = false;

    constexpr bool feedsEngine() const noexcept { return number != nullptr || flag != nullptr; }

    constexpr void write (rvdsp::Parameters& record, float value) const noexcept
    {
        if (number != nullptr)
            record.*number = value;
        else if (flag != nullptr)
            record.*flag = flagWhenBelowHalf ? value < 0.5f : value > 0.5f;
    }
};

constexpr EngineField feeds (float rvdsp::Parameters::*field) noexcept { return { field, nullptr, false }; }
constexpr EngineField feedsFlagAboveHalf (bool rvdsp::Parameters::*field) noexcept { return { nullptr, field, false }; }
constexpr EngineField feedsFlagBelowHalf (bool rvdsp::Parameters::*field) noexcept { return { nullptr, field, true }; }
inline constexpr EngineField processorOwn {};  // the processor applies it itself, or nothing audio reads it

struct Parameter
{
    const char* id;
    const char* name;
    Kind kind;
    Range range;                         // numbers only
    ValueText text;
    std::array<const char*, 2> choices;  // choices only
    InEdition foh;
    InEdition monitor;
    EngineField engine;

    constexpr const InEdition& in (rvdsp::Edition edition) const noexcept { return edition == rvdsp::Edition::monitor ? monitor : foh; }
    constexpr bool isIn (rvdsp::Edition edition) const noexcept { return in (edition).present; }
    constexpr float defaultIn (rvdsp::Edition edition) const noexcept { return in (edition).value; }
};

// The skews put a chosen value at the middle of the travel (ln 0.5 / ln of its proportion):
// 0.1 for the peak control, 1.0 for the two response factors, 10 kHz for the window end.
inline constexpr float grabSkew = 0.30102998f;
inline constexpr float responseSkew = 0.43067655f;
inline constexpr float hfCornerSkew = 0.63092977f;

inline constexpr Range trimRange { -12.0f, 12.0f, 0.1f, 1.0f };
inline constexpr Range amountRange { 0.0f, 1.0f, 0.001f, 1.0f };
inline constexpr Range responseRange { 0.25f, 4.0f, 0.0f, responseSkew };
inline constexpr Range noRange {};
inline constexpr std::array<const char*, 2> noChoices { nullptr, nullptr };

using P = rvdsp::Parameters;
using K = Kind;
using T = ValueText;

// clang-format off
inline constexpr Parameter inTrim    { "inTrim",    "Input Trim",     K::number, trimRange,                             T::signedDecibel, noChoices, defaultOf (0.0f),    defaultOf (0.0f),    processorOwn };
inline constexpr Parameter grab      { "grab",      "Peak Control",   K::number, { 0.0f, 1.0f, 0.001f, grabSkew },      T::percent,       noChoices, defaultOf (0.6f),    defaultOf (0.35f),   feeds (&P::grab) };
inline constexpr Parameter ride      { "ride",      "Level Control",  K::number, amountRange,                           T::percent,       noChoices, defaultOf (0.5f),    defaultOf (0.4f),    feeds (&P::ride) };
inline constexpr Parameter peakResp  { "peakResp",  "Peak Response",  K::number, responseRange,                         T::factor,        noChoices, defaultOf (1.0f),    defaultOf (1.0f),    feeds (&P::peakResp) };
inline constexpr Parameter levelResp { "levelResp", "Level Response", K::number, responseRange,                         T::factor,        noChoices, defaultOf (1.0f),    defaultOf (1.0f),    feeds (&P::levelResp) };
inline constexpr Parameter style     { "style",     "Grit",           K::number, amountRange,                           T::percent,       noChoices, defaultOf (0.25f),   absentFeeding (0.0f), feeds (&P::style) };
inline constexpr Parameter collapse  { "collapse",  "Collapse",       K::number, amountRange,                           T::percent,       noChoices, defaultOf (0.0f),    absentFeeding (0.0f), feeds (&P::collapse) };
inline constexpr Parameter output    { "output",    "Output",         K::number, trimRange,                             T::signedDecibel, noChoices, defaultOf (0.0f),    defaultOf (0.0f),    feeds (&P::output) };
inline constexpr Parameter mix       { "mix",       "Mix",            K::number, amountRange,                           T::percent,       noChoices, defaultOf (1.0f),    defaultOf (1.0f),    processorOwn };
inline constexpr Parameter expDepth  { "expDepth",  "Bleed Guard",    K::number, { 0.0f, 24.0f, 0.1f, 1.0f },           T::decibel,       noChoices, defaultOf (10.0f),   defaultOf (6.0f),    feeds (&P::expDepth) };
inline constexpr Parameter lfCorner  { "lfCorner",  "Window Start",   K::number, { 60.0f, 250.0f, 1.0f, 1.0f },         T::hertz,         noChoices, defaultOf (100.0f),  defaultOf (100.0f),  feeds (&P::lfCorner) };
inline constexpr Parameter hfCorner  { "hfCorner",  "Window End",     K::number, { 5000.0f, 20000.0f, 10.0f, hfCornerSkew }, T::kilohertz, noChoices, defaultOf (8000.0f), defaultOf (8000.0f), feeds (&P::hfCorner) };
inline constexpr Parameter bands     { "bands",     "Resolution",     K::number, { 8.0f, 128.0f, 1.0f, 1.0f },          T::count,         noChoices, defaultOf (48.0f),   defaultOf (48.0f),   processorOwn };
inline constexpr Parameter fbSup     { "fbSup",     "Feedback Guard", K::toggle, noRange,                               T::framework,     noChoices, defaultOf (1.0f),    defaultOf (1.0f),    feedsFlagAboveHalf (&P::fbSup) };
inline constexpr Parameter maxSquash { "maxSquash", "Max Squash",     K::number, { 6.0f, 24.0f, 0.1f, 1.0f },           T::decibel,       noChoices, defaultOf (14.0f),   defaultOf (9.0f),    feeds (&P::maxSquash) };
inline constexpr Parameter order     { "order",     "Order",          K::choice, noRange, T::framework, { "Peak > Level", "Level > Peak" },   defaultOf (0.0f),    absentFeeding (0.0f), feedsFlagBelowHalf (&P::peakFirst) };
inline constexpr Parameter bypass    { "bypass",    "Bypass",         K::toggle, noRange,                               T::framework,     noChoices, defaultOf (0.0f),    defaultOf (0.0f),    processorOwn };
inline constexpr Parameter nullTest  { "null",      "Null Test",      K::toggle, noRange,                               T::framework,     noChoices, defaultOf (0.0f),    defaultOf (0.0f),    processorOwn };
inline constexpr Parameter rtaPos    { "rtaPos",    "RTA Position",   K::choice, noRange, T::framework, { "FOH", "Monitor World" },           defaultOf (0.0f),    defaultOf (1.0f),    processorOwn };
// clang-format on

// Every parameter in the order the layout creates them and the host lists them; an edition
// without a parameter skips it and keeps the others' order.
inline constexpr std::array<const Parameter*, 19> all {
    &inTrim, &grab, &ride, &peakResp, &levelResp, &style, &collapse, &output, &mix, &expDepth,
    &lfCorner, &hfCorner, &bands, &fbSup, &maxSquash, &order, &bypass, &nullTest, &rtaPos,
};

inline constexpr std::size_t count = all.size();

// The parameter's place in `all`.
constexpr std::size_t indexOf (const Parameter& parameter) noexcept
{
    std::size_t i = 0;

    while (i < count && all[i] != &parameter)
        ++i;

    return i;
}

// Writes one edition's engine values into every field of the record that a parameter feeds:
// the edition's defaults, and for a parameter the edition lacks the value that stands in for
// it. Every field of the record has such a parameter, so nothing of the record's own
// initial values is left.
constexpr void fillEngineDefaults (rvdsp::Parameters& record, rvdsp::Edition edition) noexcept
{
    for (const Parameter* parameter : all)
        parameter->engine.write (record, parameter->defaultIn (edition));
}

constexpr rvdsp::Parameters engineDefaults (rvdsp::Edition edition) noexcept
{
    rvdsp::Parameters record {};
    fillEngineDefaults (record, edition);
    return record;
}

namespace detail
{
constexpr bool sameText (const char* a, const char* b) noexcept
{
    while (*a != '\0' && *a == *b)
    {
        ++a;
        ++b;
    }
    return *a == *b;
}

constexpr bool idsAreDistinct() noexcept
{
    for (std::size_t i = 0; i < count; ++i)
        for (std::size_t j = i + 1; j < count; ++j)
            if (sameText (all[i]->id, all[j]->id))
                return false;
    return true;
}
} // namespace detail

static_assert (detail::idsAreDistinct(), "each parameter is listed once, under an ID of its own");

} // namespace quillmaren::params
