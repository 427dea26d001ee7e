// The state blob that IComponent::getState writes, restores into new instances and across the
// editions, and blobs that must change nothing.
#include "plugin/hosttests/support/Vst3Bare.h"
#include "plugin/hosttests/support/Vst3Processing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <optional>

using namespace Steinberg;
using qmhost::Edition;
using Bytes = std::vector<unsigned char>;
using Children = std::vector<std::pair<std::string, std::string>>;

namespace
{

Children withValues (Children children, const std::map<std::string, std::string>& values)
{
    for (auto& [id, value] : children)
        if (auto it = values.find (id); it != values.end())
            value = it->second;
    return children;
}

// A state of the edition that differs from the defaults in many places, the lock included.
std::string changedXml (const Edition& e)
{
    std::map<std::string, std::string> values {
        { "grab", "0.25" }, { "mix", "0.5" }, { "hfCorner", "12000.0" }, { "bypass", "1.0" },
        { "maxSquash", "20.0" }, { "inTrim", "-3.5" }, { "bands", "100.0" },
        { "rtaPos", e.monitor ? "0.0" : "1.0" },
    };
    if (! e.monitor)
    {
        values["style"] = "0.5";
        values["collapse"] = "0.25";
        values["order"] = "1.0";
    }
    return qmhost::stateXml (withValues (qmhost::defaultStateValues (e), values), " uiLock=\"0\"");
}

std::uint32_t readU32 (const Bytes& b, std::size_t at)
{
    return (std::uint32_t) b[at] | (std::uint32_t) b[at + 1] << 8 | (std::uint32_t) b[at + 2] << 16 | (std::uint32_t) b[at + 3] << 24;
}

void writeU64 (Bytes& b, std::size_t at, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        b[at + (std::size_t) i] = (unsigned char) (v >> (8 * i));
}

std::string xmlOf (const Bytes& blob)
{
    if (blob.size() < 8)
        return {};
    return std::string (blob.begin() + 8, blob.begin() + 8 + readU32 (blob, 4));
}

class Vst3State : public ::testing::TestWithParam<const Edition*>
{
protected:
    const Edition& edition() const { return *GetParam(); }
};

std::string nameOf (const ::testing::TestParamInfo<const Edition*>& info) { return info.param->key; }

} // namespace

INSTANTIATE_TEST_SUITE_P (Editions, Vst3State, ::testing::ValuesIn (qmhost::editions()), nameOf);

TEST_P (Vst3State, NewInstanceWritesTheXmlWrappingAndTheClientsTrailer)
{
    qmhost::Instance instance (edition());
    const Bytes blob = instance.state();
    const std::string xml = qmhost::stateXml (qmhost::defaultStateValues (edition()));
    const std::size_t l = xml.size();

    EXPECT_EQ (xmlOf (blob), xml);
    ASSERT_EQ (blob.size(), l + 40);
    EXPECT_EQ (std::string (blob.begin(), blob.begin() + 4), "VC2!");
    EXPECT_EQ (readU32 (blob, 4), l);
    EXPECT_EQ (std::string (blob.begin() + 8, blob.begin() + 8 + (long) l), xml);
    EXPECT_EQ (blob[8 + l], 0);
    EXPECT_EQ (Bytes (blob.begin() + 9 + (long) l, blob.begin() + 25 + (long) l), Bytes (16, 0));
    EXPECT_EQ (std::string (blob.begin() + 25 + (long) l, blob.end()), "JUCEPrivateData");
    EXPECT_EQ (blob, qmhost::stateBlob (xml));
}

TEST_P (Vst3State, RestoresIntoANewInstance)
{
    const Bytes changed = qmhost::stateBlob (changedXml (edition()));

    qmhost::Instance a (edition());
    ASSERT_EQ (a.setState (changed), kResultOk);
    const Bytes saved = a.state();
    EXPECT_EQ (saved, changed);

    qmhost::Instance b (edition());
    ASSERT_EQ (b.setState (saved), kResultOk);
    EXPECT_EQ (b.state(), saved);
    EXPECT_DOUBLE_EQ (b.normalised ("mix"), 0.5);
    EXPECT_DOUBLE_EQ (b.normalised ("bypass"), 1.0);
    EXPECT_NEAR (b.normalised ("maxSquash"), (20.0 - 6.0) / 18.0, 1e-6);
}

TEST_P (Vst3State, ControllerEditReachesTheSavedState)
{
    qmhost::Instance a (edition());
    ASSERT_EQ (a.controller()->setParamNormalized (qmhost::vst3ParamId ("mix"), 0.25), kResultOk);
    ASSERT_EQ (a.controller()->setParamNormalized (qmhost::vst3ParamId ("bands"), 1.0), kResultOk);

    const auto xml = xmlOf (a.state());
    EXPECT_NE (xml.find ("<PARAM id=\"mix\" value=\"0.25\"/>"), std::string::npos) << xml;
    EXPECT_NE (xml.find ("<PARAM id=\"bands\" value=\"128.0\"/>"), std::string::npos) << xml;
}

