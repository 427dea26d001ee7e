// The parameter layout of both editions: identity, ranges, defaults and the texts hosts show.
#include "plugin/tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>

namespace
{

enum class Kind { Float, Switch, Choice };

struct Row
{
    const char* id;
    const char* name;
    Kind kind;
    // Only Kind::Float rows read these four columns. They are compared with EXPECT_EQ against the
    // parameter's normalisable range, so each literal must equal the stored float exactly, not
    // just closely.
    float start, end, interval, skew;  // floats only
    // A Switch default is compared both as a bool (above 0.5 means on) and as its normalised
    // default, where 0 and 1 are the same in either unit. A Choice default is cast to an int
    // index.
    float fohDefault;                  // own units; switch 0/1; choice index
    // expectedDefault dereferences this without a check in the Monitor edition. Only rows that
    // editionRows keeps may be passed to it.
    std::optional<float> monitorDefault;  // empty: the Monitor edition has no such parameter
    const char* fohDefaultText;
    const char* monitorDefaultText;
    // Used only for Kind::Choice rows. The count and the order must both match the parameter's
    // choices.
    std::vector<const char*> choices;
};

const std::vector<Row>& table()
{
    // Built once and kept as a static. The row order is the host order that the first test checks
    // index by index. There are 19 rows, and three (style, collapse, order) have no Monitor
    // default, which leaves 16 for the Monitor edition.
    static const std::vector<Row> rows {
        { "inTrim",    "Input Trim",     Kind::Float,  -12.0f, 12.0f,   0.1f,   1.0f,         0.0f,    0.0f,  "0.0 dB",       "0.0 dB", {} },
        { "grab",      "Peak Control",   Kind::Float,  0.0f,   1.0f,    0.001f, 0.30102998f,  0.6f,    0.35f, "60%",          "35%", {} },
        { "ride",      "Level Control",  Kind::Float,  0.0f,   1.0f,    0.001f, 1.0f,         0.5f,    0.4f,  "50%",          "40%", {} },
        { "peakResp",  "Peak Response",  Kind::Float,  0.25f,  4.0f,    0.0f,   0.43067655f,  1.0f,    1.0f,  "1.00x",        "1.00x", {} },
        { "levelResp", "Level Response", Kind::Float,  0.25f,  4.0f,    0.0f,   0.43067655f,  1.0f,    1.0f,  "1.00x",        "1.00x", {} },
        { "style",     "Grit",           Kind::Float,  0.0f,   1.0f,    0.001f, 1.0f,         0.25f,   {},    "25%",          "", {} },
        { "collapse",  "Collapse",       Kind::Float,  0.0f,   1.0f,    0.001f, 1.0f,         0.0f,    {},    "0%",           "", {} },
        { "output",    "Output",         Kind::Float,  -12.0f, 12.0f,   0.1f,   1.0f,         0.0f,    0.0f,  "0.0 dB",       "0.0 dB", {} },
        { "mix",       "Mix",            Kind::Float,  0.0f,   1.0f,    0.001f, 1.0f,         1.0f,    1.0f,  "100%",         "100%", {} },
        { "expDepth",  "Bleed Guard",    Kind::Float,  0.0f,   24.0f,   0.1f,   1.0f,         10.0f,   6.0f,  "10.0 dB",      "6.0 dB", {} },
        { "lfCorner",  "Window Start",   Kind::Float,  60.0f,  250.0f,  1.0f,   1.0f,         100.0f,  100.0f, "100 Hz",      "100 Hz", {} },
        { "hfCorner",  "Window End",     Kind::Float,  5000.0f, 20000.0f, 10.0f, 0.63092977f, 8000.0f, 8000.0f, "8.0 kHz",    "8.0 kHz", {} },
        { "bands",     "Resolution",     Kind::Float,  8.0f,   128.0f,  1.0f,   1.0f,         48.0f,   48.0f, "48",           "48", {} },
        { "fbSup",     "Feedback Guard", Kind::Switch, 0, 0, 0, 0,                            1.0f,    1.0f,  "On",           "On", {} },
        { "maxSquash", "Max Squash",     Kind::Float,  6.0f,   24.0f,   0.1f,   1.0f,         14.0f,   9.0f,  "14.0 dB",      "9.0 dB", {} },
        { "order",     "Order",          Kind::Choice, 0, 0, 0, 0,                            0.0f,    {},    "Peak > Level", "", { "Peak > Level", "Level > Peak" } },
        { "bypass",    "Bypass",         Kind::Switch, 0, 0, 0, 0,                            0.0f,    0.0f,  "Off",          "Off", {} },
        { "null",      "Null Test",      Kind::Switch, 0, 0, 0, 0,                            0.0f,    0.0f,  "Off",          "Off", {} },
        { "rtaPos",    "RTA Position",   Kind::Choice, 0, 0, 0, 0,                            0.0f,    1.0f,  "FOH",          "Monitor World", { "FOH", "Monitor World" } },
    };
    return rows;
}

// The rows of the edition under test, in host order.
std::vector<Row> editionRows()
{
    std::vector<Row> rows;
    // The filter keeps the table order. The FOH edition takes every row; the Monitor edition takes
    // only rows with a Monitor default.
    for (const auto& r : table())
        if (! qmtest::isMonitor() || r.monitorDefault.has_value())
            rows.push_back (r);
    return rows;
}

float expectedDefault (const Row& r) { return qmtest::isMonitor() ? *r.monitorDefault : r.fohDefault; }
const char* expectedDefaultText (const Row& r) { return qmtest::isMonitor() ? r.monitorDefaultText : r.fohDefaultText; }

// True for "<digits>.<one digit> kHz", the only shape a kilohertz text may take.
bool isKilohertzShape (const std::string& text)
{
    const std::string unit = " kHz";
    const auto point = text.find ('.');
    // The size check allows exactly one character after the point, followed by the unit. For "12.5
    // kHz", point is 2 and the size is 8 = 2 + 2 + 4, so it passes. For "5.25 kHz", the size is 8
    // where 7 is needed, so it fails. A point at index 0 rejects ".5 kHz".
    if (point == std::string::npos || point == 0 || text.size() != point + 2 + unit.size())
        return false;

    const auto isDigit = [] (char c) { return c >= '0' && c <= '9'; };
    // Every character before the point must be a digit, so a sign or a space there fails.
    for (std::size_t i = 0; i < point; ++i)
        if (! isDigit (text[i]))
            return false;

    // The single character after the point must be a digit, and the rest must be the unit exactly.
    return isDigit (text[point + 1]) && text.compare (point + 2, std::string::npos, unit) == 0;
}

// Throws rather than returning null, so a missing id fails the test with its name instead of
// crashing on a null dereference. GoogleTest reports the exception as a failure of that test.
juce::RangedAudioParameter& param (RuvaneProcessor& p, const char* id)
{
    auto* q = p.apvts.getParameter (id);
    if (q == nullptr)
        throw std::runtime_error (std::string ("missing parameter ") + id);
    return *q;
}

// Text of the parameter at a value in its own units, through the host's (normalised) road.
std::string textAt (juce::RangedAudioParameter& q, float value)
{
    // The value goes through convertTo0to1 and then getText, the same normalised road a host
    // takes. NormalisableRange clamps here, which is what lets FactorTexts expect 10 to show as
    // the upper end.
    return q.getText (q.convertTo0to1 (value), 1024).toStdString();
}

// Each test gets a freshly constructed processor, so every parameter still holds its default.
class ParameterLayout : public ::testing::Test
{
protected:
    RuvaneProcessor processor;
};

} // namespace

