// A picture held in memory, and one FilterProc run over it through the host library, for the
// tests, the fuzz harnesses and the benchmark.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/filter_run.h"

// Rows of 3-byte pixels, top row first, no gaps.
struct RgbImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> pixels;
};

// Runs `filterProc` over `image`, whose rows are replaced by the filtered rows (the plug-in
// reads every row for the last time before writing it).
int32_t RunFilter(FilterProcFunction filterProc, RgbImage& image, const std::string& directory,
                  const FilterRunOptions& options = {});
