/*
 * Takes one picture through the filter plug-in: the job is checked, the new file opened, the input
 * read, its rows filtered, and the same Picture encoded and committed. The first step to fail ends
 * the run with its cause in `error`.
 */
#include "relief/filter_picture.h"

#include <optional>
#include <system_error>

#include "host/filter_run.h"
#include "host/utf8_path.h"
#include "relief/image_files.h"
#include "relief/output_file.h"

namespace fs = std::filesystem;

bool CheckPictureJob(const PictureJob& job, std::string* error) {
  const std::string output = Utf8Of(job.output);
  if (!OutputFormatFor(output)) {
    *error = output + ": unknown output type '" + Utf8Of(job.output.extension()) + "' (use " +
             kOutputExtensions + ")";
    return false;
  }
  std::error_code status;
  if (fs::exists(job.output, status)) {
    // Compares the files themselves, not the spelling of their paths, so a link to the input is
    // caught too. It comes before the look at `force`, which therefore cannot let the input be
    // overwritten.
    if (fs::equivalent(job.input, job.output, status)) {
      *error = output + ": is the input file; write the relief to another file";
      return false;
    }
    if (fs::is_directory(job.output, status)) {
      *error = output + ": is a directory";
      return false;
    }
    if (!job.force) {
      *error = output + ": exists (use --force to replace it)";
      return false;
    }
  }
  return true;
}

bool FilterPicture(const PictureJob& job, const PluginRun& run,
                   const std::function<void(int percent)>& onProgress, std::string* error) {
  if (!CheckPictureJob(job, error)) return false;
  const std::string input = Utf8Of(job.input);
  const std::string output = Utf8Of(job.output);
  // Held by this function, so each early return below destroys it and removes the unfinished file.
  const std::unique_ptr<OutputFile> file = OutputFile::Create(output, error);
  if (!file) return false;
  const std::optional<Picture> picture = ReadImageFile(input, error);
  if (!picture) return false;
  FilterRunOptions options;
  options.onProgress = onProgress;
  if (RunFilter(run.filterProc, picture->Rows(), run.settingsDirectory, options) == 0) {
    *error =
        input + ": the plug-in " + run.pluginPath + " did not filter it (FilterProc returned 0)";
    return false;
  }
  // The format can be dereferenced unchecked because CheckPictureJob has already refused an output
  // without one.
  if (!WriteImage(*picture, *OutputFormatFor(output), file->Stream(), error)) {
    *error = output + ": " + *error;
    return false;
  }
  return file->Commit(job.force, error);
}
