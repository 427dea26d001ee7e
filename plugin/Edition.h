#pragma once

// The edition is chosen when a deliverable is built: each bundle (and each per-edition test
// program) links exactly one of EditionFoh.cpp or EditionMonitor.cpp, which defines
// currentEdition(). Everything else is compiled once and shared by both editions.

#include "engine/Engine.h"

#ifndef QM_MAKER_WEBSITE
 #define QM_MAKER_WEBSITE "https://tallowmere.example"
#endif

#ifndef QM_SUPPORT_EMAIL
 #define QM_SUPPORT_EMAIL "support@tallowmere.example"
#endif

namespace quillmaren
{

struct Edition
{
    bool monitor;            // false: front of house, true: monitor mix
    const char* pluginName;  // "Quillmaren FOH" / "Quillmaren Monitor"
    const char* pluginCode;  // four characters
    int engineMode;          // rvdsp::Engine::modeFoh / rvdsp::Engine::modeMonitor

    bool isMonitor() const noexcept { return monitor; }
};

inline constexpr Edition fohEdition     { false, "Quillmaren FOH",     "QmFh", rvdsp::Engine::modeFoh };
inline constexpr Edition monitorEdition { true,  "Quillmaren Monitor", "QmMn", rvdsp::Engine::modeMonitor };

// The edition of this deliverable.
const Edition& currentEdition() noexcept;

// Identity shared by both editions.
inline constexpr const char* vendorName    = "Tallowmere";
inline constexpr const char* makerCode     = "Tlwm";
inline constexpr const char* versionString = "1.0.0";
inline constexpr const char* makerWebsite  = QM_MAKER_WEBSITE;
inline constexpr const char* supportEmail  = QM_SUPPORT_EMAIL;

} // namespace quillmaren
