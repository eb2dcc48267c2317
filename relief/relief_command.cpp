/*
 * Carries out a parsed command line as one of four runs: one picture filtered in this process, a
 * batch spread over workers, the worker's side of such a batch, or the plug-in's options dialog.
 * RunRelief answers wrong usage, help and version itself and otherwise picks the run. Filter and
 * Batch go from cheap to costly: what the arguments and files tell, then a temporary settings
 * directory holding the choice, then the plug-in. Helpers that can fail say the reason on the
 * error stream themselves, so their callers only return the exit status.
 */
#include "relief/relief_command.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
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
#include "relief/files/file_system_calls.h"
#include "relief/help_text.h"
#include "relief/picture/filter_picture.h"
#include "relief/progress_bar.h"
#include "relief/relief_options.h"
#include "relief/system_calls.h"

namespace fs = std::filesystem;

namespace {

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kWrongUsage = 2;

// One run of the command, with an exit status from each public method. It keeps references only,
// so the arguments and streams have to outlive it, as they do in RunRelief. The methods lean on
// the rules ParseArguments has already checked and read optional fields without testing them
// again.
class Run {
 public:
  Run(const ReliefArguments& arguments, const ReliefStreams& streams)
      : arguments_(arguments), streams_(streams) {}

  // Expects exactly two files, INPUT and OUTPUT: ParseArguments refuses other counts when neither
  // an output folder nor a suffix is given.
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
    // With the error_code overload a path that cannot be examined counts as no folder instead of
    // throwing; the check that the input opens then deals with it.
    if (!IsStandardStream(job.input) && fs::is_directory(job.input, status)) {
      return Fail(input + ": INPUT is a folder; to filter its pictures use -o DIR");
    }
    std::string error;
    // The input first: nothing about the output matters without it.
    if (!IsStandardStream(job.input) && !CheckInputOpens(job.input, &error)) return Fail(error);
    // A name ending in a separator, such as "out/", has no filename part and counts as a folder
    // even when nothing exists there; plain "out" does so only if it is a folder on disk. An empty
    // OUTPUT has no filename either, but is not called a folder and goes on to the later checks.
    if (!IsStandardStream(job.output) &&
        ((!output.empty() && !job.output.has_filename()) || fs::is_directory(job.output, status))) {
      return Fail(output + ": OUTPUT is a folder; to filter into it use -o DIR");
    }
    // Stands before the dry run, so a dry run refuses a terminal as output too.
    if (IsStandardStream(job.output) && streams_.outIsTerminal) {
      Say("- as OUTPUT writes the picture's bytes to standard output, here a terminal; send it "
          "to a file or a program (relief ... - > out.png, or | another program) (see relief "
          "--help)");
      return kWrongUsage;
    }
    // An existing output that would be skipped still counts as done; only a failed check makes the
    // dry run's status 1.
    if (arguments_.dryRun) return SayDryRun(job) == PictureOutcome::Failed ? kFailed : kDone;
    if (IsStandardStream(job.output)) {
      UseBinaryStandardStreams();
      ReportBrokenPipes();
    }
    // What the files alone can tell is said before any work.
    switch (CheckPictureJob(job, &error)) {
      case PictureOutcome::Filtered:
        break;
      case PictureOutcome::Skipped:
        return SaySkipped(output);
      case PictureOutcome::Failed:
        return Fail(error);
    }
    // Made only after the checks, and declared before the module: locals go in reverse order, so
    // the module is released first and the directory it reads from outlasts it.
    TemporaryDirectory settings;
    if (!PrepareChoice(settings)) return kFailed;
    const std::unique_ptr<PluginModule> module = OpenPlugin();
    if (!module) return kFailed;
    // The procedure's address comes from the loaded module, so `module` has to be held until the
    // filtering is over.
    const PluginRun run{module->filterProc, settings.PluginPath(), PluginPath()};
    PictureOutcome outcome = PictureOutcome::Failed;
    std::string readBy;
    // Said once the progress bar has gone.
    std::vector<std::string> notes;
    job.onNote = [&notes, &input](const std::string& note) {
      notes.push_back(input + ": " + note);
    };
    {
      // Gone, and its line ended, before anything else is said.
      ProgressBar bar(streams_.err, streams_.errIsTerminal && !arguments_.quiet,
                      streams_.errColumns);
      // `pictures` stays 0, which makes this a single picture's bar, whose line ends at 100.
      const auto show = [&bar](int percent) {
        ProgressState state;
        state.percent = percent;
        bar.Show(state);
      };
      outcome = FilterPicture(job, run, show, &error, &readBy);
    }
    if (arguments_.verbose && !readBy.empty()) Say(input + ": read by " + readBy);
    for (const std::string& note : notes) Say(note);
    // FilterPicture reports an outcome of its own, so a skipped output is handled here as well,
    // although the check before the work had let the picture through.
    switch (outcome) {
      case PictureOutcome::Filtered:
        return kDone;
      case PictureOutcome::Skipped:
        return SaySkipped(output);
      case PictureOutcome::Failed:
        break;
    }
    return Fail(error);
  }

