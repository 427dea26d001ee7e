// State save and restore inside the process: the exact bytes written, what a restore sets and
// keeps, and the blobs that must change nothing.
#include "plugin/EditionDefaults.h"
#include "plugin/tests/support/ProcessorTestAccess.h"
#include "plugin/tests/support/StackThread.h"
#include "plugin/tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <chrono>
#include <atomic>

#include <pthread.h>

namespace
{

namespace params = quillmaren::params;
using qmtest::getParam;
using qmtest::setParam;

const char* const declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";

// Default values as the framework writes them, in the order of the IDs sorted by character code.
// The tree takes a new parameter's value from its normalised default, so values on skewed ranges
// come back from the skew's round trip: the response factors one float below 1, the Monitor
// edition's "grab" one float above 0.35.
const std::vector<std::pair<const char*, const char*>> fohDefaults {
    { "bands", "48.0" }, { "bypass", "0.0" }, { "collapse", "0.0" }, { "expDepth", "10.0" },
    { "fbSup", "1.0" }, { "grab", "0.6000000238418579" }, { "hfCorner", "8000.0" }, { "inTrim", "0.0" },
    { "levelResp", "0.9999999403953552" }, { "lfCorner", "100.0" }, { "maxSquash", "14.0" }, { "mix", "1.0" },
    { "null", "0.0" }, { "order", "0.0" }, { "output", "0.0" }, { "peakResp", "0.9999999403953552" },
    { "ride", "0.5" }, { "rtaPos", "0.0" }, { "style", "0.25" },
};

const std::vector<std::pair<const char*, const char*>> monitorDefaults {
    { "bands", "48.0" }, { "bypass", "0.0" }, { "expDepth", "6.0" }, { "fbSup", "1.0" },
    { "grab", "0.3500000238418579" }, { "hfCorner", "8000.0" }, { "inTrim", "0.0" }, { "levelResp", "0.9999999403953552" },
    { "lfCorner", "100.0" }, { "maxSquash", "9.0" }, { "mix", "1.0" }, { "null", "0.0" },
    { "output", "0.0" }, { "peakResp", "0.9999999403953552" }, { "ride", "0.4000000059604645" }, { "rtaPos", "1.0" },
};

std::string paramsElement (const std::vector<std::pair<const char*, const char*>>& children, const std::string& rootAttributes = {})
{
    std::string s = "<PARAMS" + rootAttributes + ">";
    for (const auto& [id, value] : children)
        s += std::string ("<PARAM id=\"") + id + "\" value=\"" + value + "\"/>";
    return s + "</PARAMS>";
}

std::vector<unsigned char> bytesOf (const juce::MemoryBlock& m)
{
    auto* p = static_cast<const unsigned char*> (m.getData());
    return { p, p + m.getSize() };
}

// The framework's XML wrapping: magic, length, text, zero byte.
std::vector<unsigned char> wrap (const std::string& xmlText, std::optional<std::uint32_t> length = std::nullopt,
                                 std::uint32_t magic = 0x21324356u)
{
    std::vector<unsigned char> b (8);
    const std::uint32_t l = length.value_or ((std::uint32_t) xmlText.size());
    for (int i = 0; i < 4; ++i)
    {
        b[(size_t) i] = (unsigned char) (magic >> (8 * i));
        b[(size_t) (4 + i)] = (unsigned char) (l >> (8 * i));
    }
    b.insert (b.end(), xmlText.begin(), xmlText.end());
    b.push_back (0);
    return b;
}

std::string xmlOf (RuvaneProcessor& p)
{
    juce::MemoryBlock m;
    p.getStateInformation (m);
    if (m.getSize() < 9)
        return {};
    return std::string (static_cast<const char*> (m.getData()) + 8, m.getSize() - 9);
}

void restore (RuvaneProcessor& p, const std::vector<unsigned char>& blob)
{
    p.setStateInformation (blob.data(), (int) blob.size());
}

void restoreXml (RuvaneProcessor& p, const std::string& xml)
{
    restore (p, wrap (declaration + xml));
}

const auto& editionDefaults() { return qmtest::isMonitor() ? monitorDefaults : fohDefaults; }

// A processor whose state differs from the defaults everywhere that is easy to see.
std::unique_ptr<RuvaneProcessor> changedProcessor()
{
    auto p = std::make_unique<RuvaneProcessor>();
    setParam (*p, "grab", 0.25f);
    setParam (*p, "maxSquash", 20.0f);
    setParam (*p, "hfCorner", 12000.0f);
    setParam (*p, "bypass", 1.0f);
    setParam (*p, "rtaPos", qmtest::isMonitor() ? 0.0f : 1.0f);
    if (! qmtest::isMonitor())
        setParam (*p, "order", 1.0f);
    p->apvts.state.setProperty ("uiLock", false, nullptr);
    return p;
}

} // namespace

