#pragma once

#include "plugin/Edition.h"
#include "plugin/ParameterTable.h"

namespace quillmaren
{

// The parameter table's column for the edition of this deliverable.
inline params::Column currentColumn() noexcept
{
    return currentEdition().isMonitor() ? params::Column::monitor : params::Column::foh;
}

// The parameter's default in this edition; for a parameter the edition lacks, the value that
// stands in for it.
inline float editionDefault (const params::Parameter& parameter) noexcept
{
    return parameter.defaultIn (currentColumn());
}

} // namespace quillmaren
