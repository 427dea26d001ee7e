#pragma once

#include <ostream>
#include <string>
#include <utility>
#include <vector>

// The two built bundles under test and what a host should find in them.
//
// Paths: CMake compiles in the bundle folder (QM_<EDITION>_BUNDLE, from the VST3 target's
// JUCE_PLUGIN_ARTEFACT_FILE) and its shared object (QM_<EDITION>_BINARY, $<TARGET_FILE>). The
// environment variables QM_FOH_VST3 and QM_MONITOR_VST3, when set, name another bundle folder
// to test instead (its shared object is Contents/x86_64-linux/<name>.so inside it).
namespace qmhost
{

struct Edition
{
    const char* key;          // "foh" / "monitor", for test names and messages
    const char* pluginName;   // "Quillmaren FOH"
    const char* pluginCode;   // "QmFh"
    bool monitor;
    int numParameters;
    std::string bundle;       // the .vst3 folder
    std::string binary;       // the shared object inside it
};

// How parameterised tests print an edition.
inline void PrintTo (const Edition* e, std::ostream* os) { *os << (e != nullptr ? e->key : "none"); }

const Edition& foh();
const Edition& monitor();
std::vector<const Edition*> editions();

// The parameter IDs of an edition in host order.
std::vector<std::string> parameterIds (const Edition& e);

// The parameter values a new instance saves, as the framework writes them, in the order of the
// saved state (the IDs sorted by character code).
std::vector<std::pair<std::string, std::string>> defaultStateValues (const Edition& e);

// The XML text of a state: declaration, then a PARAMS root with the given attributes and one
// PARAM child per entry. An entry with an empty value is written without "value".
std::string stateXml (const std::vector<std::pair<std::string, std::string>>& children,
                      const std::string& rootAttributes = {}, const std::string& rootTag = "PARAMS");

// The VST 3 parameter ID a JUCE plug-in derives from an ID string: 31 * h + c over the code
// points, modulo 2^32, then bit 31 cleared.
unsigned int vst3ParamId (const std::string& id);

inline constexpr const char* vendor = "Tallowmere";
inline constexpr const char* version = "1.0.0";

} // namespace qmhost
