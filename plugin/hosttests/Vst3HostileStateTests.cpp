// States from somebody else's project or preset file, through IComponent::setState of the
// built bundles: deep nesting and broken UTF-8 must neither crash the host nor change anything,
// on the host's main thread and on a worker thread with a small stack; value texts that are no
// plain number must not come back in the next saved state.
#include "plugin/hosttests/support/Vst3Bare.h"
#include "plugin/tests/support/StackThread.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>

#include <pthread.h>

using namespace Steinberg;
using qmhost::Edition;
using Bytes = std::vector<unsigned char>;

namespace
{

const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";
const std::string mixChild = "<PARAM id=\"mix\" value=\"0.25\"/>";

std::string nestedState (int depth)
{
    std::string s = declaration + "<PARAMS>";
    for (int i = 0; i < depth; ++i)
        s += "<a>";
    s += mixChild;
    for (int i = 0; i < depth; ++i)
        s += "</a>";
    return s + "</PARAMS>";
}

struct Case
{
    const char* what;
    Bytes blob;
};

std::vector<Case> hostileCases()
{
    // Ends inside a quoted value with a lone UTF-8 lead byte.
    std::string loneLead = declaration + "<PARAMS><PARAM id=\"mix\" value=\"0.5";
    loneLead.push_back ('\xc2');

    return {
        { "30,000 levels (210 KB)", qmhost::stateBlob (nestedState (30000)) },
        { "5,000 levels (35 KB)", qmhost::stateBlob (nestedState (5000)) },
        { "lone lead byte at the end of a quoted value", qmhost::stateBlob (loneLead) },
        { "invalid UTF-8 in a carried child", qmhost::stateBlob (declaration + "<PARAMS>" + mixChild + "<X v=\"\xed\xa0\x80\"/></PARAMS>") },
    };
}

class Vst3HostileState : public ::testing::TestWithParam<const Edition*>
{
protected:
    const Edition& edition() const { return *GetParam(); }
};

std::string nameOf (const ::testing::TestParamInfo<const Edition*>& info) { return info.param->key; }

} // namespace

INSTANTIATE_TEST_SUITE_P (Editions, Vst3HostileState, ::testing::ValuesIn (qmhost::editions()), nameOf);

TEST_P (Vst3HostileState, RefusedOnTheMainThreadAndChangeNothing)
{
    qmhost::Instance instance (edition());
    const Bytes before = instance.state();

    for (const auto& c : hostileCases())
    {
        instance.setState (c.blob);
        EXPECT_EQ (instance.state(), before) << c.what;
        EXPECT_DOUBLE_EQ (instance.normalised ("mix"), 1.0) << c.what;
    }
}

TEST_P (Vst3HostileState, RefusedOnAWorkerThreadWithA512KBStack)
{
    qmhost::Instance instance (edition());
    const Bytes before = instance.state();

    for (const auto& c : hostileCases())
    {
        qmtest::onThreadWithStack (512 * 1024, [&]
        {
            qmhost::MemoryStream stream (c.blob);
            instance.component()->setState (&stream);
        });
        EXPECT_EQ (instance.state(), before) << c.what;
    }

    // A genuine state is still read there.
    const Bytes good = qmhost::stateBlob (declaration + "<PARAMS uiLock=\"0\">" + mixChild + "</PARAMS>");
    tresult result = kResultFalse;
    qmtest::onThreadWithStack (512 * 1024, [&]
    {
        qmhost::MemoryStream stream (good);
        result = instance.component()->setState (&stream);
    });
    EXPECT_EQ (result, kResultOk);
    const Bytes after = instance.state();
    const std::string xml (after.begin() + 8, after.end() - 32);
    EXPECT_NE (xml.find ("<PARAMS uiLock=\"0\"><PARAM id=\"mix\" value=\"0.25\"/>"), std::string::npos) << xml;
}

