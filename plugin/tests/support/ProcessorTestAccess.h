#pragma once
// Test-only window into the processor's private state: the cached parameter values, the dry
// buffer and the trim ramp that the audio callback keeps, and the editor's lock flag.

#include "plugin/RuvaneProcessor.h"

struct RuvaneProcessorTestAccess
{
#define QM_PROCESSOR_FIELD(name)                                                         \
    static auto& name (RuvaneProcessor& p) noexcept { return p.name; }                   \
    static const auto& name (const RuvaneProcessor& p) noexcept { return p.name; }

    QM_PROCESSOR_FIELD (inTrimValue)
    QM_PROCESSOR_FIELD (grabValue)
    QM_PROCESSOR_FIELD (rideValue)
    QM_PROCESSOR_FIELD (peakRespValue)
    QM_PROCESSOR_FIELD (levelRespValue)
    QM_PROCESSOR_FIELD (styleValue)
    QM_PROCESSOR_FIELD (collapseValue)
    QM_PROCESSOR_FIELD (outputValue)
    QM_PROCESSOR_FIELD (mixValue)
    QM_PROCESSOR_FIELD (expDepthValue)
    QM_PROCESSOR_FIELD (lfCornerValue)
    QM_PROCESSOR_FIELD (hfCornerValue)
    QM_PROCESSOR_FIELD (fbSupValue)
    QM_PROCESSOR_FIELD (maxSquashValue)
    QM_PROCESSOR_FIELD (orderValue)
    QM_PROCESSOR_FIELD (bypassValue)
    QM_PROCESSOR_FIELD (nullValue)
    QM_PROCESSOR_FIELD (bypassParameter)
    QM_PROCESSOR_FIELD (dryBuffer)
    QM_PROCESSOR_FIELD (lastTrimGain)

#undef QM_PROCESSOR_FIELD

    static bool isEditorLocked (const RuvaneProcessor& p) { return p.isEditorLocked(); }
    static void setEditorLocked (RuvaneProcessor& p, bool locked) { p.setEditorLocked (locked); }
};

// The short name the tests use.
using ProcessorAccess = RuvaneProcessorTestAccess;
