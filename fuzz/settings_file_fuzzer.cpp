// A settings file of any length and content: LoadSettings lays exactly the bytes the file
// holds over the record, and a run on a small picture is then the relief of the direction
// and grey loaded.
#include <random>

#include "fuzz/fuzz_support.h"
#include "plugin/plugin_api.h"
#include "tests/support/reference_relief.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const SettingsFile file(std::vector<uint8_t>(data, data + size));
  PlaceSettingsFile(file);
  const FilterSettings expected = RecordAfterLoad(g_filterSettings, file);
  if (LoadSettings(FuzzDirectory().c_str()) != 1) FuzzFailure("LoadSettings did not return 1");
  ExpectRecord(expected);
  ExpectNothingHeld();

  static const RgbImage original = [] {
    std::mt19937 random(6);
    return RandomImage(6, 4, random);
  }();
  RgbImage image = original;
  if (RunFilter(FilterProc, image, FuzzDirectory()) != 1) FuzzFailure("the run did not complete");
  ExpectRelief(original, image, expected.direction, expected.gray);
  ExpectNothingHeld();
  return 0;
}
