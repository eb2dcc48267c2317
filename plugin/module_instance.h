// The module's instance handle: stored by the module entry, read by the options dialog to
// find its template among the module's own resources.
#pragma once

#include "platform/windows_api.h"

extern HINSTANCE g_moduleInstance;