TEST (State, FreshInstanceWritesTheSortedTreeInTheXmlWrapping)
{
    RuvaneProcessor p;
    juce::MemoryBlock m;
    p.getStateInformation (m);
    const auto bytes = bytesOf (m);

    const std::string expectedXml = declaration + paramsElement (editionDefaults());
    EXPECT_EQ (xmlOf (p), expectedXml);
    ASSERT_EQ (bytes.size(), expectedXml.size() + 9);

    EXPECT_EQ (std::string (bytes.begin(), bytes.begin() + 4), "VC2!");
    const std::uint32_t l = (std::uint32_t) bytes[4] | (std::uint32_t) bytes[5] << 8 | (std::uint32_t) bytes[6] << 16 | (std::uint32_t) bytes[7] << 24;
    EXPECT_EQ (l, expectedXml.size());
    EXPECT_EQ (std::string (bytes.begin() + 8, bytes.end() - 1), expectedXml);
    EXPECT_EQ (bytes.back(), 0);
}

TEST (State, LockFlagIsARootAttributeOnceSet)
{
    RuvaneProcessor p;
    EXPECT_EQ (xmlOf (p).find ("uiLock"), std::string::npos);

    p.apvts.state.setProperty ("uiLock", false, nullptr);
    EXPECT_EQ (xmlOf (p), declaration + paramsElement (editionDefaults(), " uiLock=\"0\""));

    p.apvts.state.setProperty ("uiLock", true, nullptr);
    EXPECT_EQ (xmlOf (p), declaration + paramsElement (editionDefaults(), " uiLock=\"1\""));
}

TEST (State, SavedValuesWinOverAWrittenOrder)
{
    // Values written reflect the parameters at the time of the call, also after changes that no
    // timer has flushed into the tree yet.
    RuvaneProcessor p;
    setParam (p, "bands", 100.0f);
    setParam (p, "inTrim", -3.5f);
    const auto xml = xmlOf (p);
    EXPECT_NE (xml.find ("<PARAM id=\"bands\" value=\"100.0\"/>"), std::string::npos) << xml;
    EXPECT_NE (xml.find ("<PARAM id=\"inTrim\" value=\"-3.5\"/>"), std::string::npos) << xml;
}

TEST (State, RoundTripIntoANewInstance)
{
    auto a = changedProcessor();
    juce::MemoryBlock saved;
    a->getStateInformation (saved);

    RuvaneProcessor b;
    b.setStateInformation (saved.getData(), (int) saved.getSize());

    for (auto* param : a->getParameters())
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter*> (param)->paramID;
        EXPECT_EQ (getParam (b, id), getParam (*a, id)) << id;
    }
    EXPECT_TRUE (b.apvts.state.hasProperty ("uiLock"));
    EXPECT_FALSE ((bool) b.apvts.state.getProperty ("uiLock"));

    juce::MemoryBlock again;
    b.getStateInformation (again);
    EXPECT_EQ (bytesOf (again), bytesOf (saved));
}