TEST_F (ParameterLayout, HostSeesTheEditionsParametersInTableOrder)
{
    const auto rows = editionRows();
    const auto& params = processor.getParameters();

    // ASSERT, not EXPECT, so the loop below never indexes rows past its end when the counts
    // differ.
    ASSERT_EQ (params.size(), (int) rows.size());
    // A fixed count as well as the table count, so a row lost from both the table and the layout
    // is still caught.
    EXPECT_EQ (params.size(), qmtest::isMonitor() ? 16 : 19);

    for (int i = 0; i < params.size(); ++i)
    {
        // paramID lives on RangedAudioParameter. The assert stops the test before a failed cast is
        // dereferenced.
        auto* withId = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (withId, nullptr);
        EXPECT_EQ (withId->paramID.toStdString(), rows[(size_t) i].id) << "position " << i;
        EXPECT_EQ (withId->getName (1024).toStdString(), rows[(size_t) i].name) << rows[(size_t) i].id;
    }

    if (qmtest::isMonitor())
    {
        // In the Monitor edition these ids must not exist at all, not merely be hidden.
        for (const char* absent : { "style", "collapse", "order" })
            EXPECT_EQ (processor.apvts.getParameter (absent), nullptr) << absent;
    }
}

TEST_F (ParameterLayout, RangesIntervalsSkewsAndDefaults)
{
    for (const auto& r : editionRows())
    {
        SCOPED_TRACE (r.id);
        auto& q = param (processor, r.id);

        switch (r.kind)
        {
            case Kind::Float:
            {
                auto* f = dynamic_cast<juce::AudioParameterFloat*> (&q);
                ASSERT_NE (f, nullptr);
                const auto& range = f->getNormalisableRange();
                EXPECT_EQ (range.start, r.start);
                EXPECT_EQ (range.end, r.end);
                EXPECT_EQ (range.interval, r.interval);
                EXPECT_EQ (range.skew, r.skew);
                EXPECT_FALSE (range.symmetricSkew);
                // Right after construction, get() returns the value in the parameter's own units,
                // which must be the table default.
                EXPECT_EQ (f->get(), expectedDefault (r));
                break;
            }
            case Kind::Switch:
            {
                auto* b = dynamic_cast<juce::AudioParameterBool*> (&q);
                ASSERT_NE (b, nullptr);
                EXPECT_EQ (b->get(), expectedDefault (r) > 0.5f);
                EXPECT_EQ (q.getDefaultValue(), expectedDefault (r));
                break;
            }
            case Kind::Choice:
            {
                auto* c = dynamic_cast<juce::AudioParameterChoice*> (&q);
                ASSERT_NE (c, nullptr);
                ASSERT_EQ (c->choices.size(), (int) r.choices.size());
                for (int i = 0; i < c->choices.size(); ++i)
                    EXPECT_EQ (c->choices[i].toStdString(), r.choices[(size_t) i]);
                // The choice default is stored as a float in the table and compared as a whole
                // index.
                EXPECT_EQ (c->getIndex(), (int) expectedDefault (r));
                break;
            }
        }

        // The raw value the audio callback and the analyser read starts at the default as well
        // (for the skewed ranges after a round trip through the normalised default).
        EXPECT_FLOAT_EQ (processor.apvts.getRawParameterValue (r.id)->load(), expectedDefault (r));
    }
}

