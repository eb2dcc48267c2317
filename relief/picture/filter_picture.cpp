#include "relief/picture/filter_picture.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

#include "host/filter_run.h"
#include "host/utf8_path.h"
#include "relief/codecs/file_stream.h"
#include "relief/codecs/format_table.h"
#include "relief/files/file_system_calls.h"
#include "relief/files/output_file.h"
#include "relief/files/scratch_file.h"
#include "relief/metadata/carried_metadata.h"
#include "relief/metadata/png_text.h"
#include "relief/picture/row_pipeline.h"
#include "relief/picture/upright_reader.h"
#include "relief/system_calls.h"

namespace fs = std::filesystem;

namespace {

struct CloseFile {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// What the picture carries, made true of the rows the writer takes: upright, or as stored
// with auto-orientation off, and at their size, and fitted to what `format` holds; what could
// not go in is told to `job.onNote`. Stripped, only the colours' profile and the resolution
// stay.
void CarryMetadata(const PictureJob& job, ImageFormat format, ImageInfo* info) {
  if (job.strip) {
    info->exif.clear();
    info->xmp.clear();
    info->comment.clear();
    info->texts.clear();
    info->photoshop.clear();
  }
  const auto note = [&job](const std::string& line) {
    if (job.onNote && !line.empty()) job.onNote(line);
  };
  const std::string space = ProfileColourSpace(info->iccProfile);
  if (!info->iccProfile.empty() && space != "RGB") {
    note("its colours were made RGB without its " + (space.empty() ? "damaged" : space) +
         " colour profile, which is left out");
  }
  if (info->orientation != 1 && !FormatCarriesExif(format)) {
    note("kept as stored (--no-auto-orient), but its orientation (" +
         std::to_string(info->orientation) + ") is lost: this build writes no EXIF to " +
         FormatRowOf(format).name);
  }
  if (!info->exif.empty()) {
    info->exif = CarriedExif(info->exif, info->orientation, info->width, info->height);
  }
  // Only a PNG keeps a PNG's texts as they are.
  if (format != ImageFormat::Png) {
    TextsIntoXmpAndExif(info->texts, &info->xmp, &info->exif);
    info->texts.clear();
  }
  if (!info->exif.empty()) {
    std::string left;
    info->exif = ExifWithin(info->exif, MostExifBytes(format), &left);
    note(left);
  }
  info->xmp = CarriedXmp(std::move(info->xmp), info->orientation, info->width, info->height);
}

// Has the output put on the disk as the rows come, so that the sync before the file takes its
// name waits for little more than the last of them.
class WritebackRowWriter final : public RowWriter {
 public:
  WritebackRowWriter(std::unique_ptr<RowWriter> writer, OutputFile& file, size_t rowBytes)
      : writer_(std::move(writer)),
        file_(file),
        rowsPerWriteback_(std::max<size_t>(kWritebackBytes / std::max<size_t>(rowBytes, 1), 1)) {}

  bool WriteRow(const uint8_t* row, std::string* error) override {
    if (!writer_->WriteRow(row, error)) return false;
    if (++rows_ % rowsPerWriteback_ == 0) file_.SyncSoon();
    return true;
  }
  bool Finish(std::string* error) override { return writer_->Finish(error); }

