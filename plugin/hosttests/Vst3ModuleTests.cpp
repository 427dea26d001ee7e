// The bundles as the bare VST 3 interfaces show them: factory, classes, buses and parameters.
#include "plugin/hosttests/support/Vst3Bare.h"

#include <pluginterfaces/vst/ivstunits.h>
#include <pluginterfaces/vst/vsttypes.h>

#include <gtest/gtest.h>

#include <set>

using namespace Steinberg;
using qmhost::Edition;

namespace
{

// Fixture run once per edition: its helpers give the edition under test, the factory of that
// edition's module and the class id the factory must report.
class Vst3Module : public ::testing::TestWithParam<const Edition*>
{
protected:
    const Edition& edition() const { return *GetParam(); }
    IPluginFactory& factory() const { return *qmhost::moduleFor (edition()).factory(); }

    // Builds the expected class id: four fixed bytes, four bytes that differ between the component
    // and the controller class, then "Tlwm" and the edition's plugin code; the 16-byte cid
    // comparisons below can only hold if the plugin code has four characters.
    std::vector<unsigned char> expectedClassId (bool controller) const
    {
        const char* code = edition().pluginCode;
        std::vector<unsigned char> id { 0xAB, 0xCD, 0xEF, 0x01 };
        // The controller flag picks which of the two middle groups is appended, so the two classes
        // of one edition differ only in bytes 4 to 7.
        for (unsigned char b : controller ? std::vector<unsigned char> { 0x12, 0x34, 0xAB, 0xCD }
                                          : std::vector<unsigned char> { 0x91, 0x82, 0xFA, 0xEB })
            id.push_back (b);
        // The last bytes come from the plugin code, which is what keeps one edition's class ids
        // apart from the other's.
        for (char c : std::string ("Tlwm") + code)
            id.push_back ((unsigned char) c);
        return id;
    }
};

// Names each instantiated test by the edition's key instead of a numeric index, so a failure shows
// which bundle it came from.
std::string nameOf (const ::testing::TestParamInfo<const Edition*>& info) { return info.param->key; }

// fohText and monitorText are the texts of the default value in each edition; fohOnly rows do not
// exist in the Monitor edition, which is why their monitorText is empty.
struct ParamRow { const char* id; const char* title; const char* fohText; const char* monitorText; bool fohOnly; };

// Names and the texts of the defaults, in host order.
const ParamRow paramRows[] {
    { "inTrim", "Input Trim", "0.0 dB", "0.0 dB", false },
    { "grab", "Peak Control", "60%", "35%", false },
    { "ride", "Level Control", "50%", "40%", false },
    { "peakResp", "Peak Response", "1.00x", "1.00x", false },
    { "levelResp", "Level Response", "1.00x", "1.00x", false },
    { "style", "Grit", "25%", "", true },
    { "collapse", "Collapse", "0%", "", true },
    { "output", "Output", "0.0 dB", "0.0 dB", false },
    { "mix", "Mix", "100%", "100%", false },
    { "expDepth", "Bleed Guard", "10.0 dB", "6.0 dB", false },
    { "lfCorner", "Window Start", "100 Hz", "100 Hz", false },
    { "hfCorner", "Window End", "8.0 kHz", "8.0 kHz", false },
    { "bands", "Resolution", "48", "48", false },
    { "fbSup", "Feedback Guard", "On", "On", false },
    { "maxSquash", "Max Squash", "14.0 dB", "9.0 dB", false },
    { "order", "Order", "Peak > Level", "", true },
    { "bypass", "Bypass", "Off", "Off", false },
    { "null", "Null Test", "Off", "Off", false },
    { "rtaPos", "RTA Position", "FOH", "Monitor World", false },
};

} // namespace

// Every TEST_P below runs once for each edition that qmhost::editions() returns.
INSTANTIATE_TEST_SUITE_P (Editions, Vst3Module, ::testing::ValuesIn (qmhost::editions()), nameOf);

TEST_P (Vst3Module, FactoryInformation)
{
    PFactoryInfo info {};
    ASSERT_EQ (factory().getFactoryInfo (&info), kResultOk);
    EXPECT_STREQ (info.vendor, "Tallowmere");
    EXPECT_STREQ (info.url, QM_MAKER_WEBSITE);
    EXPECT_STREQ (info.email, "");
    EXPECT_EQ (info.flags, 16);  // Unicode class information
    EXPECT_EQ (factory().countClasses(), 2);
}

