// Typed text to parameter value: every text the plug-in shows reads back as itself, the units
// may be left out, and text that is no number never gives a NaN.
#include "plugin/tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{

class TypedValues : public ::testing::Test
{
protected:
    juce::RangedAudioParameter& param (const char* id)
    {
        auto* q = processor.apvts.getParameter (id);
        if (q == nullptr)
            throw std::runtime_error (std::string ("missing parameter ") + id);
        return *q;
    }

    std::vector<juce::RangedAudioParameter*> allParameters()
    {
        std::vector<juce::RangedAudioParameter*> all;
        for (auto* p : processor.getParameters())
            all.push_back (dynamic_cast<juce::RangedAudioParameter*> (p));
        return all;
    }

    // The value, in the parameter's own units, that the typed text sets.
    static float typedValue (juce::RangedAudioParameter& q, const juce::String& typed)
    {
        return q.convertFrom0to1 (q.getValueForText (typed));
    }

    RuvaneProcessor processor;
};

// The normalised values that give each value text of a parameter: every step of a stepped
// range, and a fine sweep of the continuous ones.
std::vector<float> valuesToShow (juce::RangedAudioParameter& q)
{
    std::vector<float> values;
    const auto& range = q.getNormalisableRange();

    if (dynamic_cast<juce::AudioParameterFloat*> (&q) == nullptr)
    {
        for (int k = 0; k < q.getNumSteps(); ++k)
            values.push_back (q.convertTo0to1 (range.start + (float) k));
    }
    else if (range.interval > 0.0f)
    {
        const int steps = juce::roundToInt ((range.end - range.start) / range.interval);
        for (int k = 0; k <= steps; ++k)
            values.push_back (q.convertTo0to1 (range.start + range.interval * (float) k));
    }
    else
    {
        for (int k = 0; k <= 4000; ++k)
            values.push_back ((float) k / 4000.0f);
    }
    return values;
}

// The text with its unit taken off: "+3.0 dB" -> "+3.0", "50%" -> "50", "1.50x" -> "1.50".
juce::String withoutUnit (const juce::String& text)
{
    return text.trimCharactersAtEnd ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ% ");
}

bool isNumeric (const juce::String& text)
{
    return text.containsOnly ("+-0123456789.%xdBkHz ");
}

} // namespace

TEST_F (TypedValues, EveryShownTextReadsBackAsItselfWithOrWithoutItsUnit)
{
    for (auto* q : allParameters())
    {
        ASSERT_NE (q, nullptr);
        SCOPED_TRACE (q->paramID.toStdString());
        std::set<juce::String> texts;

        for (float v : valuesToShow (*q))
        {
            const auto shown = q->getText (v, 1024);
            texts.insert (shown);
            ASSERT_EQ (q->getText (q->getValueForText (shown), 1024), shown);

            if (isNumeric (shown))
            {
                const auto bare = withoutUnit (shown);
                ASSERT_EQ (q->getText (q->getValueForText (bare), 1024), shown) << "typed " << bare;
                ASSERT_EQ (q->getText (q->getValueForText ("  " + shown + " "), 1024), shown);
            }
        }

        EXPECT_GE (texts.size(), 2u);
    }
}