// Values the host sends in `process` reach the saved state. A restore after them still decides
// every value, also one back to the values the state held before the automation, and the same
// automation sent again after that restore reaches the state again.
TEST_P (Vst3State, AutomationReachesTheSavedStateAndARestoreAfterItStillDecides)
{
    // Normalised values sent by the host, and the texts the state must then carry.
    const std::map<std::string, std::pair<double, std::string>> automation {
        { "mix", { 0.25, "0.25" } },   { "bands", { 1.0, "128.0" } }, { "bypass", { 1.0, "1.0" } },
        { "fbSup", { 0.0, "0.0" } },   { "maxSquash", { 0.0, "6.0" } },
    };
    std::map<std::string, std::string> texts;
    for (const auto& [id, change] : automation)
        texts[id] = change.second;
    const auto defaults = qmhost::stateXml (qmhost::defaultStateValues (edition()));
    const auto automated = qmhost::stateXml (withValues (qmhost::defaultStateValues (edition()), texts));

    qmhost::Processing p (edition(), 512);
    qmhost::Channels in (p.mainChannels(), 512), side (p.sidechainChannels(), 512), out (p.outputChannels(), 512);
    in.fillNoise (3);
    const auto automate = [&]
    {
        qmhost::ParameterChanges changes;
        for (const auto& [id, change] : automation)
            changes.add (id, 0, change.first);
        EXPECT_EQ (p.process (in.get(), side.get(), out.get(), 512, &changes), kResultTrue);
        EXPECT_EQ (p.process (in.get(), side.get(), out.get(), 512), kResultTrue);
    };

    automate();
    EXPECT_EQ (xmlOf (p.host().state()), automated);

    ASSERT_EQ (p.host().setState (qmhost::stateBlob (defaults)), kResultOk);
    EXPECT_EQ (xmlOf (p.host().state()), defaults);

    automate();
    EXPECT_EQ (xmlOf (p.host().state()), automated);
}

namespace
{

// What a host sends for every parameter, and the normalised value each must then hold: a value
// that is not a number is refused (the value before it stays), values outside 0 to 1 are clamped.
struct HostValue { const char* name; double sent; std::optional<double> holds; };

const HostValue hostValues[] {
    { "NaN", std::numeric_limits<double>::quiet_NaN(), std::nullopt },
    { "negative NaN", -std::numeric_limits<double>::quiet_NaN(), std::nullopt },
    { "+inf", std::numeric_limits<double>::infinity(), 1.0 },
    { "-inf", -std::numeric_limits<double>::infinity(), 0.0 },
    { "-1", -1.0, 0.0 },
    { "2", 2.0, 1.0 },
    { "1e300", 1.0e300, 1.0 },
};

constexpr double valueBefore = 0.25;

// The host's view of every parameter, bit for bit (a NaN compares unequal to anything).
void expectSameHostView (const qmhost::Instance& hit, const qmhost::Instance& reference, const Edition& e)
{
    for (const auto& id : qmhost::parameterIds (e))
    {
        const auto tag = qmhost::vst3ParamId (id);
        EXPECT_EQ (hit.controller()->getParamNormalized (tag), reference.controller()->getParamNormalized (tag)) << id;
    }
    const auto saved = hit.state();
    EXPECT_EQ (saved, reference.state());
    EXPECT_EQ (xmlOf (saved).find ("nan"), std::string::npos) << xmlOf (saved);
}

} // namespace

// Through the controller with the transport stopped (the value reaches the processor at once):
// the controller answers, reads back and saves what an instance that was sent the value each
// parameter holds afterwards reads back and saves.
TEST_P (Vst3State, ControllerValueThatIsNotANumberKeepsTheValueBefore)
{
    for (const auto& v : hostValues)
    {
        SCOPED_TRACE (v.name);
        qmhost::Instance hit (edition()), reference (edition());
        for (const auto& id : qmhost::parameterIds (edition()))
        {
            const auto tag = qmhost::vst3ParamId (id);
            ASSERT_EQ (hit.controller()->setParamNormalized (tag, valueBefore), kResultOk);
            ASSERT_EQ (reference.controller()->setParamNormalized (tag, v.holds.value_or (valueBefore)), kResultOk);
            EXPECT_EQ (hit.controller()->setParamNormalized (tag, v.sent), v.holds ? kResultOk : kInvalidArgument) << id;
        }
        expectSameHostView (hit, reference, edition());
    }
}

