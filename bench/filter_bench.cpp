// Times the relief as a host runs it, side by side in one run: FilterProc with each row engine,
// OpenCV's filter2D doing the same relief, and the bare row traffic the host contract forces,
// under two hosts: one that takes each row back in place of its source (the host library's),
// and one that reads a source picture and writes a separate target. Prints Mpix/s, the ratio
// to OpenCV, and the share of the bare traffic under the same host. `--quick`: 4000x3000
// only, more repetitions. Other flags go to Google Benchmark.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <string>
#include <vector>

#include "filter/row_engine.h"
#include "host/settings_directory.h"
#include "platform/windows_api.h"
#include "plugin/plugin_api.h"
#include "settings/filter_settings.h"
#include "tests/support/rgb_image.h"

namespace {

struct Size {
  int32_t width;
  int32_t height;
};

enum class Content { Random, Smooth };
const char* ContentName(Content content) {
  return content == Content::Random ? "random" : "smooth";
}

RgbImage MakePicture(Size size, Content content) {
  RgbImage image{size.width, size.height,
                 std::vector<uint8_t>(3 * static_cast<size_t>(size.width) * size.height)};
  std::mt19937 random(1);
  uint8_t* pixel = image.pixels.data();
  for (int32_t y = 0; y < size.height; ++y) {
    for (int32_t x = 0; x < size.width; ++x) {
      for (int c = 0; c < 3; ++c, ++pixel) {
        // Smooth: slow triangle waves, a different slope per channel.
        const int32_t t = (x * (c + 2) + y * (4 - c)) / 8 % 510;
        *pixel = static_cast<uint8_t>(content == Content::Random ? random()
                                      : t < 256                  ? t
                                                                 : 510 - t);
      }
    }
  }
  return image;
}

// One picture size and content with everything its benchmarks share.
struct Picture {
  Size size;
  Content content;
  RgbImage source;
  RgbImage work;
  cv::Mat target;
  cv::Mat gray;
};

// The contract's row traffic and nothing else: the same scratch block, 2 * height + 1 row
// reads, height writes, a row copy per row and the progress messages, without arithmetic.
int32_t BareTrafficProc(void* window, const ImageSize* size, RowCallback* writeCell,
                        RowCallback* readCell, const char*) {
  const int32_t width = size->width;
  const int32_t height = size->height;
  const size_t slot = 4 * (static_cast<size_t>(width) + 25);
  const HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 7 * slot);
  auto* scratch = static_cast<uint8_t*>(GlobalLock(memory));
  uint8_t* previous = scratch;
  uint8_t* current = scratch + slot;
  uint8_t* next = scratch + 2 * slot;
  uint8_t* output = scratch + 6 * slot;
  (*readCell)(0, 0, width - 1, previous, -1);
  for (int32_t y = 0; y < height; ++y) {
    if (y % 5 == 0) SendMessageA(static_cast<HWND>(window), WM_USER, 3, y * 100LL / height);
    (*readCell)(y, 0, width - 1, current, -1);
    (*readCell)(std::min(y + 1, height - 1), 0, width - 1, next, -1);
    std::memcpy(previous, current, 3 * static_cast<size_t>(width));
    (*writeCell)(y, 0, width - 1, output, -1);
  }
  GlobalUnlock(memory);
  GlobalFree(memory);
  SendMessageA(static_cast<HWND>(window), WM_USER, 0, 0);
  return 1;
}

// The host with separate pictures: rows read from one and written to the other.
struct SeparateRun {
  const RgbImage* source;
  RgbImage* target;
};
SeparateRun g_separate;

