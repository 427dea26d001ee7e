#pragma once
// Test-only window into the analyser's state: the band layout, the three level vectors (which
// drawing tests also set directly) and the hover state.

#include "ui/SpectrumPane.h"

struct SpectrumPaneTestAccess
{
#define QM_PANE_FIELD(name, member)                                                      \
    static auto& name (SpectrumPane& p) noexcept { return p.member; }                    \
    static const auto& name (const SpectrumPane& p) noexcept { return p.member; }

    QM_PANE_FIELD (bandCount, bandCount)
    QM_PANE_FIELD (bandEdges, bandEdges)
    QM_PANE_FIELD (inputLevels, inDb)
    QM_PANE_FIELD (outputLevels, outDb)
    QM_PANE_FIELD (micLevels, micDb)
    QM_PANE_FIELD (hovering, hovering)
    QM_PANE_FIELD (mousePosition, mousePos)

#undef QM_PANE_FIELD
};

// The short name the tests use.
using PaneAccess = SpectrumPaneTestAccess;
