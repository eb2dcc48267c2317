#include "relief/relief_command.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <system_error>
#include <utility>

#include "host/plugin_module.h"
#include "host/settings_directory.h"
#include "host/utf8_path.h"
#include "relief/batch/batch_plan.h"
#include "relief/batch/batch_run.h"
#include "relief/batch/batch_worker.h"
#include "relief/codecs/format_table.h"
#include "relief/command_line.h"
#include "relief/picture/filter_picture.h"
#include "relief/progress_bar.h"
#include "relief/system_calls.h"

namespace fs = std::filesystem;

namespace {

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kWrongUsage = 2;
// How a batch starts its workers: the tool itself, with --batch-worker in front.
constexpr char kWorkerOption[] = "batch-worker";

// The help text's width, in columns.
constexpr size_t kHelpWidth = 80;

// "a, b and c" with `last` " and ".
std::string Listed(const std::vector<std::string>& items, const char* last) {
  std::string list;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) list += i + 1 == items.size() ? last : ", ";
    list += items[i];
  }
  return list;
}

// What `take` says of each format `keep` chooses, in the table's order.
template <typename Keep, typename Take>
std::vector<std::string> OfFormats(Keep keep, Take take) {
  std::vector<std::string> items;
  for (const FormatRow& row : FormatTable()) {
    if (keep(row)) items.push_back(take(row));
  }
  return items;
}

bool Written(const FormatRow& row) {
  return !row.writes.empty();
}

// The values "--format" lists: each written format's first extension, without its dot.
std::string FormatValues() {
  return Listed(OfFormats(Written, [](const FormatRow& row) { return row.writes[0].substr(1); }),
                " or ");
}

// `first` followed by `text` broken at its spaces into lines of at most kHelpWidth columns,
// the lines after the first indented as wide as `first`.
std::string Wrapped(const std::string& first, const std::string& text) {
  std::string wrapped;
  std::string line = first;
  bool lineHasWords = false;
  std::istringstream words(text);
  for (std::string word; words >> word;) {
    if (lineHasWords && line.size() + 1 + word.size() > kHelpWidth) {
      wrapped += line + "\n";
      line = std::string(first.size(), ' ');
      lineHasWords = false;
    }
    if (lineHasWords) line += ' ';
    line += word;
    lineHasWords = true;
  }
  return wrapped + line + "\n";
}

std::string FormatsParagraph() {
  const auto name = [](const FormatRow& row) { return std::string(row.name); };
  const auto all = [](const FormatRow&) { return true; };
  const std::string read = Listed(OfFormats(all, name), " and ");
  const std::string system = Listed(
      OfFormats([](const FormatRow& row) { return row.codedBy != CodedBy::Us; }, name), " and ");
  const std::string written = Listed(
      OfFormats(Written, [](const FormatRow& row) { return Listed(row.writes, " or "); }), ", ");
  const std::string noAlpha = Listed(
      OfFormats([](const FormatRow& row) { return Written(row) && row.alpha == Alpha::Dropped; },
                name),
      " and ");
  return Wrapped(
      "", "Reads " + read +
              " (of an animated GIF or WebP, its first frame; PNM plain or raw), whatever "
              "INPUT's name; on "
              "Windows " +
              system +
              " come through the system's imaging component, as far as "
              "it has their codecs. Writes by OUTPUT's extension: " +
              written +
              " (PNM as binary P6). Alpha is kept unchanged where the format stores it and "
              "dropped in " +
              noAlpha +
              "; grey pictures come out as RGB. What the picture carries goes with it where "
              "OUTPUT's format stores it: the ICC profile, EXIF (camera, dates, GPS) and XMP "
              "into JPEG, PNG, TIFF and WebP, a comment into JPEG and PNG, and the "
              "resolution into JPEG, PNG, TIFF and BMP. A picture stored with an EXIF "
              "orientation is turned upright first, so the light falls from the corner "
              "chosen on the picture as it is seen; OUTPUT's EXIF and XMP then say upright, "
              "give its true size, and keep no thumbnail. On Windows the profile and the "
              "resolution are carried, as far as the system's imaging component stores them, "
              "and EXIF, XMP and comments are not.");
}

