// One picture file through the plug-in into another: the unit of work of every relief run,
// a single INPUT OUTPUT or one picture of a batch.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "plugin/plugin_api.h"
#include "relief/codecs/image_codec.h"

// The name that stands for standard input as INPUT and standard output as OUTPUT.
constexpr char kStandardStream[] = "-";
bool IsStandardStream(const std::filesystem::path& path);

struct PictureJob {
  // A file, or standard input (kStandardStream).
  std::filesystem::path input;
  // A file, whose extension says the format (OutputFormatFor), or standard output.
  std::filesystem::path output;
  // The format written instead, as standard output has no extension.
  std::optional<ImageFormat> format;
  // Where an OUTPUT of kStandardStream goes.
  std::ostream* standardOutput = nullptr;
  // Replace an existing OUTPUT.
  bool force = false;
  // Leave an existing OUTPUT as it is, one that appears while the picture is filtered
  // included: the picture is then skipped rather than failed.
  bool skipExisting = false;
  // Make OUTPUT's missing folders, as a batch does; otherwise OUTPUT's folder must exist.
  bool makeFolders = false;
  WriteOptions write;
  // Turn a picture with an EXIF orientation upright before filtering it.
  bool autoOrient = true;
  // Leave out EXIF, XMP and comments (the ICC profile stays: it defines the colours).
  bool strip = false;
  ReadLimits limits;
  // Told, a line each without the file's name, what the picture carries that its output cannot
  // hold (past JPEG's 64 KB of EXIF; an orientation kept as stored where no EXIF is written).
  std::function<void(const std::string& note)> onNote;
  // Told the temporary file's path once it exists, so that whoever started the run can remove
  // it should this process die before it does.
  std::function<void(const std::string& temporaryPath)> onTemporaryFile;
};

// The widest picture the plug-in takes: its scratch block of 28 * (width + 25) bytes is sized
// in a signed 32-bit int.
constexpr int32_t kMaxPluginWidth = INT32_MAX / 28 - 25;

// What every picture of a run shares: the loaded plug-in's FilterProc, and the settings
// directory (ending in a separator) prepared once with the run's choice.
struct PluginRun {
  FilterProcFunction filterProc = nullptr;
  std::string settingsDirectory;
  // The module's path, for messages.
  std::string pluginPath;
};

// How a picture went, or would go.
enum class PictureOutcome { Filtered, Skipped, Failed };

// Filters `job.input` into `job.output`, reporting the whole job's progress in percent to
// `onProgress` (when set). Failed with one line in `error`, "PATH: cause", naming the file
// concerned; INPUT is never touched and OUTPUT appears only when complete. Skipped when
// `job.skipExisting` and OUTPUT exists, before the work or once it is done. Once INPUT is
// open, `readBy` (when set) names what reads it (RowReader::ReadBy), whatever follows.
PictureOutcome FilterPicture(const PictureJob& job, const PluginRun& run,
                             const std::function<void(int percent)>& onProgress, std::string* error,
                             std::string* readBy = nullptr);
// What can be told of `job` before any work, in this order: an INPUT that exists and opens;
// an output type this build writes; an OUTPUT that is not INPUT, no directory, and absent
// unless `job.force` (Skipped when present with `job.skipExisting`); a folder for OUTPUT that
// exists, or with `job.makeFolders` can be made. Failed with the line in `error`.
// FilterPicture checks the same first.
PictureOutcome CheckPictureJob(const PictureJob& job, std::string* error);
// Whether `input` is a file that opens for reading; false with "PATH: cause" in `error`.
bool CheckInputOpens(const std::filesystem::path& input, std::string* error);
// The line for an OUTPUT that exists and may not be replaced.
std::string ExistsLine(const std::string& output);
