// States from somebody else's project or preset file, through IComponent::setState of the
// built bundles: deep nesting and broken UTF-8 must neither crash the host nor change anything,
// on the host's main thread and on a worker thread with a small stack.
#include "plugin/hosttests/support/Vst3Bare.h"
#include "plugin/tests/support/StackThread.h"

#include <gtest/gtest.h>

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