std::string HelpText() {
  return "Usage: relief [options] INPUT OUTPUT\n"
         "       relief [options] --output-dir DIR INPUT...\n"
         "       relief [options] --suffix TEXT INPUT...\n"
         "       relief --options --settings-dir DIR\n"
         "Applies the \"Relief\" filter plug-in to the picture INPUT and writes the result to\n"
         "OUTPUT, driving the plug-in through its exports as an image application does. INPUT -\n"
         "reads the picture from standard input; OUTPUT - writes it to standard output, in\n"
         "the --format that then must be given.\n"
         "\n" +
         FormatsParagraph() +
         "\n"
         "Options:\n"
         "  --direction ul-lr|lr-ul  the relief's direction: ul-lr is \"UpperLeft->LowerRight\",\n"
         "                           lr-ul is \"LowerRight->UpperLeft\"\n"
         "  --gray, --grey           reduce the relief to grey\n"
         "  --color, --colour        keep the relief's colours (of these and the two above,\n"
         "                           the last one given counts)\n"
         "  --settings-dir DIR       start from the choice stored in DIR's zy_rlf.dat; the two\n"
         "                           options above override it for this run. DIR is only read.\n"
         "                           Without it, the plug-in's defaults (lr-ul, grey) apply,\n"
         "                           overridden by the options above.\n"
         "  --plugin PATH            the plug-in module to load\n"
         "                           (default: " +
         DefaultPluginPath() +
         ")\n"
         "  --quality N              JPEG and WebP quality, 1 to 100 (default " +
         std::to_string(WriteOptions().quality) +
         ")\n"
         "  --no-auto-orient         filter the rows in the order stored, ignoring the EXIF\n"
         "                           orientation (OUTPUT's EXIF keeps it)\n"
         "  --strip                  leave out EXIF, XMP and comments; the ICC profile, which\n"
         "                           defines the colours, and the resolution stay\n"
         "  --force                  replace OUTPUT if it exists\n"
         "  --skip-existing          leave an existing OUTPUT as it is and count it as skipped\n"
         "                           (without this or --force, an existing OUTPUT fails)\n"
         "  --dry-run                print \"INPUT -> OUTPUT\" for each picture, and the skips\n"
         "                           and failures it would meet; write nothing, load no plug-in\n"
         "  -o, --output-dir DIR     filter every INPUT (pictures, or folders of them) into DIR\n"
         "                           under its own name; DIR is made if it is missing. Each\n"
         "                           failure is one line and the others go on; a summary ends\n"
         "                           the run (unless -q and nothing failed)\n"
         "  --suffix TEXT            a batch whose outputs are named after their inputs' base\n"
         "                           names plus TEXT (IMG_1.jpg -> IMG_1_relief.jpg with\n"
         "                           _relief), beside each input, or inside DIR with -o\n"
         "  --files-from FILE        with -o or --suffix: more INPUTs, one a line, read from\n"
         "                           FILE (- for standard input)\n"
         "  -0, --null               the names in --files-from's FILE end in zero bytes, as\n"
         "                           find -print0 writes them\n" +
         Wrapped("  --format TYPE            ", "with -o or --suffix: write every picture as " +
                                                    FormatValues() +
                                                    " (default: its input's type, or png); with "
                                                    "- as OUTPUT, the type written to standard "
                                                    "output") +
         "  -r, --recursive          in a batch: take the subfolders of a folder too, mirrored\n"
         "                           under DIR (files that are no pictures, links to folders\n"
         "                           and DIR itself are skipped)\n"
         "  -j, --jobs N             in a batch: filter up to N pictures at once, each in a\n"
         "                           process of its own (default: " +
         std::to_string(DefaultBatchJobs()) +
         " here)\n"
         "  --threads N              compress JPEG, PNG and TIFF, and decode TIFF strips, on up "
         "to\n"
         "                           N threads (default: the machine's " +
         std::to_string(DefaultEncoderThreads(1)) +
         " cores, shared among a\n"
         "                           batch's jobs); with 1, JPEG has no restart markers and PNG\n"
         "                           is deflated in one go. On Windows the system's encoders\n"
         "                           use their own threads\n"
         "  -q, --quiet              no progress bar (one is drawn only when stderr is a\n"
         "                           terminal; in a batch it tells the pictures done of all,\n"
         "                           the one begun last and, once it can, the time left)\n"
         "  -v, --verbose            name each file a batch skips and why, and what read each\n"
         "                           picture\n"
         "  --options                with --settings-dir DIR alone: edit DIR's stored choice in\n"
         "                           the plug-in's own dialog (Windows only)\n"
         "  -h, --help               show this text and stop\n"
         "  -V, --version            show the version and stop\n"
         "Short options bundle (-rq, -qo DIR, -j4); a long option's value follows it after a\n"
         "space or '=' (--jobs 4, --jobs=4); -- ends the options. An unknown option is named\n"
         "with the nearest known one.\n"
         "\n"
         "Limits: the formats' own (JPEG 65535, WebP 16383, TGA 65535 pixels a side), and\n"
         "at most " +
         std::to_string(kMaxPictureSide) +
         " pixels a side in any format; the plug-in itself takes\n"
         "rows up to " +
         std::to_string(kMaxPluginWidth) +
         " pixels wide.\n"
         "Memory: the picture streams through, decoded ahead of the plug-in and encoded behind\n"
         "it, so a few rows are held whatever the height. The whole picture is held for an\n"
         "interlaced PNG, a progressive JPEG, a WebP, and an orientation of 3 to 8 (all but\n"
         "upright and mirrored; none with --no-auto-orient), the last in a temporary file\n"
         "beyond 100 MB.\n"
         "\n"
         "OUTPUT is written beside itself, nameless where the file system allows (else as\n"
         ".relief-XXXXXX.tmp, which Windows deletes should the run be killed), and moved into\n"
         "place only when complete; an interrupted run leaves nothing behind; INPUT is never\n"
         "changed.\n"
         "Exit status: 0 done (outputs skipped included); 1 bad input or a failed run, with one\n"
         "line on stderr naming the file and the cause (a closed standard output too), and\n"
         "OUTPUT untouched; 2 wrong usage.\n";
}

