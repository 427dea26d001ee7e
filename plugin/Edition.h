#pragma once

#include "engine/Edition.h"
#include "plugin/Identity.h"

// The edition is chosen when a deliverable is built: each bundle (and each per-edition test
// program) links exactly one of EditionFoh.cpp or EditionMonitor.cpp, which defines
// currentEdition(). Everything else is compiled once and shared by both editions.

namespace quillmaren
{

struct Edition
{
    rvdsp::Edition engineEdition;  // front of house or monitor mix; the engine is made for it
    const char* pluginName;        // "Quillmaren FOH" / "Quillmaren Monitor"

    bool isMonitor() const noexcept { return engineEdition == rvdsp::Edition::monitor; }
};

inline constexpr Edition fohEdition     { rvdsp::Edition::foh,     identity::fohName };
inline constexpr Edition monitorEdition { rvdsp::Edition::monitor, identity::monitorName };

// The edition of this deliverable.
const Edition& currentEdition() noexcept;

// Identity shared by both editions.
inline constexpr const char* versionString = identity::version;
inline constexpr const char* makerWebsite  = identity::makerWebsite;
inline constexpr const char* supportEmail  = identity::supportEmail;

} // namespace quillmaren
