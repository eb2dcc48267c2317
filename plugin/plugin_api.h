// What crosses the boundary between the host image application and the plug-in, as hosts
// see it in the public header, with the plug-in's own spellings for its definitions.
#pragma once

#include <cstdint>

#include "plugin/include/zy_rlf.h"

// Definitions of the exports and of the test modules' stand-ins for them.
#define ZY_RLF_EXPORT extern "C" ZY_RLF_EXPORTED

// Progress reaches the host window as ZY_RLF_PROGRESS_MESSAGE (WM_USER) with this wParam.
constexpr uintptr_t kProgressRunning = ZY_RLF_PROGRESS_RUNNING;
constexpr uintptr_t kProgressDone = ZY_RLF_PROGRESS_DONE;