  // PlanBatch sorts the inputs into pictures to filter, refused ones, skipped files and pictures
  // whose output exists. RunBatch works through the plan with worker processes, and the closing
  // count joins its tally with what the plan had set aside.
  int Batch() {
    BatchOptions options;
    if (arguments_.outputDirectory) options.outputDirectory = PathOf(*arguments_.outputDirectory);
    // The text is empty when --suffix was not given or was given as ''; in both cases
    // ParseArguments has made sure of an output folder.
    options.suffix = arguments_.suffix.value_or("");
    options.format = arguments_.format;
    options.recursive = arguments_.recursive;
    options.parents = arguments_.parents;
    options.force = arguments_.force;
    options.skipExisting = arguments_.skipExisting;
    std::vector<std::string> inputs = arguments_.files;
    if (arguments_.filesFrom && !ReadListedInputs(&inputs)) return kFailed;
    BatchPlan plan;
    std::string error;
    // A plan that cannot be made at all is wrong usage, status 2. Single inputs that the plan
    // refuses do not stop the batch; they count as failures at the end, status 1.
    if (!PlanBatch(inputs, options, &plan, &error)) {
      Say(error);
      return kWrongUsage;
    }
    if (arguments_.dryRun) return DryRun(plan);
    TemporaryDirectory settings;
    if (!PrepareChoice(settings)) return kFailed;
    // Once here, so that a missing or broken plug-in is one error rather than one a picture.
    if (!OpenPlugin()) return kFailed;
    SayPassedOver(plan);

    BatchRunOptions run;
    run.jobs = arguments_.jobs.value_or(DefaultBatchJobs());
    run.showProgress = streams_.errIsTerminal && !arguments_.quiet;
    run.columns = streams_.errColumns;
    run.verbose = arguments_.verbose;
    // A worker's command line: the worker option with the prepared settings directory, then the
    // user's per-picture options. With --quality 90 --strip it reads --batch-worker DIR --quality
    // 90 --strip, followed by --threads and a number. DIR belongs to `settings`, which lives until
    // this method returns, after RunBatch.
    run.workerArguments = {std::string("--") + kWorkerOption, settings.Path()};
    run.workerArguments.insert(run.workerArguments.end(), arguments_.perPicture.begin(),
                               arguments_.perPicture.end());
    // Each worker compresses on its share of the cores, unless told otherwise.
    if (!arguments_.threads) {
      // A --threads from the user is already in `perPicture`, so one is added only when it is
      // missing. Either way every worker is told its number of threads.
      run.workerArguments.insert(run.workerArguments.end(),
                                 {"--threads", std::to_string(DefaultEncoderThreads(run.jobs))});
    }
    const BatchTally tally = RunBatch(plan, run, streams_.err);
    // Inputs the plan refused never reach a worker but are failures all the same: 1 failed in the
    // workers and 2 refused are reported as 3 failed.
    const size_t failed = static_cast<size_t>(tally.failed) + plan.refused.size();
    const size_t skipped =
        static_cast<size_t>(tally.skipped) + plan.skipped.size() + plan.existing.size();
    if (!arguments_.quiet || failed > 0) {
      streams_.err << tally.filtered << " filtered, " << failed << " failed, " << skipped
                   << " skipped"
                   << (tally.notDone > 0 ? ", " + std::to_string(tally.notDone) + " not done" : "")
                   << "\n";
    }
    return failed > 0 || tally.notDone > 0 ? kFailed : kDone;
  }

  // A batch's worker: pictures from standard input, reports on standard output.
  int Work() {
    // Before any picture: one that outlived the batch would be written after it ended.
    EndWithParent();
    // Fail writes to the error stream, so a failure here puts nothing on standard output, which
    // carries the reports. The module is held until ServeBatchWorker returns, since `run` points
    // into it.
    const std::unique_ptr<PluginModule> module = OpenPlugin();
    if (!module) return kFailed;
    // Given in UTF-8 like every argument; the plug-in takes its own 8-bit form.
    const std::optional<std::string> settings = PluginSettingsPath(*arguments_.workerSettings);
    if (!settings) return Fail(*arguments_.workerSettings + ": the plug-in cannot use this path");
    const PluginRun run{module->filterProc, *settings, PluginPath()};
    UseBinaryStandardStreams();
    PictureJob job = JobOptions();
    job.makeFolders = true;
    return ServeBatchWorker(job, run, stdin, stdout);
  }