// Through the parameter changes of `process`, mirrored to the controller as hosts do: what
// plays afterwards (bit for bit), what the controller reads back and what the state saves are
// those of an instance that was sent the value each parameter holds.
TEST_P (Vst3State, ProcessValueThatIsNotANumberKeepsTheValueBefore)
{
    constexpr int n = 512;
    const auto ids = qmhost::parameterIds (edition());

    for (const auto& v : hostValues)
    {
        SCOPED_TRACE (v.name);
        qmhost::Processing hit (edition(), n), reference (edition(), n);
        const auto send = [&ids] (qmhost::Processing& p, std::optional<double> value, int block)
        {
            qmhost::ParameterChanges changes;
            if (value)
                for (const auto& id : ids)
                {
                    changes.add (id, 0, *value);
                    p.host().controller()->setParamNormalized (qmhost::vst3ParamId (id), *value);
                }
            qmhost::Channels in (p.mainChannels(), n), side (p.sidechainChannels(), n), out (p.outputChannels(), n);
            in.fillNoise (90 + (unsigned) block, 0.5f);
            EXPECT_EQ (p.process (in.get(), side.get(), out.get(), n, &changes), kResultTrue);
            return out.data;
        };

        send (hit, valueBefore, 0);
        send (reference, valueBefore, 0);
        for (int block = 1; block < 6; ++block)
        {
            const auto played = send (hit, block == 1 ? std::optional<double> (v.sent) : std::nullopt, block);
            const auto expected = send (reference, block == 1 ? v.holds : std::nullopt, block);
            EXPECT_TRUE (played == expected) << "block " << block;
        }
        expectSameHostView (hit.host(), reference.host(), edition());
    }
}

