#include "platform/windows_api.h"
#include "plugin/module_instance.h"

// Exported at ordinal 10. The handle is all the module keeps; every notification carries it.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD, LPVOID) {
  g_moduleInstance = instance;
  return TRUE;
}
