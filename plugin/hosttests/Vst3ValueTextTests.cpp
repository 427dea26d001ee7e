// Value texts through the edit controller of the built bundles, as a host's parameter field
// uses them: every text a parameter shows reads back as itself, with or without its unit.
#include "plugin/hosttests/support/Vst3Bare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

using namespace Steinberg;
using qmhost::Edition;

namespace
{

class Vst3ValueText : public ::testing::TestWithParam<const Edition*>
{
protected:
    const Edition& edition() const { return *GetParam(); }

    std::string textOf (Vst::ParamID id, double normalised) const
    {
        Vst::String128 text {};
        EXPECT_EQ (ctrl()->getParamStringByValue (id, normalised, text), kResultOk);
        return qmhost::ascii (qmhost::utf16 (text));
    }

    // What the controller makes of typed text; -1 when it refuses the text.
    double valueOf (Vst::ParamID id, const std::string& typed) const
    {
        std::vector<Vst::TChar> text (typed.begin(), typed.end());
        text.push_back (0);
        Vst::ParamValue v = -1.0;
        if (ctrl()->getParamValueByString (id, text.data(), v) != kResultOk)
            return -1.0;
        return v;
    }

    Vst::IEditController* ctrl() const { return instance.controller(); }

    qmhost::Instance instance { edition() };
};

std::string nameOf (const ::testing::TestParamInfo<const Edition*>& info) { return info.param->key; }

// How many different texts each parameter shows over its whole travel.
const std::map<std::string, std::size_t> textCounts {
    { "inTrim", 241 }, { "grab", 101 }, { "ride", 101 }, { "peakResp", 376 }, { "levelResp", 376 },
    { "style", 101 }, { "collapse", 101 }, { "output", 241 }, { "mix", 101 }, { "expDepth", 241 },
    { "lfCorner", 191 }, { "hfCorner", 151 }, { "bands", 121 }, { "fbSup", 2 }, { "maxSquash", 181 },
    { "order", 2 }, { "bypass", 2 }, { "null", 2 }, { "rtaPos", 2 },
};

bool isNumeric (const std::string& text)
{
    return ! text.empty() && text.find_first_not_of ("+-0123456789.%xdBkHz ") == std::string::npos;
}

// "+3.0 dB" -> "+3.0", "50%" -> "50", "1.50x" -> "1.50", "48" -> "48".
std::string withoutUnit (const std::string& text)
{
    return text.substr (0, text.find_last_of ("0123456789") + 1);
}

} // namespace

INSTANTIATE_TEST_SUITE_P (Editions, Vst3ValueText, ::testing::ValuesIn (qmhost::editions()), nameOf);

TEST_P (Vst3ValueText, EveryShownTextReadsBackAsItselfWithOrWithoutItsUnit)
{
    const auto ids = qmhost::parameterIds (edition());
    ASSERT_EQ (ctrl()->getParameterCount(), (int32) ids.size());

    for (int32 i = 0; i < ctrl()->getParameterCount(); ++i)
    {
        Vst::ParameterInfo info {};
        ASSERT_EQ (ctrl()->getParameterInfo (i, info), kResultOk);
        const auto& id = ids[(size_t) i];
        SCOPED_TRACE (id);

        // Every step of the switches and choices; a sweep fine enough to meet every text of
        // the float parameters (which the client reports as continuous).
        const int points = info.stepCount > 0 ? info.stepCount : 4000;
        std::set<std::string> texts;

        for (int k = 0; k <= points; ++k)
        {
            const auto shown = textOf (info.id, (double) k / points);
            texts.insert (shown);

            const double read = valueOf (info.id, shown);
            ASSERT_TRUE (read >= 0.0 && read <= 1.0) << shown << " read as " << read;
            ASSERT_EQ (textOf (info.id, read), shown);

            if (isNumeric (shown))
            {
                const auto bare = withoutUnit (shown);
                ASSERT_EQ (textOf (info.id, valueOf (info.id, bare)), shown) << "typed " << bare;
                ASSERT_EQ (textOf (info.id, valueOf (info.id, " " + shown + "  ")), shown);
            }
        }

        EXPECT_EQ (texts.size(), textCounts.at (id));
    }
}

