/*
 * Describes the two editions under test and what a host should find in them. make starts from the
 * compiled-in bundle and binary paths and replaces both when an environment variable names another
 * bundle folder. foh and monitor keep their Edition in a function-local static, so the environment
 * is read only on the first call and the references stay valid for the whole run. editions hands
 * out pointers to those same objects.
 */
#include "plugin/hosttests/support/Bundles.h"

#include <cstdint>
#include <cstdlib>

namespace qmhost
{
namespace
{

Edition make (const char* key, const char* name, const char* code, bool isMonitor, int count,
              const char* envName, const char* builtBundle, const char* builtBinary)
{
    Edition e { key, name, code, isMonitor, count, builtBundle, builtBinary };

    // An empty value counts as unset, so the compiled-in paths stay.
    if (const char* other = std::getenv (envName); other != nullptr && *other != '\0')
    {
        e.bundle = other;
        while (! e.bundle.empty() && e.bundle.back() == '/')
            e.bundle.pop_back();
        // If no slash is left, find_last_of gives npos, and npos + 1 wraps to 0, so the whole
        // value becomes the stem. Example: "/opt/X.vst3/" gives the bundle "/opt/X.vst3" and the
        // binary "/opt/X.vst3/Contents/x86_64-linux/X.so".
        auto stem = e.bundle.substr (e.bundle.find_last_of ('/') + 1);
        if (stem.size() > 5 && stem.compare (stem.size() - 5, 5, ".vst3") == 0)
            stem.resize (stem.size() - 5);
        e.binary = e.bundle + "/Contents/x86_64-linux/" + stem + ".so";
    }
    return e;
}

} // namespace

const Edition& foh()
{
    static const Edition e = make ("foh", "Quillmaren FOH", "QmFh", false, 19, "QM_FOH_VST3", QM_FOH_BUNDLE, QM_FOH_BINARY);
    return e;
}

const Edition& monitor()
{
    static const Edition e = make ("monitor", "Quillmaren Monitor", "QmMn", true, 16, "QM_MONITOR_VST3", QM_MONITOR_BUNDLE, QM_MONITOR_BINARY);
    return e;
}

std::vector<const Edition*> editions() { return { &foh(), &monitor() }; }

std::vector<std::string> parameterIds (const Edition& e)
{
    // The monitor list is the FOH list without style, collapse and order: 16 IDs against 19,
    // matching the counts passed to make.
    if (e.monitor)
        return { "inTrim", "grab", "ride", "peakResp", "levelResp", "output", "mix", "expDepth",
                 "lfCorner", "hfCorner", "bands", "fbSup", "maxSquash", "bypass", "null", "rtaPos" };

    return { "inTrim", "grab", "ride", "peakResp", "levelResp", "style", "collapse", "output", "mix",
             "expDepth", "lfCorner", "hfCorner", "bands", "fbSup", "maxSquash", "order", "bypass", "null", "rtaPos" };
}

std::vector<std::pair<std::string, std::string>> defaultStateValues (const Edition& e)
{
    if (e.monitor)
        return { { "bands", "48.0" }, { "bypass", "0.0" }, { "expDepth", "6.0" }, { "fbSup", "1.0" },
                 { "grab", "0.3500000238418579" }, { "hfCorner", "8000.0" }, { "inTrim", "0.0" }, { "levelResp", "0.9999999403953552" },
                 { "lfCorner", "100.0" }, { "maxSquash", "9.0" }, { "mix", "1.0" }, { "null", "0.0" },
                 { "output", "0.0" }, { "peakResp", "0.9999999403953552" }, { "ride", "0.4000000059604645" }, { "rtaPos", "1.0" } };

    return { { "bands", "48.0" }, { "bypass", "0.0" }, { "collapse", "0.0" }, { "expDepth", "10.0" },
             { "fbSup", "1.0" }, { "grab", "0.6000000238418579" }, { "hfCorner", "8000.0" }, { "inTrim", "0.0" },
             { "levelResp", "0.9999999403953552" }, { "lfCorner", "100.0" }, { "maxSquash", "14.0" }, { "mix", "1.0" },
             { "null", "0.0" }, { "order", "0.0" }, { "output", "0.0" }, { "peakResp", "0.9999999403953552" },
             { "ride", "0.5" }, { "rtaPos", "0.0" }, { "style", "0.25" } };
}

std::string stateXml (const std::vector<std::pair<std::string, std::string>>& children,
                      const std::string& rootAttributes, const std::string& rootTag)
{
    // rootAttributes is appended straight after the tag name, so it must start with a space, and
    // nothing is escaped. Example: {{"mix","1.0"},{"bypass",""}} gives ...?> <PARAMS><PARAM
    // id="mix" value="1.0"/><PARAM id="bypass"/></PARAMS>.
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <" + rootTag + rootAttributes + ">";
    for (const auto& [id, value] : children)
        s += "<PARAM id=\"" + id + "\"" + (value.empty() ? std::string() : " value=\"" + value + "\"") + "/>";
    return s + "</" + rootTag + ">";
}

unsigned int vst3ParamId (const std::string& id)
{
    std::uint32_t h = 0;
    for (unsigned char c : id)  // the IDs are ASCII
        h = 31u * h + c;
    return h & 0x7fffffffu;
}

} // namespace qmhost
