#include "plugin/module_instance.h"

// Stays null where no module entry runs (the plug-in's code linked into a test).
HINSTANCE g_moduleInstance = nullptr;
