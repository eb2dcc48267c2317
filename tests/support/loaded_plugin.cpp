/*
 * Opens the plug-in module once per suite into a shared static pointer, which the suite's teardown
 * deletes and each test's SetUp checks first.
 */
#include "tests/support/loaded_plugin.h"

PluginModule* LoadedPluginTest::module_ = nullptr;

void LoadedPluginTest::SetUpTestSuite() {
  std::string error;
  module_ = PluginModule::Open(DefaultPluginPath(), &error).release();
  ASSERT_NE(module_, nullptr) << error;
}

void LoadedPluginTest::TearDownTestSuite() {
  delete module_;
  module_ = nullptr;
}

void LoadedPluginTest::SetUp() {
  ASSERT_NE(module_, nullptr);
  ASSERT_TRUE(directory_.Valid());
}
