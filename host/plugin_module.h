// Loads a plug-in module and finds its exports, as the host application does.
#pragma once

#include <memory>
#include <string>

#include "plugin/plugin_api.h"

class PluginModule {
 public:
  // Loads the module at `path` (UTF-8; a bare file name means one in the current directory,
  // never one searched for); on failure returns nullptr and says why in `error`, naming `path`.
  // FilterProc must be there; the other exports may be missing (null).
  static std::unique_ptr<PluginModule> Open(const std::string& path, std::string* error);
  ~PluginModule();
  PluginModule(const PluginModule&) = delete;
  PluginModule& operator=(const PluginModule&) = delete;

  // The export at `ordinal` on Windows, or the one called `name` elsewhere; null if absent.
  void* FindExport(int ordinal, const char* name) const;

  FilterGetTitleFunction filterGetTitle = nullptr;
  FilterProcFunction filterProc = nullptr;
  FilterOptionFunction filterOption = nullptr;

 private:
  explicit PluginModule(void* handle) : handle_(handle) {}
  void* handle_;
};

// The system's side of any module the tool loads (the plug-in, natively the codec modules):
// the handle of the module at `path`, as PluginModule::Open takes it, or null with why in
// `error`, naming `path`; and its release.
void* LoadModuleHandle(const std::string& path, std::string* error);
void FreeModuleHandle(void* handle);

// The running executable's full path; empty when the system cannot say.
std::string ExecutablePath();
// The directory holding the running executable, in full, ending in a separator; empty when
// the system cannot say.
std::string ExecutableDirectory();
// The module `file` that ships with the tool, beside the running executable; for an installed
// tool, which has none there, the one the install rules put in its lib/ folder. Empty when the
// system cannot say where the executable is.
std::string ShippedModulePath(const std::string& file);
// The plug-in module, as ShippedModulePath finds it.
std::string DefaultPluginPath();