TEST_F (TypedValues, TextsInTheUnitsTheyShow)
{
    struct Case
    {
        const char* id;
        const char* typed;
        float expected;  // own units
    };
    const Case cases[] = {
        // The percent sets: "50%" and "50" are both half; the old reading took 50 and clamped.
        { "grab", "50%", 0.5f },      { "grab", "50", 0.5f },        { "grab", "25", 0.25f },
        { "grab", " 50 % ", 0.5f },   { "grab", "0.6", 0.006f },     { "ride", "12.5%", 0.125f },
        { "mix", "100%", 1.0f },      { "mix", "150%", 1.0f },       { "mix", "-5%", 0.0f },
        // The window end shows kHz: a small bare number is kHz, a number given in Hz says so.
        { "hfCorner", "10.0 kHz", 10000.0f }, { "hfCorner", "10", 10000.0f }, { "hfCorner", "10 khz", 10000.0f },
        { "hfCorner", "8000 Hz", 8000.0f },   { "hfCorner", "2 kHz", 5000.0f }, { "hfCorner", "12.34", 12340.0f },
        { "hfCorner", "8", 8000.0f },         { "hfCorner", "8 kHz", 8000.0f }, { "hfCorner", "999", 20000.0f },
        { "hfCorner", "8000 kHz", 20000.0f },
        // Hosts and scripts set a frequency as a plain number of hertz: a bare number from 1000
        // on is hertz.
        { "hfCorner", "5000", 5000.0f },      { "hfCorner", "8000", 8000.0f },  { "hfCorner", "14500", 14500.0f },
        { "hfCorner", "20000", 20000.0f },    { "hfCorner", " 8000 ", 8000.0f }, { "hfCorner", "8000.0", 8000.0f },
        { "hfCorner", "1e4", 10000.0f },      { "hfCorner", "25000", 20000.0f }, { "hfCorner", "1000", 5000.0f },
        { "hfCorner", "-8000", 5000.0f },
        // The others read their own units with their unit texts.
        { "inTrim", "3.0 dB", 3.0f },  { "inTrim", "+3.0 dB", 3.0f }, { "inTrim", "-3 db", -3.0f },
        { "output", "3", 3.0f },       { "output", "-12.0 dB", -12.0f }, { "output", "+20 dB", 12.0f },
        { "expDepth", "10.0 dB", 10.0f }, { "maxSquash", "9.0dB", 9.0f },
        { "lfCorner", "100 Hz", 100.0f }, { "lfCorner", "100", 100.0f }, { "lfCorner", "0.2 kHz", 200.0f },
        { "lfCorner", "1000", 250.0f },   { "lfCorner", "8", 60.0f },
        { "peakResp", "1.50x", 1.5f },  { "levelResp", "1.5", 1.5f },  { "peakResp", "2 X", 2.0f },
        { "bands", "48", 48.0f },       { "bands", " 100 ", 100.0f },
        // Trailing text that is no unit of the parameter is ignored, as the framework does.
        { "grab", "40 dB", 0.4f },      { "inTrim", "2.5 volts", 2.5f },
    };

    for (const auto& c : cases)
    {
        if (qmtest::isMonitor() && processor.apvts.getParameter (c.id) == nullptr)
            continue;
        EXPECT_FLOAT_EQ (typedValue (param (c.id), c.typed), c.expected) << c.id << " typed \"" << c.typed << "\"";
    }
}

TEST_F (TypedValues, FrequenciesTypedAsPlainHertz)
{
    // Every step of the window end typed as its plain hertz number gives that step.
    auto& hf = param ("hfCorner");
    for (int hz = 5000; hz <= 20000; hz += 10)
        ASSERT_EQ (typedValue (hf, juce::String (hz)), (float) hz);

    // The frequency parameters, and the unit each shows, are the same in both editions.
    std::map<juce::String, juce::String> frequencies;
    for (auto* q : allParameters())
    {
        const auto shown = q->getCurrentValueAsText();
        if (shown.endsWith (" kHz"))
            frequencies[q->paramID] = "kHz";
        else if (shown.endsWith (" Hz"))
            frequencies[q->paramID] = "Hz";
    }
    EXPECT_EQ (frequencies, (std::map<juce::String, juce::String> { { "hfCorner", "kHz" }, { "lfCorner", "Hz" } }));
}

TEST_F (TypedValues, TextThatIsNoNumberReadsAsTheFrameworkReadsItAndNeverAsNaN)
{
    // The framework reads such text as 0 in the parameter's own units, then clamps; infinities
    // go to the ends of the range.
    for (auto* q : allParameters())
    {
        if (dynamic_cast<juce::AudioParameterFloat*> (q) == nullptr)
            continue;
        SCOPED_TRACE (q->paramID.toStdString());

        for (const char* garbage : { "", "   ", "abc", "dB", "%", "kHz", "-", "+", ".", "nan", "NaN%", "-nan dB" })
            EXPECT_EQ (q->getValueForText (garbage), q->convertTo0to1 (0.0f)) << "typed \"" << garbage << "\"";

        for (const char* big : { "inf", "Infinity", "1e999", "1e38 kHz", "3e38%" })
            EXPECT_EQ (q->getValueForText (big), 1.0f) << "typed \"" << big << "\"";

        for (const char* small : { "-inf", "-1e999", "-1e38 kHz" })
            EXPECT_EQ (q->getValueForText (small), 0.0f) << "typed \"" << small << "\"";
    }
}

TEST_F (TypedValues, SwitchesAndChoicesKeepTheFrameworksReading)
{
    for (const char* id : { "fbSup", "bypass", "null" })
    {
        auto& q = param (id);
        EXPECT_EQ (q.getValueForText ("On"), 1.0f) << id;
        EXPECT_EQ (q.getValueForText ("Off"), 0.0f) << id;
        EXPECT_EQ (q.getValueForText ("yes"), 1.0f) << id;
    }

    auto& rta = param ("rtaPos");
    EXPECT_EQ (rta.getValueForText ("Monitor World"), 1.0f);
    EXPECT_EQ (rta.getValueForText ("FOH"), 0.0f);
    EXPECT_EQ (rta.getValueForText ("nowhere"), 0.0f);
}
