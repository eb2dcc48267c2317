// Test suites that drive the built plug-in module through its exports, loaded once per suite
// as the host loads it.
#pragma once

#include <gtest/gtest.h>

#include "host/plugin_module.h"
#include "host/settings_directory.h"

class LoadedPluginTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;

  static PluginModule* module_;
  // A fresh directory for each test.
  TemporaryDirectory directory_;
};