TEST (State, MalformedBlobsChangeNothing)
{
    auto p = changedProcessor();
    juce::MemoryBlock before;
    p->getStateInformation (before);

    // A complete, valid state of other values to build the bad blobs from.
    RuvaneProcessor other;
    const auto otherXml = xmlOf (other);
    const auto good = wrap (otherXml);

    struct Case { const char* what; std::vector<unsigned char> blob; };
    std::vector<Case> cases {
        { "empty", {} },
        { "eight bytes", std::vector<unsigned char> (good.begin(), good.begin() + 8) },
        { "wrong magic", wrap (otherXml, std::nullopt, 0x21324357u) },
        { "length 0", wrap (otherXml, 0u) },
        { "negative length", wrap (otherXml, 0x80000000u) },
        { "root PARAM", wrap (declaration + std::string ("<PARAM uiLock=\"1\"><PARAM id=\"grab\" value=\"0.9\"/></PARAM>")) },
        { "root PARAMETERS", wrap (declaration + std::string ("<PARAMETERS uiLock=\"1\"><PARAM id=\"grab\" value=\"0.9\"/></PARAMETERS>")) },
        { "not XML", wrap ("this is not XML at all <<<") },
        { "truncated XML", wrap (otherXml.substr (0, otherXml.size() / 2)) },
    };

    for (const auto& c : cases)
    {
        p->setStateInformation (c.blob.data(), (int) c.blob.size());
        juce::MemoryBlock after;
        p->getStateInformation (after);
        EXPECT_EQ (bytesOf (after), bytesOf (before)) << c.what;
    }
}

TEST (State, LengthBeyondTheBlobReadsOnlyTheBytesPresent)
{
    auto p = changedProcessor();
    RuvaneProcessor other;
    const auto otherXml = xmlOf (other);

    restore (*p, wrap (otherXml, (std::uint32_t) otherXml.size() + 1000u));
    EXPECT_EQ (xmlOf (*p), otherXml);
}

TEST (State, BareBlobAndCaseInsensitiveRootAreAccepted)
{
    RuvaneProcessor p;
    restoreXml (p, "<params uiLock=\"0\"><PARAM id=\"mix\" value=\"0.25\"/></params>");
    EXPECT_EQ (getParam (p, "mix"), 0.25f);
    EXPECT_FALSE ((bool) p.apvts.state.getProperty ("uiLock", true));
}

TEST (State, RestoreClampsDefaultsKeepsAndCarries)
{
    auto p = std::make_unique<RuvaneProcessor>();
    setParam (*p, "ride", 0.25f);
    setParam (*p, "bands", 100.0f);
    setParam (*p, "expDepth", 20.0f);

    restoreXml (*p, "<PARAMS>"
                    "<PARAM id=\"maxSquash\" value=\"30\"/>"    // out of range: the top end
                    "<PARAM id=\"lfCorner\" value=\"-5\"/>"     // out of range: the bottom end
                    "<PARAM id=\"expDepth\"/>"                  // no value: the default
                    "<PARAM id=\"bands\" value=\"64.4\"/>"      // snapped to the interval
                    "<PARAM id=\"somethingElse\" value=\"3\"/>" // names no parameter: carried along
                    "<EXTRA note=\"kept\"/>"
                    "</PARAMS>");

    EXPECT_EQ (getParam (*p, "maxSquash"), 24.0f);
    EXPECT_EQ (getParam (*p, "lfCorner"), 60.0f);
    EXPECT_FLOAT_EQ (getParam (*p, "expDepth"), quillmaren::editionDefault (params::expDepth));
    EXPECT_EQ (getParam (*p, "bands"), 64.0f);
    EXPECT_EQ (getParam (*p, "ride"), 0.25f);  // no child: keeps its value

    const auto xml = xmlOf (*p);
    EXPECT_NE (xml.find ("<PARAM id=\"somethingElse\" value=\"3\"/><EXTRA note=\"kept\"/>"), std::string::npos) << xml;
    // The restored children keep their order; parameters the state lacked follow, sorted.
    EXPECT_EQ (xml.find ("<PARAMS><PARAM id=\"maxSquash\" value=\"24.0\"/><PARAM id=\"lfCorner\" value=\"60.0\"/>"),
               std::strlen (declaration)) << xml;
    EXPECT_LT (xml.find ("id=\"bands\""), xml.find ("id=\"bypass\""));
    EXPECT_LT (xml.find ("<EXTRA"), xml.find ("id=\"bypass\""));
    EXPECT_LT (xml.find ("id=\"bypass\""), xml.find ("id=\"ride\""));
}