uint8_t* SeparateRow(const RgbImage& image, int32_t row) {
  return const_cast<uint8_t*>(image.pixels.data()) + 3 * static_cast<size_t>(image.width) * row;
}
int32_t ReadSeparate(int32_t row, int32_t, int32_t, uint8_t* buffer, int32_t) {
  std::memcpy(buffer, SeparateRow(*g_separate.source, row), 3 * g_separate.source->width);
  return 1;
}
int32_t WriteSeparate(int32_t row, int32_t, int32_t, uint8_t* buffer, int32_t) {
  std::memcpy(SeparateRow(*g_separate.target, row), buffer, 3 * g_separate.target->width);
  return 1;
}

void RunSeparate(FilterProcFunction filterProc, const RgbImage& source, RgbImage& target,
                 const std::string& directory) {
  static const MessageWindow window([](uint32_t, uintptr_t, intptr_t) {});
  g_separate = {&source, &target};
  RowCallback readCell = ReadSeparate;
  RowCallback writeCell = WriteSeparate;
  const ImageSize size{source.width, source.height};
  filterProc(window.Handle(), &size, &writeCell, &readCell, directory.c_str());
}

enum class Host { InPlace, Separate };
const char* HostName(Host host) {
  return host == Host::InPlace ? "inplace" : "separate";
}

// One run of `filterProc` on the picture under `host`.
void RunHost(Host host, FilterProcFunction filterProc, Picture& picture,
             const std::string& directory) {
  if (host == Host::InPlace) {
    RunFilter(filterProc, picture.work, directory);
  } else {
    RunSeparate(filterProc, picture.source, picture.work, directory);
  }
}

// OpenCV's nearest equivalent: filter2D with the run's kernel, its offset as delta and
// replicated borders, then for grey the truncated mean of the three channels, which is
// round((sum - 1) / 3), spread back to three channels.
void OpenCvRelief(const cv::Mat& source, cv::Mat& target, cv::Mat& gray, const cv::Mat& kernel,
                  double delta, bool grey) {
  cv::filter2D(source, target, -1, kernel, cv::Point(-1, -1), delta, cv::BORDER_REPLICATE);
  if (!grey) return;
  const float third = 1.0f / 3;
  cv::transform(target, gray, cv::Matx14f(third, third, third, -third));
  cv::cvtColor(gray, target, cv::COLOR_GRAY2BGR);
}

struct Setup {
  TemporaryDirectory directory;
  cv::Mat kernel;  // as it lies on the picture
  double delta = 0;
};

std::string PictureName(const Picture& picture) {
  return std::to_string(picture.size.width) + "x" + std::to_string(picture.size.height) + "/" +
         ContentName(picture.content);
}

struct Case {
  Picture* picture;
  int32_t direction;
  bool grey;
  Setup* setup;
  std::string Name() const {
    return PictureName(*picture) + "/dir" + std::to_string(direction) + "/grey" +
           std::to_string(grey ? 1 : 0);
  }
};

std::string BareName(const Picture& picture, Host host) {
  return PictureName(picture) + "/" + HostName(host) + "/bare";
}
std::string EngineName(const Case& c, Host host, RowEngine engine) {
  return c.Name() + "/" + HostName(host) + "/" + RowEngineName(engine);
}

using Choice = std::pair<int32_t, bool>;  // direction and grey

std::string RowStepName(int32_t width, Choice choice, RowEngine engine) {
  return "row" + std::to_string(width) + "/dir" + std::to_string(choice.first) + "/grey" +
         std::to_string(choice.second ? 1 : 0) + "/" + RowEngineName(engine);
}

// Settings for a direction and grey; the kernel and offset as the plug-in presets them.
std::unique_ptr<Setup> MakeSetup(int32_t direction, bool grey) {
  auto setup = std::make_unique<Setup>();
  WriteSettingsFile(setup->directory.Path(), SettingsBytes(direction, grey ? 1 : 0));
  RgbImage probe{1, 1, {0, 0, 0}};
  RunFilter(FilterProc, probe, setup->directory.Path());
  setup->kernel = cv::Mat(3, 3, CV_32F);
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      setup->kernel.at<float>(row, col) =
          static_cast<float>(g_filterSettings.kernel[3 * col + row]);
    }
  }
  setup->delta = g_filterSettings.offset;
  return setup;
}

