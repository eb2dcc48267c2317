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

// Filters `job.input` into `job.output`, reporting the whole job's progress in percent to
// `onProgress` (when set). False with one line in `error`, "PATH: cause", naming the file
// concerned; INPUT is never touched and OUTPUT appears only when complete. Once INPUT is open,
// `readBy` (when set) names what reads it (RowReader::ReadBy), whatever follows.
bool FilterPicture(const PictureJob& job, const PluginRun& run,
                   const std::function<void(int percent)>& onProgress, std::string* error,
                   std::string* readBy = nullptr);
// What can be told of `job` before any work: an output type this build writes, and an OUTPUT
// that is not INPUT, no directory, and absent unless `job.force`. False with the line in
// `error`. FilterPicture checks the same first.
bool CheckPictureJob(const PictureJob& job, std::string* error);