TEST (State, ValueThatIsNotANumberCountsAsMissing)
{
    struct Case { const char* id; const char* text; float expected; };
    using quillmaren::editionDefault;
    const Case cases[] {
        { "maxSquash", "nan",  editionDefault (params::maxSquash) },
        { "grab",      "-nan", editionDefault (params::grab) },
        { "mix",       "NaN",  1.0f },
        { "fbSup",     "nan",  1.0f },
        { "rtaPos",    "nan",  editionDefault (params::rtaPos) },
        // Infinities are merely out of range.
        { "hfCorner",  "inf",  20000.0f },
        { "inTrim",    "-inf", -12.0f },
        { "bypass",    "inf",  1.0f },
    };

    auto p = std::make_unique<RuvaneProcessor>();
    setParam (*p, "maxSquash", 20.0f);
    setParam (*p, "grab", 0.9f);
    setParam (*p, "mix", 0.5f);
    setParam (*p, "fbSup", 0.0f);
    setParam (*p, "rtaPos", 1.0f - editionDefault (params::rtaPos));

    std::string xml = "<PARAMS>";
    for (const auto& c : cases)
        xml += std::string ("<PARAM id=\"") + c.id + "\" value=\"" + c.text + "\"/>";
    restoreXml (*p, xml + "</PARAMS>");

    for (const auto& c : cases)
    {
        const float v = getParam (*p, c.id);
        EXPECT_FALSE (std::isnan (v)) << c.id;
        EXPECT_FLOAT_EQ (v, c.expected) << c.id << " from \"" << c.text << "\"";
        EXPECT_FALSE (std::isnan (p->apvts.getParameter (c.id)->getValue())) << c.id;
    }

    // And no NaN reaches the audio.
    auto q = qmtest::makeProcessor();
    restoreXml (*q, xml + "</PARAMS>");
    juce::AudioBuffer<float> block (2, 512);
    qmtest::fillSignal (block, 0, 0, 2);
    qmtest::process (*q, block);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            ASSERT_TRUE (std::isfinite (block.getSample (ch, i)));
}

TEST (State, StateOfTheOtherEdition)
{
    if (qmtest::isMonitor())
    {
        // A front-of-house state: its three extra children stay in the tree and come back.
        auto fohChildren = fohDefaults;
        for (auto& [id, value] : fohChildren)
        {
            if (std::strcmp (id, "style") == 0)    value = "0.75";
            if (std::strcmp (id, "collapse") == 0) value = "0.5";
            if (std::strcmp (id, "order") == 0)    value = "1.0";
            if (std::strcmp (id, "ride") == 0)     value = "0.25";
        }
        const std::string fohXml = declaration + paramsElement (fohChildren);

        RuvaneProcessor p;
        restore (p, wrap (fohXml));
        EXPECT_EQ (getParam (p, "ride"), 0.25f);
        EXPECT_EQ (p.getParameters().size(), 16);
        EXPECT_EQ (xmlOf (p), fohXml);
    }
    else
    {
        // A monitor-mix state: the three FOH-only parameters keep their values ...
        RuvaneProcessor p;
        setParam (p, "style", 0.5f);
        setParam (p, "collapse", 0.25f);
        setParam (p, "order", 1.0f);
        xmlOf (p);  // the tree has taken these values in before the restore

        auto monitorChildren = monitorDefaults;
        for (auto& [id, value] : monitorChildren)
        {
            if (std::strcmp (id, "grab") == 0) value = "0.25";
            if (std::strcmp (id, "ride") == 0) value = "0.5";
        }
        restore (p, wrap (declaration + paramsElement (monitorChildren)));

        EXPECT_EQ (getParam (p, "style"), 0.5f);
        EXPECT_EQ (getParam (p, "collapse"), 0.25f);
        EXPECT_EQ (getParam (p, "order"), 1.0f);
        EXPECT_EQ (getParam (p, "grab"), 0.25f);
        EXPECT_EQ (getParam (p, "ride"), 0.5f);

        // ... the next save carries them after the restored children, sorted ...
        auto expectedChildren = monitorChildren;
        expectedChildren.push_back ({ "collapse", "0.25" });
        expectedChildren.push_back ({ "order", "1.0" });
        expectedChildren.push_back ({ "style", "0.5" });
        const auto saved = xmlOf (p);
        EXPECT_EQ (saved, declaration + paramsElement (expectedChildren));

        // ... and that state restores them again.
        RuvaneProcessor q;
        restore (q, wrap (saved));
        EXPECT_EQ (getParam (q, "style"), 0.5f);
        EXPECT_EQ (getParam (q, "collapse"), 0.25f);
        EXPECT_EQ (getParam (q, "order"), 1.0f);
        EXPECT_EQ (xmlOf (q), saved);
    }
}