// A block whose last point is NaN plays the point before it in the same block, whether the block
// is processed whole or, longer than prepared, in slices: only the NaN point is skipped.
TEST_P (Vst3State, PointThatIsNotANumberLeavesTheBlocksEarlierPoint)
{
    constexpr int prepared = 512;
    constexpr double earlier = 0.75;
    const auto ids = qmhost::parameterIds (edition());

    // In the sliced block both points fall in its last slice.
    struct Case { const char* name; int blockSize; int earlierOffset; int nanOffset; };
    const Case cases[] { { "whole block", 512, 0, 300 }, { "sliced block", 1536, 1100, 1400 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        qmhost::Processing hit (edition(), prepared), reference (edition(), prepared);
        const auto send = [&] (qmhost::Processing& p, bool withNan, int block)
        {
            qmhost::ParameterChanges changes;
            if (block == 1)
                for (const auto& id : ids)
                {
                    changes.add (id, c.earlierOffset, earlier);
                    if (withNan)
                        changes.add (id, c.nanOffset, std::numeric_limits<double>::quiet_NaN());
                    p.host().controller()->setParamNormalized (qmhost::vst3ParamId (id), earlier);
                }
            qmhost::Channels in (p.mainChannels(), c.blockSize), side (p.sidechainChannels(), c.blockSize),
                out (p.outputChannels(), c.blockSize);
            in.fillNoise (40 + (unsigned) block, 0.5f);
            EXPECT_EQ (p.process (in.get(), side.get(), out.get(), c.blockSize, &changes), kResultTrue);
            return out.data;
        };

        for (int block = 0; block < 4; ++block)
            EXPECT_TRUE (send (hit, true, block) == send (reference, false, block)) << "block " << block;
        expectSameHostView (hit.host(), reference.host(), edition());
    }
}

TEST_P (Vst3State, MalformedBlobsChangeNothingAndDoNotCrash)
{
    qmhost::Instance instance (edition());
    ASSERT_EQ (instance.setState (qmhost::stateBlob (changedXml (edition()))), kResultOk);
    const Bytes before = instance.state();

    // A valid state of other values (the defaults): any blob built from it that slipped
    // through would show in the state afterwards.
    const Bytes other = qmhost::stateBlob (qmhost::stateXml (qmhost::defaultStateValues (edition()), " uiLock=\"1\""));
    const std::size_t lengthAt = other.size() - 23;  // the private-data length of the trailer

    auto modified = [&other] (auto change) { Bytes b = other; change (b); return b; };

    struct Case { const char* what; Bytes blob; };
    const std::vector<Case> cases {
        { "empty", {} },
        { "too short", { 'V', 'C', '2', '!', 0 } },
        { "trailer alone", Bytes (other.end() - 23, other.end()) },
        { "wrong magic", modified ([] (Bytes& b) { b[0] = 'X'; }) },
        { "length 0", modified ([] (Bytes& b) { b[4] = b[5] = b[6] = b[7] = 0; }) },
        { "root PARAM", qmhost::stateBlob (qmhost::stateXml (qmhost::defaultStateValues (*GetParam()), " uiLock=\"1\"", "PARAM")) },
        { "root Preset", qmhost::stateBlob (qmhost::stateXml (qmhost::defaultStateValues (*GetParam()), " uiLock=\"1\"", "Preset")) },
        { "not XML", qmhost::stateBlob ("plainly not XML <<<") },
        { "private data one byte too long", modified ([&] (Bytes& b) { writeU64 (b, lengthAt, b.size() - 31 + 1); }) },
        { "private data 2^32 - 1000", modified ([&] (Bytes& b) { writeU64 (b, lengthAt, 0x100000000ull - 1000u); }) },
        { "private data 2^63", modified ([&] (Bytes& b) { writeU64 (b, lengthAt, 0x8000000000000000ull); }) },
        { "private data 2^64 - 1", modified ([&] (Bytes& b) { writeU64 (b, lengthAt, ~0ull); }) },
    };

    for (const auto& c : cases)
    {
        instance.setState (c.blob);
        EXPECT_EQ (instance.state(), before) << c.what;
    }

    // The check refuses only what does not fit: private data that fits is skipped as before.
    Bytes withPrivateData (other.begin(), other.end() - 31);
    const Bytes privateData { 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5 };
    withPrivateData.insert (withPrivateData.end(), privateData.begin(), privateData.end());
    withPrivateData.insert (withPrivateData.end(), 8, 0);
    writeU64 (withPrivateData, withPrivateData.size() - 8, 5);
    const std::string id = "JUCEPrivateData";
    withPrivateData.insert (withPrivateData.end(), id.begin(), id.end());
    ASSERT_EQ (withPrivateData.size(), other.size() + 5);

    ASSERT_EQ (instance.setState (withPrivateData), kResultOk);
    EXPECT_EQ (instance.state(), other);
}

TEST (Vst3CrossEdition, FohStateIntoMonitorAndBack)
{
    const Bytes fohState = qmhost::stateBlob (changedXml (qmhost::foh()));

    qmhost::Instance foh (qmhost::foh());
    ASSERT_EQ (foh.setState (fohState), kResultOk);
    const Bytes saved = foh.state();

    // The Monitor edition sets its 16 parameters and carries the three others along.
    qmhost::Instance monitor (qmhost::monitor());
    ASSERT_EQ (monitor.setState (saved), kResultOk);
    EXPECT_DOUBLE_EQ (monitor.normalised ("mix"), 0.5);
    EXPECT_DOUBLE_EQ (monitor.normalised ("rtaPos"), 1.0);
    const Bytes throughMonitor = monitor.state();
    EXPECT_EQ (throughMonitor, saved);

    qmhost::Instance fohAgain (qmhost::foh());
    ASSERT_EQ (fohAgain.setState (throughMonitor), kResultOk);
    EXPECT_EQ (fohAgain.state(), saved);
    EXPECT_DOUBLE_EQ (fohAgain.normalised ("style"), 0.5);
    EXPECT_DOUBLE_EQ (fohAgain.normalised ("order"), 1.0);
}

TEST (Vst3CrossEdition, MonitorStateIntoFoh)
{
    qmhost::Instance monitor (qmhost::monitor());
    ASSERT_EQ (monitor.setState (qmhost::stateBlob (changedXml (qmhost::monitor()))), kResultOk);
    const Bytes monitorState = monitor.state();

    // The FOH-only parameters keep their values ...
    qmhost::Instance foh (qmhost::foh());
    ASSERT_EQ (foh.setState (qmhost::stateBlob (changedXml (qmhost::foh()))), kResultOk);
    ASSERT_EQ (foh.setState (monitorState), kResultOk);
    EXPECT_DOUBLE_EQ (foh.normalised ("style"), 0.5);
    EXPECT_DOUBLE_EQ (foh.normalised ("collapse"), 0.25);
    EXPECT_DOUBLE_EQ (foh.normalised ("order"), 1.0);
    EXPECT_DOUBLE_EQ (foh.normalised ("rtaPos"), 0.0);

    // ... the next save carries them after the Monitor children, sorted ...
    std::string expected = xmlOf (monitorState);
    expected.insert (expected.size() - std::strlen ("</PARAMS>"),
                     "<PARAM id=\"collapse\" value=\"0.25\"/><PARAM id=\"order\" value=\"1.0\"/><PARAM id=\"style\" value=\"0.5\"/>");
    const Bytes saved = foh.state();
    EXPECT_EQ (xmlOf (saved), expected);

    // ... and that state restores them again.
    qmhost::Instance fresh (qmhost::foh());
    ASSERT_EQ (fresh.setState (saved), kResultOk);
    EXPECT_DOUBLE_EQ (fresh.normalised ("style"), 0.5);
    EXPECT_DOUBLE_EQ (fresh.normalised ("collapse"), 0.25);
    EXPECT_DOUBLE_EQ (fresh.normalised ("order"), 1.0);
    EXPECT_EQ (fresh.state(), saved);
}
