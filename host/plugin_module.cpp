/*
 * Loads a plug-in module, looks up its exports and ties the module's lifetime to the object that
 * holds them. The function pointers must not be called once that object is destroyed.
 */
#include "host/plugin_module.h"

std::unique_ptr<PluginModule> PluginModule::Open(const std::string& path, std::string* error) {
  if (path.empty()) {
    *error = "cannot tell where the plug-in is (the system does not say where this program is)";
    return nullptr;
  }
  void* handle = LoadModuleHandle(path, error);
  if (handle == nullptr) return nullptr;
  // Owned from here on, so the early return below also unloads the module.
  std::unique_ptr<PluginModule> module(new PluginModule(handle));
  module->filterGetTitle =
      reinterpret_cast<FilterGetTitleFunction>(module->FindExport(1, "FilterGetTitle"));
  module->filterProc = reinterpret_cast<FilterProcFunction>(module->FindExport(2, "FilterProc"));
  module->filterOption =
      reinterpret_cast<FilterOptionFunction>(module->FindExport(3, "FilterOption"));
  if (module->filterProc == nullptr) {
    *error = path + ": not a filter plug-in (it has no FilterProc export)";
    return nullptr;
  }
  return module;
}

PluginModule::~PluginModule() {
  FreeModuleHandle(handle_);
}
