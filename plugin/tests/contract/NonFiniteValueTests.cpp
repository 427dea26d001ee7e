// A parameter value that is not a finite number (host automation can set NaN; the parameter's
// range clamp lets it through) counts as missing: the engine's record gets the edition's
// default for that field, and the values the processor applies itself act as their defaults.
#include "plugin/tests/contract/FakeEngine.h"
#include "plugin/EditionDefaults.h"
#include "plugin/ParameterTable.h"
#include "plugin/tests/support/ProcessorTestAccess.h"
#include "plugin/tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{

using fakeengine::Call;
using qmtest::setParam;

const float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Scans the log newest first and returns the latest SetParameters record. It throws when none was
// sent, which gtest reports as a failure of the test. The reference points into the log, so the
// next logged call can invalidate it.
const rvdsp::Parameters& lastRecord()
{
    const auto& log = fakeengine::calls();
    for (auto it = log.rbegin(); it != log.rend(); ++it)
        if (it->kind == Call::Kind::SetParameters)
            return it->params;
    throw std::runtime_error ("no record");
}

// Builds two channels where each sample has its own value, x = 0.1 + 0.01*ch + 0.001*i; for
// example, channel 1, sample 10 is 0.12.
juce::AudioBuffer<float> rampBlock (int n)
{
    juce::AudioBuffer<float> b (2, n);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < n; ++i)
            b.setSample (ch, i, 0.1f + 0.01f * (float) ch + 0.001f * (float) i);
    return b;
}

// Every parameter off its default, so that a field back at its default stands out.
void moveEverything (RuvaneProcessor& p)
{
    setParam (p, "grab", 0.2f);
    setParam (p, "ride", 0.9f);
    setParam (p, "peakResp", 2.0f);
    setParam (p, "levelResp", 3.0f);
    setParam (p, "output", -4.0f);
    setParam (p, "expDepth", 20.0f);
    setParam (p, "lfCorner", 200.0f);
    setParam (p, "hfCorner", 12000.0f);
    setParam (p, "maxSquash", 20.0f);
    setParam (p, "fbSup", 0.0f);
    // The Monitor edition has no style, collapse or order parameters, and setParam throws for an
    // ID the processor lacks.
    if (! qmtest::isMonitor())
    {
        setParam (p, "style", 0.8f);
        setParam (p, "collapse", 0.9f);
        setParam (p, "order", 1.0f);
    }
}

struct Field
{
    const char* id;
    std::function<void (rvdsp::Parameters&, const rvdsp::Parameters&)> copy;  // copies this field
    // Marks a field that is skipped when the edition is Monitor.
    bool fohOnly;
};

// Holds one entry per field that expectSameRecord compares, thirteen in all. The "order" parameter
// feeds the record's peakFirst field.
const std::vector<Field>& fields()
{
    static const std::vector<Field> list {
        { "grab", [] (auto& d, const auto& s) { d.grab = s.grab; }, false },
        { "ride", [] (auto& d, const auto& s) { d.ride = s.ride; }, false },
        { "peakResp", [] (auto& d, const auto& s) { d.peakResp = s.peakResp; }, false },
        { "levelResp", [] (auto& d, const auto& s) { d.levelResp = s.levelResp; }, false },
        { "style", [] (auto& d, const auto& s) { d.style = s.style; }, true },
        { "collapse", [] (auto& d, const auto& s) { d.collapse = s.collapse; }, true },
        { "output", [] (auto& d, const auto& s) { d.output = s.output; }, false },
        { "expDepth", [] (auto& d, const auto& s) { d.expDepth = s.expDepth; }, false },
        { "lfCorner", [] (auto& d, const auto& s) { d.lfCorner = s.lfCorner; }, false },
        { "hfCorner", [] (auto& d, const auto& s) { d.hfCorner = s.hfCorner; }, false },
        { "fbSup", [] (auto& d, const auto& s) { d.fbSup = s.fbSup; }, false },
        { "maxSquash", [] (auto& d, const auto& s) { d.maxSquash = s.maxSquash; }, false },
        { "order", [] (auto& d, const auto& s) { d.peakFirst = s.peakFirst; }, true },
    };
    return list;
}

void expectSameRecord (const rvdsp::Parameters& a, const rvdsp::Parameters& b)
{
    EXPECT_EQ (a.grab, b.grab);
    EXPECT_EQ (a.ride, b.ride);
    EXPECT_EQ (a.peakResp, b.peakResp);
    EXPECT_EQ (a.levelResp, b.levelResp);
    EXPECT_EQ (a.style, b.style);
    EXPECT_EQ (a.collapse, b.collapse);
    EXPECT_EQ (a.output, b.output);
    EXPECT_EQ (a.expDepth, b.expDepth);
    EXPECT_EQ (a.lfCorner, b.lfCorner);
    EXPECT_EQ (a.hfCorner, b.hfCorner);
    EXPECT_EQ (a.fbSup, b.fbSup);
    EXPECT_EQ (a.maxSquash, b.maxSquash);
    EXPECT_EQ (a.peakFirst, b.peakFirst);
}