TEST_P (Vst3ValueText, TypedTextsGiveTheValueTheyName)
{
    struct Case
    {
        const char* id;
        const char* typed;
        const char* shown;
    };
    const Case cases[] = {
        { "grab", "50%", "50%" },       { "grab", "25", "25%" },         { "mix", "75 %", "75%" },
        { "hfCorner", "10.0 kHz", "10.0 kHz" }, { "hfCorner", "10", "10.0 kHz" }, { "hfCorner", "8000 Hz", "8.0 kHz" },
        // Hosts and scripts set a frequency as a plain number of hertz: a bare number from 1000
        // on is hertz, a smaller one the kHz shown.
        { "hfCorner", "5000", "5.0 kHz" },      { "hfCorner", "8000", "8.0 kHz" }, { "hfCorner", "14500", "14.5 kHz" },
        { "hfCorner", "20000", "20.0 kHz" },    { "hfCorner", "8000.0", "8.0 kHz" }, { "hfCorner", "1000", "5.0 kHz" },
        { "hfCorner", "8", "8.0 kHz" },         { "hfCorner", "8 kHz", "8.0 kHz" }, { "hfCorner", "999", "20.0 kHz" },
        { "lfCorner", "0.15 kHz", "150 Hz" },   { "lfCorner", "1000", "250 Hz" },
        { "inTrim", "3.0 dB", "+3.0 dB" },      { "inTrim", "+3.0 dB", "+3.0 dB" }, { "output", "-1.5", "-1.5 dB" },
        { "expDepth", "6 dB", "6.0 dB" },       { "maxSquash", "20", "20.0 dB" },
        { "lfCorner", "100 Hz", "100 Hz" },     { "lfCorner", "120", "120 Hz" },
        { "peakResp", "1.50x", "1.50x" },       { "levelResp", "2", "2.00x" },
        { "bands", "48", "48" },                { "bands", "1000", "128" },
        { "fbSup", "Off", "Off" },              { "rtaPos", "Monitor World", "Monitor World" },
    };

    for (const auto& c : cases)
    {
        const auto id = qmhost::vst3ParamId (c.id);
        EXPECT_EQ (textOf (id, valueOf (id, c.typed)), c.shown) << c.id << " typed \"" << c.typed << "\"";
    }
}

TEST_P (Vst3ValueText, EveryFrequencyShownReadsBackFromItsPlainHertz)
{
    // Find the frequency parameters by the unit they show, then type every frequency each one
    // shows as a bare number of hertz ("8.0 kHz" as "8000", "100 Hz" as "100").
    std::map<std::string, std::string> units;

    for (const auto& id : qmhost::parameterIds (edition()))
    {
        const auto tag = qmhost::vst3ParamId (id);
        const auto shown = textOf (tag, ctrl()->getParamNormalized (tag));
        const auto space = shown.rfind (' ');
        const auto unit = space == std::string::npos ? std::string() : shown.substr (space + 1);

        if (unit != "Hz" && unit != "kHz")
            continue;

        units[id] = unit;
        const double scale = unit == "kHz" ? 1000.0 : 1.0;

        for (int k = 0; k <= 4000; ++k)
        {
            const auto text = textOf (tag, k / 4000.0);
            const auto hertz = std::lround (std::stod (text) * scale);
            ASSERT_EQ (textOf (tag, valueOf (tag, std::to_string (hertz))), text) << id << " typed " << hertz;
        }
    }

    EXPECT_EQ (units, (std::map<std::string, std::string> { { "hfCorner", "kHz" }, { "lfCorner", "Hz" } }));
}

TEST_P (Vst3ValueText, TextThatIsNoNumberGivesAValueInRange)
{
    for (const auto& id : qmhost::parameterIds (edition()))
    {
        SCOPED_TRACE (id);
        const auto tag = qmhost::vst3ParamId (id);
        for (const char* typed : { "", "abc", "nan", "-nan dB", "inf", "-inf", "1e999", "%" })
        {
            const double v = valueOf (tag, typed);
            EXPECT_TRUE (v >= 0.0 && v <= 1.0) << "typed \"" << typed << "\" read as " << v;
        }
    }
}