 private:
  // Of the rows' pixels, whatever the format makes of them.
  static constexpr size_t kWritebackBytes = 4 << 20;
  std::unique_ptr<RowWriter> writer_;
  OutputFile& file_;
  const size_t rowsPerWriteback_;
  size_t rows_ = 0;
};

// The picture on standard input, copied into a scratch file first: readers sniff it from its
// start and some seek, which a pipe cannot. Null with the cause in `error`.
std::FILE* OpenStandardInput(std::string* error) {
  UseBinaryStandardStreams();
  std::FILE* const copy = OpenScratchFile(error);
  if (!copy) return nullptr;
  std::vector<char> bytes(64 << 10);
  size_t got = 0;
  while ((got = std::fread(bytes.data(), 1, bytes.size(), stdin)) > 0) {
    if (std::fwrite(bytes.data(), 1, got, copy) != got) break;
  }
  const int cause = errno;
  if (std::ferror(stdin)) {
    *error = std::string("cannot read: ") + std::strerror(cause);
  } else if (std::ferror(copy) || std::fflush(copy) != 0 || !SeekFile(copy, 0)) {
    *error = std::string("cannot copy it into the temporary folder: ") + std::strerror(errno);
  } else {
    return copy;
  }
  std::fclose(copy);
  return nullptr;
}

}  // namespace

bool IsStandardStream(const fs::path& path) {
  return path == kStandardStream;
}

bool CheckPictureJob(const PictureJob& job, std::string* error) {
  const std::string output = Utf8Of(job.output);
  if (IsStandardStream(job.output)) {
    if (job.format) return true;
    *error = "-: standard output needs --format TYPE";
    return false;
  }
  if (!job.format && !OutputFormatFor(output)) {
    *error = output + ": unknown output type '" + Utf8Of(job.output.extension()) + "' (use " +
             OutputExtensionList() + ")";
    return false;
  }
  std::error_code status;
  if (fs::exists(job.output, status)) {
    if (!IsStandardStream(job.input) && fs::equivalent(job.input, job.output, status)) {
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
                   const std::function<void(int percent)>& onProgress, std::string* error,
                   std::string* readBy) {
  if (!CheckPictureJob(job, error)) return false;
  const std::string input = Utf8Of(job.input);
  const std::string output = Utf8Of(job.output);
  auto failed = [error](const std::string& path) {
    *error = path + ": " + *error;
    return false;
  };
  std::error_code status;
  const bool fromStream = IsStandardStream(job.input);
  if (!fromStream && fs::is_directory(job.input, status)) {
    *error = "is a directory";
    return failed(input);
  }
  const std::unique_ptr<std::FILE, CloseFile> inputFile(fromStream ? OpenStandardInput(error)
                                                                   : OpenFileForReading(input));
  if (!inputFile) {
    if (!fromStream || error->empty()) {
      *error = std::string("cannot open: ") + std::strerror(errno);
    }
    return failed(input);
  }
  std::unique_ptr<RowReader> reader = OpenRowReader(inputFile.get(), job.limits, error);
  if (!reader) return failed(input);
  if (readBy != nullptr) *readBy = reader->ReadBy();
  if (job.autoOrient) reader = UprightReader(std::move(reader));
  ImageInfo info = reader->Info();
  if (info.width > kMaxPluginWidth) {
    *error = "picture too wide for the plug-in (" + std::to_string(info.width) +
             " pixels; at most " + std::to_string(kMaxPluginWidth) + ")";
    return failed(input);
  }
  const ImageFormat format = job.format ? *job.format : *OutputFormatFor(output);
  CarryMetadata(job, format, &info);
  const bool toStream = IsStandardStream(job.output);
  const std::unique_ptr<OutputFile> file =
      toStream ? OutputFile::CreateTemporary(output, error) : OutputFile::Create(output, error);
  if (!file) return false;
  if (job.onTemporaryFile && !file->TemporaryPath().empty()) {
    job.onTemporaryFile(file->TemporaryPath());
  }
  std::unique_ptr<RowWriter> writer = OpenRowWriter(file->Stream(), format, info, job.write, error);
  if (!writer) return failed(output);
  // A stream's copy is never synced.
  if (!toStream) {
    writer = std::make_unique<WritebackRowWriter>(std::move(writer), *file, info.RowBytes());
  }
  FilterRunOptions options;
  options.onProgress = onProgress;
  const PipelineResult result = RunRowPipeline(*reader, *writer, [&](const StreamedRows& rows) {
    return RunFilter(run.filterProc, rows, run.settingsDirectory, options);
  });
  *error = result.cause;
  switch (result.fault) {
    case PipelineResult::Fault::None:
      return toStream ? file->CopyTo(*job.standardOutput, error) : file->Commit(job.force, error);
    case PipelineResult::Fault::Reader:
      return failed(input);
    case PipelineResult::Fault::Writer:
      return failed(output);
    case PipelineResult::Fault::Filter:
      *error = "the plug-in " + run.pluginPath + " " + *error;
      return failed(input);
  }
  return false;
}