TEST_F (ParameterLayout, DefaultTexts)
{
    // Read from the fresh processor, so each text is the one a host shows for the default.
    for (const auto& r : editionRows())
        EXPECT_EQ (param (processor, r.id).getCurrentValueAsText().toStdString(), expectedDefaultText (r)) << r.id;
}

TEST_F (ParameterLayout, FrameworkDefaultAttributesAndVersionHint)
{
    // Covers every parameter the processor exposes, not just the table rows, so a parameter added
    // without a row is held to these settings too.
    for (auto* p : processor.getParameters())
    {
        auto* q = dynamic_cast<juce::RangedAudioParameter*> (p);
        ASSERT_NE (q, nullptr);
        SCOPED_TRACE (q->paramID.toStdString());
        EXPECT_EQ (q->getVersionHint(), 1);
        EXPECT_TRUE (q->getLabel().isEmpty());
        EXPECT_EQ (q->getCategory(), juce::AudioProcessorParameter::genericParameter);
        EXPECT_FALSE (q->isMetaParameter());
        EXPECT_TRUE (q->isAutomatable());
        EXPECT_FALSE (q->isOrientationInverted());
    }
}

TEST_F (ParameterLayout, SignedDecibelTextsOverEveryStep)
{
    for (const char* id : { "inTrim", "output" })
    {
        auto& q = param (processor, id);
        std::set<std::string> texts;

        // 241 steps of 0.1 dB, from -12.0 at k = 0 to +12.0 at k = 240.
        for (int k = 0; k <= 240; ++k)
        {
            // Expected text from the step number alone: tenths of a dB from -12.0 to +12.0.
            const int tenths = k - 120;
            // The expected text is built from integers only, so float formatting cannot affect it.
            // For example, k = 115 gives tenths -5 and "-0.5 dB"; k = 120 gives "0.0 dB" with no
            // sign; k = 240 gives "+12.0 dB".
            const int a = std::abs (tenths);
            const std::string expected = std::string (tenths < 0 ? "-" : tenths > 0 ? "+" : "")
                                         + std::to_string (a / 10) + "." + std::to_string (a % 10) + " dB";
            // The float value -12 + 0.1k is not exact, so the parameter's text has to round to the
            // nearest tenth to match.
            const auto text = textAt (q, -12.0f + 0.1f * (float) k);
            EXPECT_EQ (text, expected) << id << " step " << k;
            texts.insert (text);
        }

        EXPECT_EQ (texts.count ("+0.0 dB"), 0u);
        EXPECT_EQ (texts.count ("-0.0 dB"), 0u);
        // 241 distinct texts means no two steps share a text, and no zero carries a sign.
        EXPECT_EQ (texts.size(), 241u);
    }
}