TEST (State, ChildrenOfAnyTagSetTheParameterTheyName)
{
    // The tree binds a parameter to any child whose "id" names it; such a child counts as
    // naming it, so the restore neither loses its value nor adds a second child.
    for (const char* tag : { "PARAM", "param", "Setting" })
    {
        SCOPED_TRACE (tag);
        RuvaneProcessor p;
        setParam (p, "maxSquash", 7.0f);
        setParam (p, "mix", 0.5f);

        restoreXml (p, std::string ("<PARAMS><") + tag + " id=\"maxSquash\" value=\"20\"/></PARAMS>");
        EXPECT_EQ (getParam (p, "maxSquash"), 20.0f);
        EXPECT_EQ (getParam (p, "mix"), 0.5f); // not named: keeps its value

        const auto xml = xmlOf (p);
        const std::string child = std::string ("<") + tag + " id=\"maxSquash\" value=\"20.0\"/>"; // the tag kept
        EXPECT_EQ (xml.find ("<PARAMS>" + child), std::strlen (declaration)) << xml;
        EXPECT_EQ (xml.find ("\"maxSquash\""), xml.rfind ("\"maxSquash\"")) << "two children for one parameter: " << xml;

        // One child per parameter in all.
        const auto restored = juce::ValueTree::fromXml (xml);
        EXPECT_EQ (restored.getNumChildren(), p.getParameters().size());

        // The saved state restores the same into a new instance.
        RuvaneProcessor q;
        restoreXml (q, xml.substr (std::strlen (declaration)));
        EXPECT_EQ (getParam (q, "maxSquash"), 20.0f);
        EXPECT_EQ (getParam (q, "mix"), 0.5f);
        EXPECT_EQ (xmlOf (q), xml);
    }
}

TEST (State, SavedStateCarriesTheValuesInUse)
{
    // A restored text that leaves the parameter where it was goes no further than the restore:
    // the next save writes the value in use as the framework writes values. Each state is
    // restored twice, the second time on a worker thread, when the parameter already has the
    // value that the text gives; the rest of the state stays as it was, children's order included.
    const bool monitor = qmtest::isMonitor();
    struct Case { const char* id; std::string attributes; std::string saved; };
    const std::vector<Case> cases {
        { "hfCorner",  " value=\"inf\"",   "20000.0" },
        { "inTrim",    " value=\"-1e39\"", "-12.0" },
        { "inTrim",    " value=\"\"",      "0.0" },
        { "output",    " value=\"0x10\"",  "0.0" },
        { "inTrim",    " value=\"-0\"",    "0.0" },
        { "mix",       " value=\"" + std::string (10000, '7') + "\"", "1.0" },
        { "maxSquash", " value=\"nan\"",   monitor ? "9.0" : "14.0" },
        { "grab",      "",                  monitor ? "0.3500000238418579" : "0.6000000238418579" },
        { "bands",     " value=\"64.4\"",  "64.0" },
        { "expDepth",  " value=\"20\"",    "20.0" },
        { "ride",      " value=\"0.3\"",   "0.300000011920929" },
        { "fbSup",     " value=\"inf\"",   "1.0" },
        { "rtaPos",    " value=\"7\"",     "1.0" },
    };

    // The default children with the attributes of one replaced, then a child that names no
    // parameter, which is kept as read.
    const auto stateText = [] (const char* replacedId, const std::string& replacement)
    {
        std::string xml = "<PARAMS>";
        for (const auto& [id, value] : editionDefaults())
            xml += std::string ("<PARAM id=\"") + id + "\""
                 + (std::strcmp (id, replacedId) == 0 ? replacement : std::string (" value=\"") + value + "\"") + "/>";
        return xml + "<PARAM id=\"somethingElse\" value=\"inf\"/></PARAMS>";
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.id) + c.attributes.substr (0, 20));
        RuvaneProcessor p;
        const auto restored = stateText (c.id, c.attributes);

        restoreXml (p, restored);
        std::thread ([&] { restoreXml (p, restored); }).join();

        EXPECT_EQ (xmlOf (p), declaration + stateText (c.id, " value=\"" + c.saved + "\""));
        EXPECT_EQ (juce::var ((double) getParam (p, c.id)).toString().toStdString(), c.saved);
    }
}