cv::Mat AsMat(RgbImage& image) {
  return cv::Mat(image.height, image.width, CV_8UC3, image.pixels.data());
}

// Every run starts from the same picture, restored outside the timed part.
template <typename Run>
void Time(benchmark::State& state, Picture& picture, Run run) {
  for (auto _ : state) {
    state.PauseTiming();
    picture.work.pixels = picture.source.pixels;
    state.ResumeTiming();
    run();
  }
  state.SetItemsProcessed(state.iterations() * picture.size.width * picture.size.height);
}

const std::vector<RowEngine>& Engines() {
  static const std::vector<RowEngine> engines = [] {
    std::vector<RowEngine> list;
    for (RowEngine engine :
         {RowEngine::Plain, RowEngine::Sse2, RowEngine::Ssse3, RowEngine::Avx2}) {
      if (SetRowEngine(engine)) list.push_back(engine);
    }
    SetRowEngine(RowEngine::Best);
    return list;
  }();
  return engines;
}

// OpenCV's result, then every engine's, which must equal it byte for byte.
bool CheckIdentical(const Case& c) {
  Picture& picture = *c.picture;
  cv::Mat source = AsMat(picture.source);
  OpenCvRelief(source, picture.target, picture.gray, c.setup->kernel, c.setup->delta, c.grey);
  for (Host host : {Host::InPlace, Host::Separate}) {
    for (RowEngine engine : Engines()) {
      SetRowEngine(engine);
      picture.work.pixels = picture.source.pixels;
      RunHost(host, FilterProc, picture, c.setup->directory.Path());
      const uint8_t* expected = picture.target.ptr<uint8_t>();
      const auto mismatch =
          std::mismatch(picture.work.pixels.begin(), picture.work.pixels.end(), expected);
      if (mismatch.first != picture.work.pixels.end()) {
        const size_t at = static_cast<size_t>(mismatch.first - picture.work.pixels.begin());
        std::fprintf(stderr,
                     "%s, %s host: %s differs from OpenCV at byte %zu (pixel %zu): %d, OpenCV %d\n",
                     c.Name().c_str(), HostName(host), RowEngineName(engine), at, at / 3,
                     *mismatch.first, *mismatch.second);
        return false;
      }
    }
  }
  SetRowEngine(RowEngine::Best);
  return true;
}

// Keeps each run's time per iteration, to print the comparison at the end.
class ComparingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0) {
        seconds_[run.run_name.function_name].push_back(run.real_accumulated_time / run.iterations);
      }
    }
  }
  // Median seconds per run, or 0 when the benchmark did not run.
  double Median(const std::string& name) const {
    const auto found = seconds_.find(name);
    if (found == seconds_.end()) return 0;
    std::vector<double> times = found->second;
    std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
    return times[times.size() / 2];
  }

 private:
  std::map<std::string, std::vector<double>> seconds_;
};

void PrintComparison(const std::vector<Case>& cases, const ComparingReporter& reporter) {
  std::printf(
      "\nMedian Mpix/s, single-threaded; xOpenCV = ratio to OpenCV filter2D (plus its grey\n"
      "pass when grey is on); of bare = share of the bare row traffic's Mpix/s, same host.\n");
  std::printf("%-32s %-8s %6s %6s  %-6s %7s %8s %8s\n", "case", "host", "bare", "OpenCV", "engine",
              "Mpix/s", "xOpenCV", "of bare");
  for (const Case& c : cases) {
    const double pixels = 1e-6 * c.picture->size.width * c.picture->size.height;
    const double openCv = reporter.Median(c.Name() + "/opencv");
    if (openCv == 0) continue;
    bool first = true;
    for (Host host : {Host::InPlace, Host::Separate}) {
      const double bare = reporter.Median(BareName(*c.picture, host));
      if (bare == 0) continue;
      bool firstOfHost = true;
      for (RowEngine engine : Engines()) {
        const double seconds = reporter.Median(EngineName(c, host, engine));
        if (seconds == 0) continue;
        std::printf("%-32s %-8s %6s %6s  %-6s %7.0f %7.2fx %7.0f%%\n",
                    first ? c.Name().c_str() : "", firstOfHost ? HostName(host) : "",
                    firstOfHost ? std::to_string(static_cast<int>(pixels / bare)).c_str() : "",
                    first ? std::to_string(static_cast<int>(pixels / openCv)).c_str() : "",
                    RowEngineName(engine), pixels / seconds, openCv / seconds,
                    100 * bare / seconds);
        first = false;
        firstOfHost = false;
      }
    }
  }
}