TEST_F (ParameterLayout, PercentTextsRoundHalvesUpOverEveryStep)
{
    std::vector<const char*> ids { "grab", "ride", "mix" };
    if (! qmtest::isMonitor())
    {
        ids.push_back ("style");
        ids.push_back ("collapse");
    }

    for (const char* id : ids)
    {
        auto& q = param (processor, id);
        std::set<std::string> texts;

        for (int k = 0; k <= 1000; ++k)
        {
            // Integer rounding with halves up. k = 4 gives 0%, k = 5 gives 1%, and k = 285 gives
            // 29%.
            const std::string expected = std::to_string ((k + 5) / 10) + "%";  // k thousandths
            const auto text = textAt (q, 0.001f * (float) k);
            EXPECT_EQ (text, expected) << id << " step " << k;
            texts.insert (text);
        }

        // One text for each whole percent from 0 to 100.
        EXPECT_EQ (texts.size(), 101u) << id;
    }

    auto& grab = param (processor, "grab");
    // The same boundaries as above, but reached through values in the parameter's own units rather
    // than the loop.
    EXPECT_EQ (textAt (grab, 0.004f), "0%");
    EXPECT_EQ (textAt (grab, 0.005f), "1%");
    EXPECT_EQ (textAt (grab, 0.285f), "29%");
}

TEST_F (ParameterLayout, FactorTexts)
{
    for (const char* id : { "peakResp", "levelResp" })
    {
        auto& q = param (processor, id);
        EXPECT_EQ (textAt (q, 0.25f), "0.25x");
        EXPECT_EQ (textAt (q, 4.0f), "4.00x");
        EXPECT_EQ (textAt (q, 1.0f), "1.00x");
        // Exact binary halves go to the even digit.
        EXPECT_EQ (textAt (q, 0.375f), "0.38x");
        EXPECT_EQ (textAt (q, 0.625f), "0.62x");
        // Out of range clamps to the ends.
        EXPECT_EQ (textAt (q, 10.0f), "4.00x");
    }
}

TEST_F (ParameterLayout, DecibelTexts)
{
    for (const char* id : { "expDepth", "maxSquash" })
    {
        auto& q = param (processor, id);
        const auto& range = q.getNormalisableRange();
        // The step count comes from the range: 240 tenths for expDepth (0 to 24) and 180 for
        // maxSquash (6 to 24).
        const int steps = juce::roundToInt ((range.end - range.start) / 0.1f);

        for (int k = 0; k <= steps; ++k)
        {
            // Counts tenths from the range start. For maxSquash, k = 5 gives 65, which shows as
            // "6.5 dB". Unlike the trims, these texts carry no plus sign.
            const int tenths = juce::roundToInt (range.start * 10.0f) + k;
            const std::string expected = std::to_string (tenths / 10) + "." + std::to_string (tenths % 10) + " dB";
            EXPECT_EQ (textAt (q, range.start + 0.1f * (float) k), expected) << id << " step " << k;
        }
    }
}

TEST_F (ParameterLayout, KilohertzTexts)
{
    auto& q = param (processor, "hfCorner");

    for (int hz = 5000; hz <= 5040; hz += 10)
        EXPECT_EQ (textAt (q, (float) hz), "5.0 kHz") << hz;
    EXPECT_EQ (textAt (q, 5050.0f), "5.1 kHz");
    // 5750 Hz is exactly 5.75 kHz, and that tie also goes to the even digit, giving 5.8.
    EXPECT_EQ (textAt (q, 5250.0f), "5.2 kHz");  // exactly 5.25: to the even digit
    EXPECT_EQ (textAt (q, 5750.0f), "5.8 kHz");
    EXPECT_EQ (textAt (q, 20000.0f), "20.0 kHz");

    std::set<std::string> texts;
    double previous = 0.0;

    // 1501 steps of 10 Hz up to 20000. Each text must have the kHz shape and lie within half a
    // shown tenth (0.05 kHz, plus a little slack) of the true value. The shown values must also
    // never decrease.
    for (int k = 0; k <= 1500; ++k)
    {
        const float hz = 5000.0f + 10.0f * (float) k;
        const auto text = textAt (q, hz);
        ASSERT_TRUE (isKilohertzShape (text)) << text;
        // std::stod reads the leading number and stops at " kHz".
        const double shown = std::stod (text);
        EXPECT_LE (std::abs (shown - hz / 1000.0), 0.05 + 1e-6) << text << " for " << hz;
        EXPECT_GE (shown, previous) << text;
        previous = shown;
        texts.insert (text);
    }

    // 151 texts, one for each tenth from 5.0 to 20.0 kHz.
    EXPECT_EQ (texts.size(), 151u);
}