TEST_P (Vst3Module, ClassInformationInAllThreeForms)
{
    auto f2 = qmhost::queryInterface<IPluginFactory2> (&factory(), IPluginFactory2_iid);
    auto f3 = qmhost::queryInterface<IPluginFactory3> (&factory(), IPluginFactory3_iid);
    ASSERT_TRUE (f2);
    ASSERT_TRUE (f3);

    // Index 0 is the processor class and index 1 the controller class; the loop passes index == 1
    // to expectedClassId to follow that order.
    const char* categories[] { "Audio Module Class", "Component Controller Class" };

    for (int index = 0; index < 2; ++index)
    {
        SCOPED_TRACE (categories[index]);
        const auto cid = expectedClassId (index == 1);

        PClassInfo plain {};
        ASSERT_EQ (factory().getClassInfo (index, &plain), kResultOk);
        EXPECT_EQ (std::vector<unsigned char> (plain.cid, plain.cid + 16), cid);
        EXPECT_EQ (plain.cardinality, PClassInfo::kManyInstances);
        // Pins the number as well, so the check does not rest only on the SDK constant.
        EXPECT_EQ (plain.cardinality, 2147483647);
        EXPECT_STREQ (plain.category, categories[index]);
        EXPECT_STREQ (plain.name, edition().pluginName);

        PClassInfo2 extended {};
        ASSERT_EQ (f2->getClassInfo2 (index, &extended), kResultOk);
        EXPECT_EQ (std::vector<unsigned char> (extended.cid, extended.cid + 16), cid);
        EXPECT_EQ (extended.cardinality, PClassInfo::kManyInstances);
        EXPECT_STREQ (extended.category, categories[index]);
        EXPECT_STREQ (extended.name, edition().pluginName);
        EXPECT_EQ (extended.classFlags, 0u);
        EXPECT_STREQ (extended.subCategories, "Fx");
        EXPECT_STREQ (extended.vendor, "Tallowmere");
        EXPECT_STREQ (extended.version, "1.0.0");
        // The text of the SDK that the bundle was built with (JUCE 7 bundles 3.7.x).
        EXPECT_STREQ (extended.sdkVersion, kVstVersionString);

        // The Unicode form carries name, vendor and versions as UTF-16, narrowed to ASCII before
        // comparing, while category and subCategories stay 8-bit text.
        PClassInfoW wide {};
        ASSERT_EQ (f3->getClassInfoUnicode (index, &wide), kResultOk);
        EXPECT_EQ (std::vector<unsigned char> (wide.cid, wide.cid + 16), cid);
        EXPECT_EQ (wide.cardinality, PClassInfo::kManyInstances);
        EXPECT_STREQ (wide.category, categories[index]);
        EXPECT_EQ (qmhost::ascii (qmhost::utf16 (wide.name)), edition().pluginName);
        EXPECT_EQ (wide.classFlags, 0u);
        EXPECT_STREQ (wide.subCategories, "Fx");
        EXPECT_EQ (qmhost::ascii (qmhost::utf16 (wide.vendor)), "Tallowmere");
        EXPECT_EQ (qmhost::ascii (qmhost::utf16 (wide.version)), "1.0.0");
        EXPECT_EQ (qmhost::ascii (qmhost::utf16 (wide.sdkVersion)), kVstVersionString);
    }
}

TEST_P (Vst3Module, BusesAsAHostSeesThem)
{
    qmhost::Instance instance (edition());
    auto* c = instance.component();

    // Two audio inputs, the main input and a mono auxiliary input named RTA, one output, and no
    // event buses in either direction.
    ASSERT_EQ (c->getBusCount (Vst::kAudio, Vst::kInput), 2);
    ASSERT_EQ (c->getBusCount (Vst::kAudio, Vst::kOutput), 1);
    EXPECT_EQ (c->getBusCount (Vst::kEvent, Vst::kInput), 0);
    EXPECT_EQ (c->getBusCount (Vst::kEvent, Vst::kOutput), 0);

    struct Expected { Vst::BusDirection dir; int index; const char* name; int channels; Vst::BusType type; bool active; };
    // The RTA side input is the only bus reported without kDefaultActive; the other two must carry
    // it.
    const Expected buses[] {
        { Vst::kInput, 0, "Input", 2, Vst::kMain, true },
        { Vst::kInput, 1, "RTA", 1, Vst::kAux, false },
        { Vst::kOutput, 0, "Output", 2, Vst::kMain, true },
    };
    for (const auto& b : buses)
    {
        Vst::BusInfo info {};
        // Each bus is looked up by direction and index; its name, channel count, main or aux type
        // and default-active flag must match the row.
        ASSERT_EQ (c->getBusInfo (Vst::kAudio, b.dir, b.index, info), kResultOk);
        EXPECT_EQ (qmhost::ascii (qmhost::utf16 (info.name)), b.name);
        EXPECT_EQ (info.channelCount, b.channels) << b.name;
        EXPECT_EQ (info.busType, b.type) << b.name;
        EXPECT_EQ ((info.flags & Vst::BusInfo::kDefaultActive) != 0, b.active) << b.name;
    }
}

