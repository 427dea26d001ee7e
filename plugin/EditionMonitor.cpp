/*
 * Makes this deliverable the monitor edition by returning its fixed record.
 */
#include "plugin/Edition.h"

const quillmaren::Edition& quillmaren::currentEdition() noexcept { return monitorEdition; }