// The row steps side by side: median ns per row, and each engine's speed as a multiple of SSE2's.
void PrintRowSteps(const std::vector<Size>& sizes, const std::vector<Choice>& choices,
                   const ComparingReporter& reporter) {
  std::printf("\nRow step alone, median ns per row (xSse2 = speed against the SSE2 engine):\n");
  std::printf("%-20s", "row");
  for (RowEngine engine : Engines()) {
    if (engine != RowEngine::Plain) std::printf(" %7s %6s", RowEngineName(engine), "xSse2");
  }
  std::printf("\n");
  for (Size size : sizes) {
    for (Choice choice : choices) {
      const double sse2 = reporter.Median(RowStepName(size.width, choice, RowEngine::Sse2));
      if (sse2 == 0) continue;
      const std::string name = RowStepName(size.width, choice, RowEngine::Sse2);
      std::printf("%-20s", name.substr(0, name.rfind('/')).c_str());
      for (RowEngine engine : Engines()) {
        if (engine == RowEngine::Plain) continue;
        const double seconds = reporter.Median(RowStepName(size.width, choice, engine));
        if (seconds == 0) {
          std::printf(" %7s %6s", "-", "-");
        } else {
          std::printf(" %7.0f %5.2fx", 1e9 * seconds, sse2 / seconds);
        }
      }
      std::printf("\n");
    }
  }
}

// Times `run` on `picture`; the plain engine, there for scale only, runs once per repetition.
template <typename Run>
void Register(const std::string& name, Picture* picture, bool once, int repetitions, Run run) {
  auto* benchmark = benchmark::RegisterBenchmark(
      name.c_str(), [picture, run](benchmark::State& state) { Time(state, *picture, run); });
  benchmark->Unit(benchmark::kMillisecond)->UseRealTime();
  if (once) {
    benchmark->Iterations(1)->Repetitions(1);
  } else {
    benchmark->MinTime(0.2)->Repetitions(repetitions);
  }
}

