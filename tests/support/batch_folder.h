// The folder of pictures every batch test starts from, and what the tests look at afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/settings_directory.h"
#include "tests/support/tool_run.h"

// A binary PPM of `width` x `height` whose bytes differ from pixel to pixel and by `seed`.
Bytes PpmPicture(int width, int height, int seed);

// Every file below `folder`, as "relative/path", in name order.
std::vector<std::string> FilesBelow(const std::filesystem::path& folder);

// in/ holds a.ppm, b.PPM, c.pnm, sub/d.ppm, sub/deeper/e.ppm and notes.txt, no picture.
class BatchTest : public ::testing::Test {
 protected:
  void SetUp() override;
  std::string In(const std::string& name) const { return work_.Path() + "in/" + name; }
  std::string Out(const std::string& name = "") const { return work_.Path() + "out/" + name; }

  TemporaryDirectory work_;
};