TEST_P (Vst3Module, ParametersWithTheirHostIdsTitlesAndTexts)
{
    // Fixed expected ids for two parameters, independent of edition, so any change in how
    // vst3ParamId derives the ids that hosts use to refer to parameters fails here.
    EXPECT_EQ (qmhost::vst3ParamId ("bypass"), 773352680u);
    EXPECT_EQ (qmhost::vst3ParamId ("mix"), 108124u);

    qmhost::Instance instance (edition());
    auto* ctrl = instance.controller();

    std::vector<ParamRow> rows;
    // The Monitor edition drops the three fohOnly rows (style, collapse, order), so it expects 16
    // of the 19 rows and the FOH edition all 19.
    for (const auto& r : paramRows)
        if (! (edition().monitor && r.fohOnly))
            rows.push_back (r);

    // The edition's parameters and nothing else: no bypass or program parameter of the client.
    ASSERT_EQ (ctrl->getParameterCount(), (int32) rows.size());
    // Keeps this table and the edition's own parameter count in step, so a parameter added to one
    // but not the other fails.
    ASSERT_EQ ((int) rows.size(), edition().numParameters);

    for (int32 i = 0; i < ctrl->getParameterCount(); ++i)
    {
        // Parameter index i must match row i, so the order the controller reports is exactly the
        // table order.
        const auto& row = rows[(size_t) i];
        SCOPED_TRACE (row.id);

        Vst::ParameterInfo info {};
        ASSERT_EQ (ctrl->getParameterInfo (i, info), kResultOk);
        EXPECT_EQ (info.id, qmhost::vst3ParamId (row.id));
        EXPECT_EQ (qmhost::ascii (qmhost::utf16 (info.title)), row.title);
        EXPECT_TRUE ((info.flags & Vst::ParameterInfo::kCanAutomate) != 0);
        // Only the parameter with id "bypass" may carry kIsBypass; every other parameter must have
        // it clear.
        EXPECT_EQ ((info.flags & Vst::ParameterInfo::kIsBypass) != 0, std::string (row.id) == "bypass");

        Vst::String128 text {};
        // The default normalised value is turned into text by the controller: for "grab" the FOH
        // edition must show "60%" and the Monitor edition "35%".
        ASSERT_EQ (ctrl->getParamStringByValue (info.id, info.defaultNormalizedValue, text), kResultOk);
        EXPECT_EQ (qmhost::ascii (qmhost::utf16 (text)), edition().monitor ? row.monitorText : row.fohText);
    }
}

// Every program that a program list exports has a name (a host shows the names in its program
// menu), and the units point only at lists that are exported; asked through the controller and
// through the component, as hosts ask either. The processor's one program has no name, so the
// bundles export no list at all rather than one blank entry.
TEST_P (Vst3Module, EveryExportedProgramHasAName)
{
    qmhost::Instance instance (edition());
    const struct { const char* name; Steinberg::FUnknown* object; } sources[] {
        { "controller", instance.controller() },
        { "component", instance.component() },
    };

    for (const auto& source : sources)
    {
        SCOPED_TRACE (source.name);
        // The controller and the component must each answer IUnitInfo, and the same checks then
        // run on both.
        auto units = qmhost::queryInterface<Vst::IUnitInfo> (source.object, Vst::IUnitInfo_iid);
        ASSERT_TRUE (units);

        std::set<Vst::ProgramListID> exported;
        // With no list exported this loop runs zero times; the name check takes effect only if a
        // list is exported.
        for (int32 l = 0; l < units->getProgramListCount(); ++l)
        {
            Vst::ProgramListInfo list {};
            ASSERT_EQ (units->getProgramListInfo (l, list), kResultOk);
            exported.insert (list.id);
            for (int32 program = 0; program < list.programCount; ++program)
            {
                Vst::String128 name {};
                ASSERT_EQ (units->getProgramName (list.id, program, name), kResultOk);
                EXPECT_FALSE (qmhost::utf16 (name).empty()) << "list " << l << ", program " << program;
            }
        }

        for (int32 u = 0; u < units->getUnitCount(); ++u)
        {
            Vst::UnitInfo unit {};
            ASSERT_EQ (units->getUnitInfo (u, unit), kResultOk);
            // A unit may name no list at all, or only one of the ids collected from the exported
            // lists above.
            EXPECT_TRUE (unit.programListId == Vst::kNoProgramListId || exported.count (unit.programListId) == 1)
                << "unit " << u << " names list " << unit.programListId;
        }

        // No list is exported, and asking for list 0 must fail rather than hand back an empty
        // entry.
        EXPECT_EQ (units->getProgramListCount(), 0);
        Vst::ProgramListInfo none {};
        EXPECT_NE (units->getProgramListInfo (0, none), kResultOk);
    }
}
