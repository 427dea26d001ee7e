#pragma once

#include "engine/Engine.h"
#include "plugin/Identity.h"

// The edition is chosen when a deliverable is built: each bundle (and each per-edition test
// program) links exactly one of EditionFoh.cpp or EditionMonitor.cpp, which defines
// currentEdition(). Everything else is compiled once and shared by both editions.

namespace quillmaren
{

struct Edition
{
    bool monitor;            // false: front of house, true: monitor mix
    const char* pluginName;  // "Quillmaren FOH" / "Quillmaren Monitor"
    int engineMode;          // rvdsp::Engine::modeFoh / rvdsp::Engine::modeMonitor

    bool isMonitor() const noexcept { return monitor; }
};

inline constexpr Edition fohEdition     { false, identity::fohName,     rvdsp::Engine::modeFoh };
inline constexpr Edition monitorEdition { true,  identity::monitorName, rvdsp::Engine::modeMonitor };

// The edition of this deliverable.
const Edition& currentEdition() noexcept;

// Identity shared by both editions.
inline constexpr const char* versionString = identity::version;
inline constexpr const char* makerWebsite  = identity::makerWebsite;
inline constexpr const char* supportEmail  = identity::supportEmail;

} // namespace quillmaren
