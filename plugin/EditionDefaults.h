#pragma once

#include "plugin/Edition.h"
#include "plugin/ParameterTable.h"

namespace quillmaren
{

// The parameter's default in this deliverable's edition; for a parameter the edition lacks, the
// value that stands in for it.
inline float editionDefault (const params::Parameter& parameter) noexcept
{
    return parameter.defaultIn (currentEdition().engineEdition);
}

} // namespace quillmaren