class NonFiniteValues : public ::testing::Test
{
protected:
    // Clearing the shared log first keeps lastRecord from finding a record that an earlier test
    // left.
    void SetUp() override { fakeengine::calls().clear(); }
};

// The edition's engine values, as a fresh instance hands them to the engine.
rvdsp::Parameters editionDefaults()
{
    return quillmaren::params::engineDefaults (quillmaren::currentEdition().engineEdition);
}

} // namespace

TEST_F (NonFiniteValues, EngineFieldFallsBackToTheEditionsDefault)
{
    auto p = qmtest::makeProcessor();
    moveEverything (*p);
    auto block = rampBlock (64);
    qmtest::process (*p, block);
    // Copied, because later processing appends to the log and would invalidate the reference that
    // lastRecord returns.
    const rvdsp::Parameters moved = lastRecord();

    for (const auto& f : fields())
    {
        if (f.fohOnly && qmtest::isMonitor())
            continue;
        for (float bad : { kNaN, kInf, -kInf })
        {
            SCOPED_TRACE (testing::Message() << f.id << " = " << bad);
            auto* raw = p->apvts.getRawParameterValue (f.id);
            const float before = raw->load();
            // Writes the raw atomic directly, past the parameter's range and normalisation. It is
            // restored after one block, so each case starts from the moved values.
            raw->store (bad);
            qmtest::process (*p, block);
            raw->store (before);

            // Only the field under test may differ from the moved record, and only by taking the
            // edition's default.
            rvdsp::Parameters expected = moved;
            f.copy (expected, editionDefaults());
            expectSameRecord (lastRecord(), expected);
        }
    }
}

TEST_F (NonFiniteValues, AutomationThatSetsNotANumberIsCaught)
{
    // The way a host gets there: a normalised NaN through the parameter, as the VST 3 client sets it.
    auto p = qmtest::makeProcessor();
    moveEverything (*p);
    p->apvts.getParameter ("grab")->setValueNotifyingHost (kNaN);
    // Checks that the normalised NaN reached the value the audio callback reads, so that the rest
    // of the test exercises that path.
    ASSERT_TRUE (std::isnan (qmtest::getParam (*p, "grab")));
    auto block = rampBlock (64);
    qmtest::process (*p, block);
    EXPECT_EQ (lastRecord().grab, editionDefaults().grab);
    // Only the non-finite field falls back: ride keeps the value that moveEverything gave it.
    EXPECT_EQ (lastRecord().ride, qmtest::getParam (*p, "ride"));
}

TEST_F (NonFiniteValues, TrimMixBypassAndNullActAsTheirDefaults)
{
    struct Case
    {
        const char* id;
        float standIn;  // the parameter's default
        float other;    // a value that would change the output
    };
    const Case cases[] = { { "inTrim", 0.0f, 6.0f }, { "mix", 1.0f, 0.3f }, { "bypass", 0.0f, 1.0f }, { "null", 0.0f, 1.0f } };

    for (const auto& c : cases)
        for (float bad : { kNaN, kInf, -kInf })
        {
            SCOPED_TRACE (testing::Message() << c.id << " = " << bad);
            // A fresh pair is made for each case and bad value, so no ramp or state carries over
            // between them.
            auto hit = qmtest::makeProcessor();
            auto twin = qmtest::makeProcessor();
            // Start from the other value, so the stand-in is a change for both.
            setParam (*hit, c.id, c.other);
            setParam (*twin, c.id, c.other);
            auto a = rampBlock (128), b = rampBlock (128);
            qmtest::process (*hit, a);
            qmtest::process (*twin, b);

            // hit gets the non-finite value straight into its raw atomic, while twin gets the
            // default through the normal parameter path.
            hit->apvts.getRawParameterValue (c.id)->store (bad);
            setParam (*twin, c.id, c.standIn);
            // Three blocks are compared sample for sample. Any ramp that twin runs from the other
            // value to the default must be matched exactly by hit, not just its end value.
            for (int k = 0; k < 3; ++k)
            {
                a = rampBlock (128);
                b = rampBlock (128);
                qmtest::process (*hit, a);
                qmtest::process (*twin, b);
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 128; ++i)
                        ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << "block " << k << ", channel " << ch << ", sample " << i;
            }
            // Checks the trim gain that the callback keeps directly, as well as the output.
            EXPECT_TRUE (std::isfinite (ProcessorAccess::lastTrimGain (*hit)));
        }
}
