#pragma once
// Test-only window into the processor's private state: the cached parameter values, the
// edition's engine record, the dry buffer and the trim ramp that the audio callback keeps, and
// the editor's lock flag.

#include "plugin/RuvaneProcessor.h"

#include <string>

struct RuvaneProcessorTestAccess
{
#define QM_PROCESSOR_FIELD(name)                                                         \
    static auto& name (RuvaneProcessor& p) noexcept { return p.name; }                   \
    static const auto& name (const RuvaneProcessor& p) noexcept { return p.name; }

    QM_PROCESSOR_FIELD (bypassParameter)
    QM_PROCESSOR_FIELD (dryBuffer)
    QM_PROCESSOR_FIELD (lastTrimGain)

#undef QM_PROCESSOR_FIELD

    // The value the audio callback reads for the parameter with this ID: null when the edition
    // has no such parameter, or the table none with that ID.
    static std::atomic<float>* valueOf (const RuvaneProcessor& p, const std::string& id) noexcept
    {
        for (const auto& entry : p.inUse)
            if (id == entry.facts->id)
                return entry.value;
        return nullptr;
    }

    static const rvdsp::Parameters& defaultRecord (const RuvaneProcessor& p) noexcept { return p.defaultRecord; }

    static bool isEditorLocked (const RuvaneProcessor& p) { return p.isEditorLocked(); }
    static void setEditorLocked (RuvaneProcessor& p, bool locked) { p.setEditorLocked (locked); }
};

// The short name the tests use.
using ProcessorAccess = RuvaneProcessorTestAccess;