namespace
{

// Value texts that a restore clamps, snaps or drops; "" stands for a child without "value".
std::vector<std::pair<std::string, std::string>> oddValueTexts()
{
    return {
        { "no value", "" },          { "empty", "value=\"\"" },     { "nan", "value=\"nan\"" },
        { "-nan", "value=\"-nan\"" }, { "inf", "value=\"inf\"" },   { "-inf", "value=\"-inf\"" },
        { "1e39", "value=\"1e39\"" }, { "-1e39", "value=\"-1e39\"" }, { "0x10", "value=\"0x10\"" },
        { "words", "value=\"loud\"" }, { "trailing text", "value=\"3 dB\"" }, { "1e-50", "value=\"1e-50\"" },
        { "-0", "value=\"-0\"" },     { "off the grid", "value=\"0.1234567\"" },
        { "10,000 digits", "value=\"" + std::string (10000, '7') + "\"" },
        { "10,000 decimals", "value=\"0." + std::string (10000, '3') + "\"" },
    };
}

// The default state with one child replaced by the given attributes.
std::string stateWithChild (const Edition& e, const std::string& id, const std::string& attributes)
{
    std::string xml = qmhost::stateXml (qmhost::defaultStateValues (e));
    const auto at = xml.find ("<PARAM id=\"" + id + "\"");
    const auto end = xml.find ("/>", at) + 2;
    return xml.replace (at, end - at, "<PARAM id=\"" + id + "\"" + (attributes.empty() ? "" : " " + attributes) + "/>");
}

std::string xmlOf (const Bytes& blob)
{
    const std::uint32_t l = (std::uint32_t) blob[4] | (std::uint32_t) blob[5] << 8 | (std::uint32_t) blob[6] << 16
                          | (std::uint32_t) blob[7] << 24;
    return std::string (blob.begin() + 8, blob.begin() + 8 + l);
}

// What is wrong with the value texts of a saved state: each child must carry a number as the
// framework writes one, a float widened to double ("8000.0", "0.6000000238418579").
std::string valueTextFaults (const std::string& xml)
{
    std::string faults;
    const std::string open = "<PARAM id=\"";

    for (auto at = xml.find (open); at != std::string::npos; at = xml.find (open, at + 1))
    {
        const auto idStart = at + open.size();
        const auto idEnd = xml.find ('"', idStart);
        const auto childEnd = xml.find ("/>", idEnd);
        const std::string id = xml.substr (idStart, idEnd - idStart);
        const std::string rest = xml.substr (idEnd + 1, childEnd - idEnd - 1);
        const std::string value = " value=\"";

        std::string text;
        if (rest.size() > value.size() && rest.compare (0, value.size(), value) == 0 && rest.back() == '"')
            text = rest.substr (value.size(), rest.size() - value.size() - 1);

        char* stop = nullptr;
        const auto v = (float) std::strtod (text.c_str(), &stop);
        const bool written = ! text.empty() && *stop == 0 && juce::var ((double) v).toString().toStdString() == text;

        if (! written)
            faults += " " + id + rest.substr (0, 32);
    }

    return faults;
}

} // namespace

TEST_P (Vst3HostileState, OddValueTextsAreSavedAsTheValuesInUse)
{
    // Each text restored twice, first on the host's main thread, then on a worker thread: the
    // second time the parameter already has the value the text clamps to, so nothing changes
    // and only the saved state can show what was read. A second instance restored from the
    // saved state must take the same values and save the same text.
    qmhost::Instance instance (edition());
    qmhost::Instance reader (edition());
    const auto ids = qmhost::parameterIds (edition());

    for (const auto& id : ids)
    {
        for (const auto& [what, attributes] : oddValueTexts())
        {
            SCOPED_TRACE (id + ": " + what);
            const Bytes blob = qmhost::stateBlob (stateWithChild (edition(), id, attributes));

            ASSERT_EQ (instance.setState (blob), kResultOk);
            qmtest::onThreadWithStack (512 * 1024, [&]
            {
                qmhost::MemoryStream stream (blob);
                EXPECT_EQ (instance.component()->setState (&stream), kResultOk);
            });

            const Bytes saved = instance.state();
            EXPECT_EQ (valueTextFaults (xmlOf (saved)), "");

            ASSERT_EQ (reader.setState (saved), kResultOk);
            EXPECT_EQ (xmlOf (reader.state()), xmlOf (saved));
            for (const auto& other : ids)
                EXPECT_EQ (reader.normalised (other), instance.normalised (other)) << other;
        }
    }
}
