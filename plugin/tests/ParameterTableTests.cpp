// The parameter table's engine values for each edition: what a fresh instance hands the engine
// (and what the engine's tests start from), whatever the record held before.
#include "plugin/ParameterTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <limits>
#include <utility>

namespace
{

namespace params = quillmaren::params;

struct EditionCase
{
    const char* name;
    rvdsp::Edition edition;
    rvdsp::Parameters expected;
};

rvdsp::Parameters record (float grab, float ride, float style, float expDepth, float maxSquash)
{
    rvdsp::Parameters r;
    r.grab = grab;
    r.ride = ride;
    r.peakResp = 1.0f;
    r.levelResp = 1.0f;
    r.style = style;
    r.collapse = 0.0f;
    r.output = 0.0f;
    r.expDepth = expDepth;
    r.lfCorner = 100.0f;
    r.hfCorner = 8000.0f;
    r.fbSup = true;
    r.maxSquash = maxSquash;
    r.peakFirst = true;
    return r;
}

// The Monitor edition has no saturation band, no collapse catch and no order: its engine gets
// Grit 0, Collapse 0 and "Peak > Level".
const EditionCase editions[] {
    { "foh", rvdsp::Edition::foh, record (0.6f, 0.5f, 0.25f, 10.0f, 14.0f) },
    { "monitor", rvdsp::Edition::monitor, record (0.35f, 0.4f, 0.0f, 6.0f, 9.0f) },
};

// Every field compared bit for bit, so a NaN left behind shows.
void expectSameRecord (const rvdsp::Parameters& a, const rvdsp::Parameters& b)
{
    const float rvdsp::Parameters::*numbers[] { &rvdsp::Parameters::grab,     &rvdsp::Parameters::ride,
                                                &rvdsp::Parameters::peakResp, &rvdsp::Parameters::levelResp,
                                                &rvdsp::Parameters::style,    &rvdsp::Parameters::collapse,
                                                &rvdsp::Parameters::output,   &rvdsp::Parameters::expDepth,
                                                &rvdsp::Parameters::lfCorner, &rvdsp::Parameters::hfCorner,
                                                &rvdsp::Parameters::maxSquash };
    for (std::size_t i = 0; i < std::size (numbers); ++i)
        EXPECT_EQ (std::memcmp (&(a.*numbers[i]), &(b.*numbers[i]), sizeof (float)), 0)
            << "field " << i << ": " << a.*numbers[i] << " against " << b.*numbers[i];

    EXPECT_EQ (a.fbSup, b.fbSup);
    EXPECT_EQ (a.peakFirst, b.peakFirst);
}

// A record whose every field is far from any edition's value.
rvdsp::Parameters scrambled (float fill, bool flags)
{
    rvdsp::Parameters r;
    for (auto* field : { &r.grab, &r.ride, &r.peakResp, &r.levelResp, &r.style, &r.collapse, &r.output, &r.expDepth,
                         &r.lfCorner, &r.hfCorner, &r.maxSquash })
        *field = fill;
    r.fbSup = flags;
    r.peakFirst = flags;
    return r;
}

} // namespace

TEST (ParameterTable, EngineDefaultsOfEachEdition)
{
    for (const auto& e : editions)
    {
        SCOPED_TRACE (e.name);
        expectSameRecord (params::engineDefaults (e.edition), e.expected);

        // Filling overwrites every field: nothing of what the record held before is left.
        for (const auto& [fill, flags] : { std::pair { std::numeric_limits<float>::quiet_NaN(), false },
                                           std::pair { -1.0e30f, true } })
        {
            auto r = scrambled (fill, flags);
            params::fillEngineDefaults (r, e.edition);
            expectSameRecord (r, e.expected);
        }
    }
}