  // Reads `settingsDirectory` without a test because ParseArguments refuses --options when it is
  // missing. Status 0 means that the dialog was called and came back, not that the choice was
  // changed.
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
    // The user's own directory goes to the plug-in here, not a temporary one as in Filter and
    // Batch, since the edited choice has to stay after the run.
    const std::optional<std::string> directory =
        PluginSettingsPath(AsSettingsDirectory(*arguments_.settingsDirectory));
    if (!directory) {
      return Fail(*arguments_.settingsDirectory + ": the plug-in cannot use this path (at most " +
                  std::to_string(kMaxSettingsDirectory) +
                  " bytes, in the system's 8-bit code page on Windows)");
    }
    const std::unique_ptr<PluginModule> module = OpenPlugin();
    if (!module) return kFailed;
    // A plug-in can open without this export, so its absence is found here and not by OpenPlugin.
    if (module->filterOption == nullptr) {
      return Fail(PluginPath() + ": has no FilterOption export, so no options dialog");
    }
    module->filterOption(nullptr, directory->c_str());
    return kDone;
  }

 private:
  // A single picture whose output exists, left as it is with --skip-existing.
  int SaySkipped(const std::string& output) {
    if (!arguments_.quiet) Say(output + ": exists, skipped");
    return kDone;
  }

  // A picture of a dry run: "INPUT -> OUTPUT" on standard output, with what stands in its way
  // (an existing output, an input that cannot be opened) where the run itself would say it.
  PictureOutcome SayDryRun(const PictureJob& job) {
    std::string error;
    // The same check that Filter makes before its work, so a dry run and a real run agree as long
    // as the files do not change in between.
    const PictureOutcome outcome = CheckPictureJob(job, &error);
    switch (outcome) {
      case PictureOutcome::Filtered:
        SayPlanned(job.input, job.output, "");
        break;
      case PictureOutcome::Skipped:
        SayPlanned(job.input, job.output, " (exists, skipped)");
        break;
      case PictureOutcome::Failed:
        Say(error);
        break;
    }
    return outcome;
  }
  void SayPlanned(const fs::path& input, const fs::path& output, const char* note) {
    streams_.out << Utf8Of(input) << " -> " << Utf8Of(output) << note << "\n";
  }

  // The inputs a batch refuses, and with -v the files it skips.
  void SayPassedOver(const BatchPlan& plan) {
    // Refused inputs are said whatever the options, since they make the run fail; skipped files
    // only matter to someone who asked for -v.
    for (const std::string& refused : plan.refused) Say(refused);
    if (!arguments_.verbose) return;
    for (const std::string& skipped : plan.skipped) Say("skipped " + skipped);
    for (const BatchPicture& picture : plan.existing) {
      Say("skipped " + Utf8Of(picture.input) + ": its output " + Utf8Of(picture.output) +
          " exists (--skip-existing)");
    }
  }

  // A batch said without being run: the plan the run follows, with no folder made, no plug-in
  // loaded, nothing written.
  int DryRun(const BatchPlan& plan) {
    SayPassedOver(plan);
    for (const BatchPicture& picture : plan.pictures) {
      SayPlanned(picture.input, picture.output, "");
    }
    // With -v these pictures are named twice: on the error stream with the reason, by
    // SayPassedOver, and here among the planned lines on standard output.
    for (const BatchPicture& picture : plan.existing) {
      SayPlanned(picture.input, picture.output, " (exists, skipped)");
    }
    // Only inputs the plan refused are counted; what would fail during the filtering itself is not
    // known here. With 5 pictures planned, 1 refused, 2 skipped and 1 existing the line reads "5
    // to filter, 1 would fail, 3 skipped (dry run)" and the status is 1.
    const size_t failed = plan.refused.size();
    if (!arguments_.quiet || failed > 0) {
      streams_.err << plan.pictures.size() << " to filter, " << failed << " would fail, "
                   << plan.skipped.size() + plan.existing.size() << " skipped (dry run)\n";
    }
    return failed > 0 ? kFailed : kDone;
  }

  // Adds the INPUTs that --files-from lists; false once it has said why not.
  bool ReadListedInputs(std::vector<std::string>* inputs) {
    const std::string& list = *arguments_.filesFrom;
    const bool fromStream = list == kStandardStream;
    if (fromStream) UseBinaryStandardStreams();
    std::FILE* file = fromStream ? stdin : OpenFileForReading(list);
    if (!file) {
      // The status from Fail is dropped on purpose: Batch returns kFailed itself when it gets
      // false.
      Fail(list + ": cannot open: " + std::strerror(errno));
      return false;
    }
    std::string error;
    const bool read = ReadInputList(file, arguments_.nullList, inputs, &error);
    // Only a file opened here is closed; standard input is not this method's to close.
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
    job.skipExisting = arguments_.skipExisting;
    job.write = arguments_.write;
    // The default is the one for a single job, as Filter has just one picture. It does not come
    // into play in a batch's worker, which Batch always starts with --threads.
    job.write.threads = arguments_.threads.value_or(DefaultEncoderThreads(1));
    job.limits.threads = job.write.threads;
    job.autoOrient = arguments_.autoOrient;
    job.strip = arguments_.strip;
    return job;
  }
  std::string PluginPath() const {
    return arguments_.plugin ? *arguments_.plugin : DefaultPluginPath();
  }
  // Null once the reason has been said, so callers just return kFailed. Each call opens the module
  // anew and hands its ownership to the caller.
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
  // The order matters: ParseArguments returns early for --options and for a worker, without
  // checking the number of files, while Filter reads two of them unconditionally. After that an
  // output folder or a suffix makes a batch: "-o out a.png" goes to Batch, "a.png b.png" to
  // Filter.
  if (parsed.options) return run.EditOptions();
  if (parsed.workerSettings) return run.Work();
  return parsed.outputDirectory || parsed.suffix ? run.Batch() : run.Filter();
}