TEST (State, EveryChildThatNamesAParameterCarriesItsValue)
{
    // A parameter named twice takes the last child's value; the earlier child must not go on
    // saying something else, nor must a child of another tag.
    RuvaneProcessor p;
    restoreXml (p, "<PARAMS><PARAM id=\"mix\" value=\"0.25\"/><Other id=\"ride\" value=\"-inf\"/>"
                   "<PARAM id=\"mix\" value=\"0.5\"/></PARAMS>");
    EXPECT_EQ (getParam (p, "mix"), 0.5f);
    EXPECT_EQ (getParam (p, "ride"), 0.0f);

    const auto xml = xmlOf (p);
    EXPECT_EQ (xml.find ("<PARAMS><PARAM id=\"mix\" value=\"0.5\"/><Other id=\"ride\" value=\"0.0\"/><PARAM id=\"mix\" value=\"0.5\"/>"),
               std::strlen (declaration)) << xml;
}

namespace
{

// A 512 KB stack, as some hosts give their worker threads.
void onSmallStack (const std::function<void()>& f)
{
    qmtest::onThreadWithStack (512 * 1024, f);
}

std::string nestedInside (int depth, const std::string& inner = {})
{
    std::string s = "<PARAMS>";
    for (int i = 0; i < depth; ++i)
        s += "<a>";
    s += inner;
    for (int i = 0; i < depth; ++i)
        s += "</a>";
    return s + "</PARAMS>";
}

} // namespace

TEST (State, HostileBlobsAreRefusedBeforeParsing)
{
    auto p = changedProcessor();
    juce::MemoryBlock before;
    p->getStateInformation (before);

    // Each blob below would otherwise set "mix" to 0.25 or, before that, exhaust the stack or
    // read past the end of the text.
    const std::string mix = "<PARAM id=\"mix\" value=\"0.25\"/>";

    // Ends inside a quoted value with a lone UTF-8 lead byte.
    std::string loneLead = declaration + std::string ("<PARAMS uiLock=\"1\"><PARAM id=\"mix\" value=\"0.5");
    loneLead.push_back ('\xc2');

    struct Case { const char* what; std::vector<unsigned char> blob; };
    std::vector<Case> cases {
        { "30,000 levels (210 KB)", wrap (declaration + nestedInside (30000, mix)) },
        { "5,000 levels (35 KB)", wrap (declaration + nestedInside (5000, mix)) },
        { "33 levels", wrap (declaration + nestedInside (31, mix)) },
        { "lone lead byte at the end of a quoted value", wrap (loneLead) },
        { "invalid UTF-8 inside an accepted state", wrap (declaration + std::string ("<PARAMS><PARAM id=\"mix\" value=\"0.25\"/><X v=\"\xc0\xaf\"/></PARAMS>")) },
        { "entities from a DOCTYPE", wrap (declaration + std::string ("<!DOCTYPE PARAMS [<!ENTITY m '") + mix
                                           + "'>]><PARAMS>&m;</PARAMS>") },
        { "larger than 256 KB", wrap (std::string (declaration) + "<PARAMS>" + mix + "<X v=\"" + std::string (256 * 1024, 'x') + "\"/></PARAMS>") },
    };

    for (const auto& c : cases)
    {
        onSmallStack ([&] { p->setStateInformation (c.blob.data(), (int) c.blob.size()); });
        juce::MemoryBlock after;
        p->getStateInformation (after);
        EXPECT_EQ (bytesOf (after), bytesOf (before)) << c.what;
    }
}

