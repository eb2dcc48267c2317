// The options `relief` takes: what a run was asked for, the table of options that fills it,
// and the rules on which go together.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/settings_directory.h"
#include "relief/codecs/image_codec.h"
#include "relief/command_line.h"

// How a batch starts its workers: the tool itself, with --batch-worker in front.
constexpr char kWorkerOption[] = "batch-worker";

// What the command line asks of a run.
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
  // Each INPUT keeps its path under the output folder.
  bool parents = false;
  std::optional<int> jobs;
  std::optional<int> threads;
  // A worker of a batch, filtering with this prepared settings directory.
  std::optional<std::string> workerSettings;
  // The options given that apply to each picture (marked so in the table), as given: a
  // batch hands them on to its workers.
  std::vector<std::string> perPicture;
};

// The options `relief` takes, a row each, filling `parsed`. Messages name an option by its
// first long name. A new option is a row here and its lines in the help text, relief.1 and
// packaging/relief.bash, which relief_tests holds to this table.
std::vector<CommandOption> ReliefOptions(ReliefArguments* parsed);

// Fills `parsed`; false with the reason in `error` for wrong usage.
bool ParseArguments(const std::vector<std::string>& arguments, ReliefArguments* parsed,
                    std::string* error);

// Every option a user can give `relief`, with its dashes: each long name and spelling, and
// each short letter.
std::vector<std::string> ReliefOptionNames();
