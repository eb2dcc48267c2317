// The Windows calls the plug-in makes. On Windows they are the system's own; elsewhere
// they come from our stand-in layer, so the same plug-in sources build and test natively.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include "platform/stand_in_windows.h"
#endif