TEST_F (ParameterLayout, HertzAndCountTexts)
{
    auto& lf = param (processor, "lfCorner");
    // Every whole hertz from 60 to 250 must show as an integer with " Hz". The band counts show as
    // bare integers.
    for (int hz = 60; hz <= 250; ++hz)
        EXPECT_EQ (textAt (lf, (float) hz), std::to_string (hz) + " Hz");

    auto& bands = param (processor, "bands");
    for (int n = 8; n <= 128; ++n)
        EXPECT_EQ (textAt (bands, (float) n), std::to_string (n));
}

TEST_F (ParameterLayout, SwitchAndChoiceTexts)
{
    for (const char* id : { "fbSup", "bypass", "null" })
    {
        auto& q = param (processor, id);
        // getText takes a normalised value, so 0 and 1 are the two ends of each switch.
        EXPECT_EQ (q.getText (0.0f, 1024), "Off") << id;
        EXPECT_EQ (q.getText (1.0f, 1024), "On") << id;
    }

    auto& rta = param (processor, "rtaPos");
    // For a choice, the ends of the normalised travel map to the first and last choice.
    EXPECT_EQ (rta.getText (0.0f, 1024), "FOH");
    EXPECT_EQ (rta.getText (1.0f, 1024), "Monitor World");

    if (! qmtest::isMonitor())
    {
        auto& order = param (processor, "order");
        EXPECT_EQ (order.getText (0.0f, 1024), "Peak > Level");
        EXPECT_EQ (order.getText (1.0f, 1024), "Level > Peak");
    }
}

TEST_F (ParameterLayout, TypedTextIsReadInTheUnitsTheTextShows)
{
    // A percent text means percent with or without its sign (the framework alone read "60%"
    // as 60 and clamped it to 100 %).
    auto& grab = param (processor, "grab");
    // "60%" and a bare "60" both mean 60 percent, which is 0.6. A bare "0.6" is read as 0.6
    // percent, and its text rounds to "1%".
    EXPECT_FLOAT_EQ (grab.convertFrom0to1 (grab.getValueForText ("60%")), 0.6f);
    EXPECT_EQ (grab.getText (grab.getValueForText ("60"), 1024), "60%");
    EXPECT_EQ (grab.getText (grab.getValueForText ("0.6"), 1024), "1%");

    // The window end shows kHz, so a small bare number is kHz; one of 1000 or more is plain hertz.
    auto& hf = param (processor, "hfCorner");
    // All four spellings must land on exactly 8000 Hz.
    EXPECT_EQ (hf.convertFrom0to1 (hf.getValueForText ("8.0 kHz")), 8000.0f);
    EXPECT_EQ (hf.convertFrom0to1 (hf.getValueForText ("8000 Hz")), 8000.0f);
    EXPECT_EQ (hf.convertFrom0to1 (hf.getValueForText ("8")), 8000.0f);
    EXPECT_EQ (hf.convertFrom0to1 (hf.getValueForText ("8000")), 8000.0f);
}

TEST_F (ParameterLayout, SkewsPutTheChosenValuesAtMidTravel)
{
    // These values at half travel are what the table's skews produce. The hfCorner value must be
    // exact.
    EXPECT_NEAR (param (processor, "grab").convertFrom0to1 (0.5f), 0.1f, 1e-6f);
    EXPECT_NEAR (param (processor, "peakResp").convertFrom0to1 (0.5f), 1.0f, 1e-5f);
    EXPECT_NEAR (param (processor, "levelResp").convertFrom0to1 (0.5f), 1.0f, 1e-5f);
    EXPECT_EQ (param (processor, "hfCorner").convertFrom0to1 (0.5f), 10000.0f);

    // So the response defaults sit at the middle of the travel.
    EXPECT_NEAR (param (processor, "peakResp").getDefaultValue(), 0.5f, 1e-6f);
    EXPECT_NEAR (param (processor, "levelResp").getDefaultValue(), 0.5f, 1e-6f);
}