// The row step alone, on one row of each picture's width in cache with the run's record: what an
// engine costs without the host's traffic. Reported by Google Benchmark as time per row.
void RegisterRowSteps(int32_t width, const std::map<Choice, std::unique_ptr<Setup>>& setups) {
  for (const auto& [choice, setup] : setups) {
    for (RowEngine engine : Engines()) {
      if (engine == RowEngine::Plain) continue;
      const std::string name = RowStepName(width, choice, engine);
      const Setup* rowSetup = setup.get();
      const bool grey = choice.second;
      benchmark::RegisterBenchmark(name.c_str(), [width, rowSetup, grey,
                                                  engine](benchmark::State& state) {
        // The record as the run presets it, loaded from the case's settings file.
        RgbImage probe{1, 1, {0, 0, 0}};
        RunFilter(FilterProc, probe, rowSetup->directory.Path());
        SetRowEngine(engine);
        const RowFilter filter = PrepareRowFilter(g_filterSettings, grey);
        const size_t slot = 4 * (static_cast<size_t>(width) + 25);
        std::vector<uint8_t> scratch(7 * slot);
        std::mt19937 random(1);
        for (uint8_t& byte : scratch) byte = static_cast<uint8_t>(random());
        uint8_t* slots[7];
        for (int i = 0; i < 7; ++i) slots[i] = scratch.data() + i * slot;
        for (auto _ : state) {
          FilterRow(filter, slots[6], slots[0], slots[1], slots[2], slots[3], slots[4], slots[5],
                    width, ReadsPreviousRow(filter));
          benchmark::DoNotOptimize(slots[6][0]);
          benchmark::ClobberMemory();
        }
        SetRowEngine(RowEngine::Best);
      })->Unit(benchmark::kNanosecond);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  const auto quickFlag = std::find_if(
      args.begin(), args.end(), [](const char* arg) { return std::strcmp(arg, "--quick") == 0; });
  const bool quick = quickFlag != args.end();
  if (quick) args.erase(quickFlag);
  // Repetitions in random order, so that what the machine does meanwhile falls on all alike.
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 2;
  cv::setNumThreads(1);

  const std::vector<Size> sizes = quick
                                      ? std::vector<Size>{{4000, 3000}}
                                      : std::vector<Size>{{1920, 1080}, {4000, 3000}, {8000, 6000}};
  // The machine may be shared: enough repetitions that a busy spell moves no median.
  const int repetitions = quick ? 9 : 7;
  std::map<Choice, std::unique_ptr<Setup>> setups;
  for (int32_t direction : {0, 1}) {
    for (bool grey : {false, true}) setups[{direction, grey}] = MakeSetup(direction, grey);
  }
  std::vector<std::unique_ptr<Picture>> pictures;
  std::vector<Case> cases;
  for (Size size : sizes) {
    for (Content content : {Content::Random, Content::Smooth}) {
      pictures.push_back(std::make_unique<Picture>());
      Picture* picture = pictures.back().get();
      picture->size = size;
      picture->content = content;
      picture->source = MakePicture(size, content);
      picture->work = picture->source;
      // The bare traffic depends on the size alone: one figure per picture and host, from all
      // its runs.
      const std::string anyDirectory = setups.begin()->second->directory.Path();
      for (Host host : {Host::InPlace, Host::Separate}) {
        Register(BareName(*picture, host), picture, false, repetitions,
                 [host, picture, anyDirectory] {
                   RunHost(host, BareTrafficProc, *picture, anyDirectory);
                 });
      }
      for (const auto& [choice, setup] : setups) {
        const Case c{picture, choice.first, choice.second, setup.get()};
        if (!CheckIdentical(c)) return 1;
        const Setup* caseSetup = c.setup;
        const bool grey = c.grey;
        Register(c.Name() + "/opencv", picture, false, repetitions, [picture, caseSetup, grey] {
          OpenCvRelief(AsMat(picture->work), picture->target, picture->gray, caseSetup->kernel,
                       caseSetup->delta, grey);
        });
        const std::string directory = c.setup->directory.Path();
        for (Host host : {Host::InPlace, Host::Separate}) {
          for (RowEngine engine : Engines()) {
            // The plain engine, there for scale only, runs under one host.
            if (engine == RowEngine::Plain && host != Host::InPlace) continue;
            Register(EngineName(c, host, engine), picture, engine == RowEngine::Plain, repetitions,
                     [host, picture, directory, engine] {
                       SetRowEngine(engine);
                       RunHost(host, FilterProc, *picture, directory);
                     });
          }
        }
        cases.push_back(c);
      }
    }
  }

  for (Size size : sizes) RegisterRowSteps(size.width, setups);

  ComparingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintComparison(cases, reporter);
  std::vector<Choice> choices;
  for (const auto& entry : setups) choices.push_back(entry.first);
  PrintRowSteps(sizes, choices, reporter);
  SetRowEngine(RowEngine::Best);
  benchmark::Shutdown();
  return 0;
}