struct ReliefArguments {
  bool help = false;
  bool version = false;
  bool options = false;
  bool force = false;
  bool skipExisting = false;
  bool quiet = false;
  // Name each file a batch skips and why, and the codec that read each picture.
  bool verbose = false;
  bool autoOrient = true;
  bool strip = false;
  WriteOptions write;
  SettingsChoice choice;
  std::optional<std::string> settingsDirectory;
  std::optional<std::string> plugin;
  std::vector<std::string> files;
  // A batch: every INPUT into this folder.
  std::optional<std::string> outputDirectory;
  // A batch whose outputs are named after their inputs with this text added.
  std::optional<std::string> suffix;
  // More INPUTs, listed in this file ("-": standard input), zero-separated with `nullList`.
  std::optional<std::string> filesFrom;
  bool nullList = false;
  // Say what would be done, and do nothing.
  bool dryRun = false;
  std::optional<ImageFormat> format;
  bool recursive = false;
  std::optional<int> jobs;
  std::optional<int> threads;
  // A worker of a batch, filtering with this prepared settings directory.
  std::optional<std::string> workerSettings;
};

// A number from `low` to `high`, or nothing.
std::optional<int> NumberIn(const std::string& text, int low, int high) {
  if (text.empty() || text.size() > 9 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  const int number = std::stoi(text);
  if (number < low || number > high) return std::nullopt;
  return number;
}

// The options `relief` takes, a row each, filling `parsed`. Messages name an option by its
// first long name. A new option is a row here and its lines in the help text, relief.1 and
// packaging/relief.bash, which relief_tests holds to this table.
std::vector<CommandOption> ReliefOptions(ReliefArguments* parsed) {
  auto set = [](bool* flag, bool value) {
    return [flag, value](const std::string&, std::string*) {
      *flag = value;
      return true;
    };
  };
  auto keep = [](std::optional<std::string>* field) {
    return [field](const std::string& value, std::string*) {
      *field = value;
      return true;
    };
  };
  auto count = [](std::optional<int>* field, const std::string& option) {
    return [field, option](const std::string& value, std::string* error) {
      *field = NumberIn(value, 1, 256);
      if (!*field) *error = option + " takes a number from 1 to 256, not '" + value + "'";
      return field->has_value();
    };
  };
  auto gray = [parsed](int32_t value) {
    return [parsed, value](const std::string&, std::string*) {
      parsed->choice.gray = value;
      return true;
    };
  };
  return {
      {{"direction"},
       0,
       "a value: ul-lr or lr-ul",
       [parsed](const std::string& value, std::string* error) {
         if (value != "ul-lr" && value != "lr-ul") {
           *error = "--direction takes ul-lr or lr-ul, not '" + value + "'";
           return false;
         }
         parsed->choice.direction = value == "ul-lr" ? 0 : 1;
         return true;
       }},
      {{"gray", "grey"}, 0, "", gray(1)},
      {{"color", "colour"}, 0, "", gray(0)},
      {{"settings-dir"}, 0, "a directory", keep(&parsed->settingsDirectory)},
      {{"plugin"}, 0, "a module path", keep(&parsed->plugin)},
      {{"quality"},
       0,
       "a number from 1 to 100",
       [parsed](const std::string& value, std::string* error) {
         const std::optional<int> quality = NumberIn(value, 1, 100);
         if (!quality) {
           *error = "--quality takes a number from 1 to 100, not '" + value + "'";
           return false;
         }
         parsed->write.quality = *quality;
         return true;
       }},
      {{"no-auto-orient"}, 0, "", set(&parsed->autoOrient, false)},
      {{"strip"}, 0, "", set(&parsed->strip, true)},
      {{"force"}, 0, "", set(&parsed->force, true)},
      {{"skip-existing"}, 0, "", set(&parsed->skipExisting, true)},
      {{"dry-run"}, 0, "", set(&parsed->dryRun, true)},
      {{"output-dir"}, 'o', "a folder", keep(&parsed->outputDirectory)},
      {{"suffix"},
       0,
       "a text to add to each name",
       [parsed](const std::string& value, std::string* error) {
         if (value.find_first_of("/\\") != std::string::npos) {
           *error = "--suffix takes a text for the name, not a path: '" + value + "'";
           return false;
         }
         parsed->suffix = value;
         return true;
       }},
      {{"files-from"},
       0,
       "a file listing the INPUTs (- for standard input)",
       keep(&parsed->filesFrom)},
      {{"null"}, '0', "", set(&parsed->nullList, true)},
      {{"format"},
       0,
       "a type: " + FormatValues(),
       [parsed](const std::string& value, std::string* error) {
         parsed->format = OutputFormatFor("." + value);
         if (!parsed->format) {
           *error = "--format takes " + FormatValues() + ", not '" + value + "'";
           return false;
         }
         return true;
       }},
      {{"recursive"}, 'r', "", set(&parsed->recursive, true)},
      {{"jobs"}, 'j', "a number of pictures at once", count(&parsed->jobs, "--jobs")},
      {{"threads"}, 0, "a number of threads", count(&parsed->threads, "--threads")},
      {{"quiet"}, 'q', "", set(&parsed->quiet, true)},
      {{"verbose"}, 'v', "", set(&parsed->verbose, true)},
      {{"options"}, 0, "", set(&parsed->options, true)},
      {{"help"}, 'h', "", set(&parsed->help, true)},
      {{"version"}, 'V', "", set(&parsed->version, true)},
      {{kWorkerOption}, 0, "a settings directory", keep(&parsed->workerSettings), true},
  };
}

// Fills `parsed`; false with the reason in `error` for wrong usage.
bool ParseArguments(const std::vector<std::string>& arguments, ReliefArguments* parsed,
                    std::string* error) {
  if (!ParseCommandLine(arguments, ReliefOptions(parsed), &parsed->files, error)) return false;
  if (parsed->help || parsed->version) return true;
  if (parsed->options) {
    if (!parsed->settingsDirectory) {
      *error = "--options needs --settings-dir DIR: the directory whose choice it edits";
    } else if (!parsed->files.empty() || !parsed->choice.Empty() || parsed->force) {
      *error = "--options takes only --settings-dir DIR and --plugin PATH";
    }
    return error->empty();
  }
  if (parsed->workerSettings) return true;
  if (parsed->force && parsed->skipExisting) {
    *error = "--force replaces existing outputs and --skip-existing keeps them: give one";
    return false;
  }
  if (parsed->nullList && !parsed->filesFrom) {
    *error = "-0 (--null) goes with --files-from FILE";
    return false;
  }
  if (parsed->suffix && parsed->suffix->empty() && !parsed->outputDirectory) {
    *error = "--suffix '' without --output-dir DIR would name each output as its input";
    return false;
  }
  if (parsed->outputDirectory || parsed->suffix) {
    if (parsed->files.empty() && !parsed->filesFrom) {
      *error = "missing INPUT: the pictures or folders to filter";
    }
    return error->empty();
  }
  if (parsed->filesFrom) {
    *error =
        "--files-from goes with --output-dir DIR or --suffix TEXT, which say where "
        "the outputs go";
    return false;
  }
  const bool toStream = parsed->files.size() == 2 && parsed->files[1] == kStandardStream;
  if ((parsed->format && !toStream) || parsed->recursive || parsed->jobs) {
    *error =
        "--format, --recursive and --jobs go with --output-dir DIR (or --format with - as OUTPUT)";
  } else if (toStream && !parsed->format) {
    *error = "- as OUTPUT (standard output) needs --format TYPE";
  } else if (parsed->files.size() < 2) {
    *error = parsed->files.empty() ? "missing INPUT and OUTPUT" : "missing OUTPUT";
  } else if (parsed->files.size() > 2) {
    *error = "too many files: '" + parsed->files[2] + "' (only INPUT and OUTPUT)";
  }
  return error->empty();
}

// Whether something (a file, a folder, a dangling link) holds the output's name already.
bool OutputExists(const fs::path& output) {
  std::error_code status;
  return fs::symlink_status(output, status).type() != fs::file_type::not_found && !status;
}

class Run {
 public:
  Run(const ReliefArguments& arguments, const ReliefStreams& streams)
      : arguments_(arguments), streams_(streams) {}

  int Filter() {
    PictureJob job = JobOptions();
    const std::string& input = arguments_.files[0];
    const std::string& output = arguments_.files[1];
    job.input = PathOf(input);
    job.output = PathOf(output);
    job.format = arguments_.format;
    job.standardOutput = &streams_.out;
    // A folder on either side: a batch was meant.
    std::error_code status;
    if (!IsStandardStream(job.input) && fs::is_directory(job.input, status)) {
      return Fail(input + ": INPUT is a folder; to filter its pictures use -o DIR");
    }
    if (!IsStandardStream(job.output) &&
        ((!output.empty() && !job.output.has_filename()) || fs::is_directory(job.output, status))) {
      return Fail(output + ": OUTPUT is a folder; to filter into it use -o DIR");
    }
    if (arguments_.dryRun) return SayDryRun(job) == Outcome::Failed ? kFailed : kDone;
    if (IsStandardStream(job.output)) {
      UseBinaryStandardStreams();
      ReportBrokenPipes();
    }
    std::string error;
    if (arguments_.skipExisting && !IsStandardStream(job.output) && OutputExists(job.output)) {
      if (!arguments_.quiet) Say(output + ": exists, skipped");
      return kDone;
    }
    // What the files alone can tell is said before any work.
    if (!CheckPictureJob(job, &error)) return Fail(error);
    TemporaryDirectory settings;
    if (!PrepareChoice(settings)) return kFailed;
    const std::unique_ptr<PluginModule> module = OpenPlugin();
    if (!module) return kFailed;
    const PluginRun run{module->filterProc, settings.PluginPath(), PluginPath()};
    bool filtered = false;
    std::string readBy;
    {
      // Gone, and its line ended, before anything else is said.
      ProgressBar bar(streams_.err, streams_.errIsTerminal && !arguments_.quiet,
                      streams_.errColumns);
      const auto show = [&bar](int percent) {
        ProgressState state;
        state.percent = percent;
        bar.Show(state);
      };
      filtered = FilterPicture(job, run, show, &error, &readBy);
    }
    if (arguments_.verbose && !readBy.empty()) Say(input + ": read by " + readBy);
    return filtered ? kDone : Fail(error);
  }

  int Batch() {
    BatchOptions options;
    if (arguments_.outputDirectory) options.outputDirectory = PathOf(*arguments_.outputDirectory);
    options.suffix = arguments_.suffix.value_or("");
    options.format = arguments_.format;
    options.recursive = arguments_.recursive;
    std::vector<std::string> inputs = arguments_.files;
    if (arguments_.filesFrom && !ReadListedInputs(&inputs)) return kFailed;
    BatchPlan plan;
    std::string error;
    if (!PlanBatch(inputs, options, &plan, &error)) {
      Say(error);
      return kWrongUsage;
    }
    if (arguments_.dryRun) return DryRun(plan);
    if (arguments_.skipExisting) {
      std::vector<BatchPicture> taken;
      for (BatchPicture& picture : plan.pictures) {
        if (!OutputExists(picture.output)) {
          taken.push_back(std::move(picture));
          continue;
        }
        plan.skipped.push_back(Utf8Of(picture.input) + ": its output " + Utf8Of(picture.output) +
                               " exists (--skip-existing)");
      }
      plan.pictures = std::move(taken);
    }
    std::error_code status;
    if (arguments_.outputDirectory) fs::create_directories(options.outputDirectory, status);
    if (status) {
      return Fail(*arguments_.outputDirectory + ": cannot create the folder: " + status.message());
    }
    TemporaryDirectory settings;
    if (!PrepareChoice(settings)) return kFailed;
    // Once here, so that a missing or broken plug-in is one error rather than one a picture.
    if (!OpenPlugin()) return kFailed;
    SayPassedOver(plan);

    BatchRunOptions run;
    run.jobs = arguments_.jobs.value_or(DefaultBatchJobs());
    // Each worker compresses on its share of the cores, unless told otherwise.
    const int threads = arguments_.threads.value_or(DefaultEncoderThreads(run.jobs));
    run.showProgress = streams_.errIsTerminal && !arguments_.quiet;
    run.columns = streams_.errColumns;
    run.verbose = arguments_.verbose;
    run.workerArguments = {std::string("--") + kWorkerOption, settings.Path(), "--plugin",
                           PluginPath()};
    if (arguments_.force) run.workerArguments.push_back("--force");
    if (!arguments_.autoOrient) run.workerArguments.push_back("--no-auto-orient");
    if (arguments_.strip) run.workerArguments.push_back("--strip");
    run.workerArguments.insert(run.workerArguments.end(),
                               {"--quality", std::to_string(arguments_.write.quality), "--threads",
                                std::to_string(threads)});
    const BatchTally tally = RunBatch(plan, run, streams_.err);
    const size_t failed = static_cast<size_t>(tally.failed) + plan.refused.size();
    if (!arguments_.quiet || failed > 0) {
      streams_.err << tally.filtered << " filtered, " << failed << " failed, "
                   << plan.skipped.size() << " skipped\n";
    }
    return failed > 0 ? kFailed : kDone;
  }

  // A batch's worker: pictures from standard input, reports on standard output.
  int Work() {
    // Before any picture: one that outlived the batch would be written after it ended.
    EndWithParent();
    const std::unique_ptr<PluginModule> module = OpenPlugin();
    if (!module) return kFailed;
    // Given in UTF-8 like every argument; the plug-in takes its own 8-bit form.
    const std::optional<std::string> settings = PluginSettingsPath(*arguments_.workerSettings);
    if (!settings) return Fail(*arguments_.workerSettings + ": the plug-in cannot use this path");
    const PluginRun run{module->filterProc, *settings, PluginPath()};
    UseBinaryStandardStreams();
    return ServeBatchWorker(JobOptions(), run, stdin, stdout);
  }

  int EditOptions() {
    switch (DialogSupportHere()) {
      case DialogSupport::Shown:
        break;
      case DialogSupport::NeedsWindows:
        return Fail(
            "the options dialog needs Windows; here give the choice with --direction and "
            "--gray or --color, starting from DIR's with --settings-dir DIR");
      case DialogSupport::NoDisplay:
        return Fail(
            "no display to show the options dialog on; DIR is left as it was (give the choice "
            "with --direction and --gray or --color instead)");
    }
    std::error_code status;
    if (!fs::is_directory(PathOf(*arguments_.settingsDirectory), status)) {
      return Fail(*arguments_.settingsDirectory + ": no such directory");
    }
    const std::optional<std::string> directory =
        PluginSettingsPath(AsSettingsDirectory(*arguments_.settingsDirectory));
    if (!directory) {
      return Fail(*arguments_.settingsDirectory + ": the plug-in cannot use this path (at most " +
                  std::to_string(kMaxSettingsDirectory) +
                  " bytes, in the system's 8-bit code page on Windows)");
    }
    const std::unique_ptr<PluginModule> module = OpenPlugin();
    if (!module) return kFailed;
    if (module->filterOption == nullptr) {
      return Fail(PluginPath() + ": has no FilterOption export, so no options dialog");
    }
    module->filterOption(nullptr, directory->c_str());
    return kDone;
  }

 private:
  enum class Outcome { Filtered, Skipped, Failed };

  // A picture of a dry run: "INPUT -> OUTPUT" on standard output, with what stands in its way
  // (an existing output, an input that cannot be opened) where the run itself would say it.
  Outcome SayDryRun(const PictureJob& job) {
    const std::string line = Utf8Of(job.input) + " -> " + Utf8Of(job.output);
    if (arguments_.skipExisting && !IsStandardStream(job.output) && OutputExists(job.output)) {
      streams_.out << line << " (exists, skipped)\n";
      return Outcome::Skipped;
    }
    std::string error;
    if (!CheckPictureJob(job, &error) || !CheckInputOpens(job.input, &error)) {
      Say(error);
      return Outcome::Failed;
    }
    streams_.out << line << "\n";
    return Outcome::Filtered;
  }

  // The inputs a batch refuses, and with -v the files it skips.
  void SayPassedOver(const BatchPlan& plan) {
    for (const std::string& refused : plan.refused) Say(refused);
    if (arguments_.verbose) {
      for (const std::string& skipped : plan.skipped) Say("skipped " + skipped);
    }
  }

  // A batch said without being run: no folder made, no plug-in loaded, nothing written.
  int DryRun(const BatchPlan& plan) {
    SayPassedOver(plan);
    size_t counts[3] = {0, plan.refused.size(), plan.skipped.size()};
    for (const BatchPicture& picture : plan.pictures) {
      PictureJob job = JobOptions();
      job.input = picture.input;
      job.output = picture.output;
      switch (SayDryRun(job)) {
        case Outcome::Filtered:
          ++counts[0];
          break;
        case Outcome::Failed:
          ++counts[1];
          break;
        case Outcome::Skipped:
          ++counts[2];
          break;
      }
    }
    if (!arguments_.quiet || counts[1] > 0) {
      streams_.err << counts[0] << " to filter, " << counts[1] << " would fail, " << counts[2]
                   << " skipped (dry run)\n";
    }
    return counts[1] > 0 ? kFailed : kDone;
  }

  static bool CheckInputOpens(const fs::path& input, std::string* error) {
    if (IsStandardStream(input)) return true;
    std::FILE* file = OpenFileForReading(Utf8Of(input));
    if (!file) {
      *error = Utf8Of(input) + ": cannot open: " + std::strerror(errno);
      return false;
    }
    std::fclose(file);
    return true;
  }

  // Adds the INPUTs that --files-from lists; false once it has said why not.
  bool ReadListedInputs(std::vector<std::string>* inputs) {
    const std::string& list = *arguments_.filesFrom;
    const bool fromStream = list == kStandardStream;
    if (fromStream) UseBinaryStandardStreams();
    std::FILE* file = fromStream ? stdin : OpenFileForReading(list);
    if (!file) {
      Fail(list + ": cannot open: " + std::strerror(errno));
      return false;
    }
    std::string error;
    const bool read = ReadInputList(file, arguments_.nullList, inputs, &error);
    if (!fromStream) std::fclose(file);
    if (!read) Fail(list + ": " + error);
    return read;
  }

  // The run's choice, written where the plug-in will read it; false once it has said why not.
  bool PrepareChoice(const TemporaryDirectory& settings) {
    std::string error;
    if (!settings.Valid()) {
      Fail("cannot create a private settings directory that the plug-in can use");
      return false;
    }
    if (!PrepareSettingsDirectory(settings, arguments_.settingsDirectory, arguments_.choice,
                                  &error)) {
      Fail(error);
      return false;
    }
    return true;
  }
  // What every picture of this run shares.
  PictureJob JobOptions() const {
    PictureJob job;
    job.force = arguments_.force;
    job.write = arguments_.write;
    job.write.threads = arguments_.threads.value_or(DefaultEncoderThreads(1));
    job.limits.threads = job.write.threads;
    job.autoOrient = arguments_.autoOrient;
    job.strip = arguments_.strip;
    return job;
  }
  std::string PluginPath() const {
    return arguments_.plugin ? *arguments_.plugin : DefaultPluginPath();
  }
  std::unique_ptr<PluginModule> OpenPlugin() {
    std::string error;
    std::unique_ptr<PluginModule> module = PluginModule::Open(PluginPath(), &error);
    if (!module) Fail(error);
    return module;
  }
  void Say(const std::string& line) { streams_.err << "relief: " << line << "\n"; }
  int Fail(const std::string& error) {
    Say(error);
    return kFailed;
  }

  const ReliefArguments& arguments_;
  const ReliefStreams& streams_;
};

}  // namespace

std::vector<std::string> ReliefOptionNames() {
  ReliefArguments unused;
  std::vector<std::string> names;
  for (const CommandOption& option : ReliefOptions(&unused)) {
    if (option.hidden) continue;
    for (const std::string& name : option.names) names.push_back("--" + name);
    if (option.letter != 0) names.push_back(std::string("-") + option.letter);
  }
  return names;
}

int RunRelief(const std::vector<std::string>& arguments, const ReliefStreams& streams) {
  ReliefArguments parsed;
  std::string error;
  if (!ParseArguments(arguments, &parsed, &error)) {
    streams.err << "relief: " << error << " (see relief --help)\n";
    return kWrongUsage;
  }
  if (parsed.help) {
    streams.out << HelpText();
    return kDone;
  }
  if (parsed.version) {
    streams.out << "relief " << ZY_RLF_VERSION << "\n";
    return kDone;
  }
  Run run(parsed, streams);
  if (parsed.options) return run.EditOptions();
  if (parsed.workerSettings) return run.Work();
  return parsed.outputDirectory || parsed.suffix ? run.Batch() : run.Filter();
}