TEST (State, StatesWithinTheLimitsAreStillRead)
{
    // Comments, processing instructions, entities, non-ASCII text and a carried child nested to
    // the depth limit (32 elements with the root) are what a hand-edited or a future state might
    // hold; they restore on a small stack too.
    const std::string carried = "<X><!-- <a><a><a> --><?note <a> ?>"
                                "<Y v=\"caf\xc3\xa9 &amp; &#x1F3A4; &lt;a&gt;\"/></X>";
    std::string deep;
    for (int i = 0; i < 31; ++i)
        deep += "<Z>";
    for (int i = 0; i < 31; ++i)
        deep += "</Z>";

    auto p = changedProcessor();
    const std::string xml = "<PARAMS uiLock=\"1\"><PARAM id=\"mix\" value=\"0.25\"/>" + carried + deep + "</PARAMS>";
    const auto blob = wrap (declaration + xml);

    onSmallStack ([&] { p->setStateInformation (blob.data(), (int) blob.size()); });
    EXPECT_EQ (getParam (*p, "mix"), 0.25f);
    EXPECT_TRUE ((bool) p->apvts.state.getProperty ("uiLock", false));
    EXPECT_TRUE (p->apvts.state.getChildWithName ("Z").isValid());

    // One level more is refused.
    auto q = changedProcessor();
    const auto tooDeep = wrap (std::string (declaration) + "<PARAMS><PARAM id=\"mix\" value=\"0.25\"/><Z>" + deep + "</Z></PARAMS>");
    onSmallStack ([&] { q->setStateInformation (tooDeep.data(), (int) tooDeep.size()); });
    EXPECT_EQ (getParam (*q, "mix"), 1.0f);
}

TEST (State, LockFlagThroughTheProcessor)
{
    RuvaneProcessor p;
    EXPECT_TRUE (ProcessorAccess::isEditorLocked (p)); // absent means locked
    EXPECT_FALSE (p.apvts.state.hasProperty ("uiLock"));

    ProcessorAccess::setEditorLocked (p, false);
    EXPECT_FALSE (ProcessorAccess::isEditorLocked (p));
    EXPECT_EQ (xmlOf (p), declaration + paramsElement (editionDefaults(), " uiLock=\"0\""));

    restoreXml (p, "<PARAMS uiLock=\"1\"/>");
    EXPECT_TRUE (ProcessorAccess::isEditorLocked (p));
    restoreXml (p, "<PARAMS/>");
    EXPECT_TRUE (ProcessorAccess::isEditorLocked (p));
    EXPECT_FALSE (p.apvts.state.hasProperty ("uiLock"));
}

TEST (State, AListenerMayAskForTheStateWhileARestoreNotifiesIt)
{
    // A restore tells the parameters' listeners (the host among them) about each change while it
    // holds the state's guard; one that asks for the state at once must get it, not hang.
    struct SavingListener : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor* p, int, float) override
        {
            juce::MemoryBlock m;
            p->getStateInformation (m);
            lastSize = m.getSize();
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        std::size_t lastSize = 0;
    };

    auto* p = new RuvaneProcessor(); // left alive if the restore never returns
    SavingListener listener;
    p->addListener (&listener);

    auto done = std::make_shared<std::atomic<bool>> (false);
    std::thread restoring ([p, done]
    {
        restoreXml (*p, "<PARAMS><PARAM id=\"mix\" value=\"0.25\"/></PARAMS>");
        done->store (true);
    });

    for (int i = 0; i < 500 && ! done->load(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));

    if (! done->load())
    {
        restoring.detach();
        FAIL() << "the restore did not return";
    }

    restoring.join();
    EXPECT_GT (listener.lastSize, 0u);
    EXPECT_EQ (getParam (*p, "mix"), 0.25f);
    p->removeListener (&listener);
    delete p;
}
