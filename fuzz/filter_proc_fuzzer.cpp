// FilterProc with any image size and any settings file, through the host library, holding the
// plug-in to the host contract: exactly the documented sequence of reads, writes and progress
// messages (row indices in range, columns 0 to width - 1, flag -1, 2 * height + 1 reads,
// height writes), the relief of the loaded choice, nothing held afterwards and the settings
// file untouched. Sizes a run can serve are folded to a small picture; the others must be
// refused without a single callback.
// Input: width and height (32-bit little-endian each), the settings file's length (255: no
// file) and its bytes, then the picture's bytes (repeated as needed to fill it).
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "host/settings_directory.h"
#include "plugin/plugin_api.h"
#include "tests/support/run_events.h"

namespace {

constexpr int32_t kMaxWidth = 48;
constexpr int32_t kMaxHeight = 40;
constexpr uint8_t kNoFile = 255;

// Reads the input front to back; past its end every byte is zero.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  int32_t Int32() {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(Byte()) << (8 * i);
    return static_cast<int32_t>(value);
  }
  std::vector<uint8_t> Bytes(size_t count) {
    const size_t taken = std::min(count, size_ - at_);
    std::vector<uint8_t> bytes(data_ + at_, data_ + at_ + taken);
    at_ += taken;
    return bytes;
  }
  std::vector<uint8_t> Rest() { return Bytes(size_ - at_); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// Sizes for which the run obtains its scratch block: 28 * (width + 25) bytes must stay within
// the signed 32-bit range.
bool Servable(int32_t width, int32_t height) {
  return width >= 1 && height >= 1 && 28 * (static_cast<int64_t>(width) + 25) <= INT32_MAX;
}

std::vector<RunEvent> ExpectedEvents(int32_t width, int32_t height) {
  const int32_t last = width - 1;
  std::vector<RunEvent> events = {ReadEvent(0, last)};
  for (int32_t y = 0; y < height; ++y) {
    if (y % 5 == 0) events.push_back(MessageEvent(3, static_cast<intptr_t>(y * 100LL / height)));
    events.push_back(ReadEvent(y, last));
    events.push_back(ReadEvent(y + 1 < height ? y + 1 : height - 1, last));
    events.push_back(WriteEvent(y, last));
  }
  events.push_back(MessageEvent(0, 0));
  return events;
}

void ExpectEvents(const std::vector<RunEvent>& actual, const std::vector<RunEvent>& expected,
                  const std::string& run) {
  for (size_t i = 0; i < std::max(actual.size(), expected.size()); ++i) {
    if (i < actual.size() && i < expected.size() && actual[i] == expected[i]) continue;
    FuzzFailure(run + ": event " + std::to_string(i) + " is " +
                (i < actual.size() ? Describe(actual[i]) : "nothing") + ", expected " +
                (i < expected.size() ? Describe(expected[i]) : "nothing"));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input input(data, size);
  int32_t width = input.Int32();
  int32_t height = input.Int32();
  const uint8_t fileLength = input.Byte();
  const SettingsFile file =
      fileLength == kNoFile ? SettingsFile() : SettingsFile(input.Bytes(fileLength));
  const std::vector<uint8_t> pixels = input.Rest();

  const bool servable = Servable(width, height);
  if (servable) {
    width = 1 + (width - 1) % kMaxWidth;
    height = 1 + (height - 1) % kMaxHeight;
  }
  RgbImage original{width, height, {}};
  if (servable) {
    original.pixels.resize(3 * static_cast<size_t>(width) * static_cast<size_t>(height));
    for (size_t i = 0; i < original.pixels.size(); ++i) {
      original.pixels[i] = pixels.empty() ? static_cast<uint8_t>(i) : pixels[i % pixels.size()];
    }
  }
  const std::string run = std::to_string(width) + "x" + std::to_string(height) +
                          (file ? ", " + std::to_string(file->size()) + "-byte file" : ", no file");

  PlaceSettingsFile(file);
  const FilterSettings loaded = RecordAfterLoad(g_filterSettings, file);
  RgbImage image = original;
  std::vector<RunEvent> events;
  const int32_t result = RunFilter(FilterProc, image, FuzzDirectory(), RecordingInto(&events));

  if (result != (servable ? 1 : 0)) FuzzFailure(run + ": result " + std::to_string(result));
  if (servable) {
    ExpectEvents(events, ExpectedEvents(width, height), run);
    ExpectRelief(original, image, loaded.direction, loaded.gray);
  } else {
    ExpectEvents(events, {}, run);
  }
  if (g_filterSettings.direction != loaded.direction || g_filterSettings.gray != loaded.gray) {
    FuzzFailure(run + ": the run did not keep the loaded direction and grey");
  }
  ExpectNothingHeld();
  if (ReadSettingsFile(FuzzDirectory()) != file) FuzzFailure(run + ": the settings file changed");
  return 0;
}
