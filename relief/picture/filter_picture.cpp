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
#include "relief/metadata/jpeg_xmp.h"
#include "relief/metadata/picture_metadata.h"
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
// not go in is told to `job.onNote`. Stripped first, by StripMetadata's rule.
void CarryMetadata(const PictureJob& job, ImageFormat format, ImageInfo* info) {
  if (job.strip) StripMetadata(info);
  const auto note = [&job](const std::string& line) {
    if (job.onNote && !line.empty()) job.onNote(line);
  };
  const std::string space = ProfileColourSpace(info->iccProfile);
  if (!info->iccProfile.empty() && space != "RGB") {
    note("its colours were made RGB without its " + (space.empty() ? "damaged" : space) +
         " colour profile, which is left out");
  }
  if (info->orientation != 1 && !FormatCarries(format, MetadataKind::Exif)) {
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
  // Past one JPEG marker only XMP itself (an x:xmpmeta or rdf:RDF) goes, into the extension.
  if (format == ImageFormat::Jpeg && FormatCarries(format, MetadataKind::Exif) &&
      !info->xmp.empty() && JpegXmpMarkers(info->xmp).empty()) {
    note("its XMP (" + std::to_string(info->xmp.size() >> 10) +
         " KB) is left out: too large for one JPEG marker, it holds no x:xmpmeta for XMP's "
         "extension");
    info->xmp.clear();
  }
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
// start and some seek, which a pipe cannot. Its first bytes are looked at before anything is
// copied, so a stream that is no picture, endless ones too, is refused at once. Null with the
// cause in `error`.
std::FILE* OpenStandardInput(std::string* error) {
  UseBinaryStandardStreams();
  uint8_t head[kSniffBytes];
  size_t headBytes = 0;
  for (size_t got = 1; got > 0 && headBytes < sizeof head; headBytes += got) {
    got = std::fread(head + headBytes, 1, sizeof head - headBytes, stdin);
  }
  if (std::ferror(stdin)) {
    *error = std::string("cannot read: ") + std::strerror(errno);
    return nullptr;
  }
  if (headBytes == 0) {
    *error = "empty file";
    return nullptr;
  }
  if (!StreamAnnouncesAPicture(head, headBytes)) {
    *error = "not a picture in a format this build reads";
    return nullptr;
  }
  std::FILE* const copy = OpenScratchFile(error);
  if (!copy) return nullptr;
  bool copied = std::fwrite(head, 1, headBytes, copy) == headBytes;
  std::vector<char> bytes(64 << 10);
  for (size_t got = 0; copied && (got = std::fread(bytes.data(), 1, bytes.size(), stdin)) > 0;) {
    copied = std::fwrite(bytes.data(), 1, got, copy) == got;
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

// What keeps OUTPUT's `folder` from holding it: empty when it is a folder, or with
// `makeFolders` when it can be made (nothing but folders, or nothing, above it).
std::string FolderBlocked(const fs::path& folder, bool makeFolders) {
  std::error_code status;
  if (folder.empty() || fs::is_directory(folder, status)) return "";
  const auto absent = [&status](const fs::path& path) {
    return fs::symlink_status(path, status).type() == fs::file_type::not_found;
  };
  if (!makeFolders) {
    return std::string("cannot create a file in its directory: ") +
           (absent(folder) ? "no such folder" : "it is no folder");
  }
  fs::path above = folder;
  while (above.has_relative_path() && absent(above)) above = above.parent_path();
  if (!above.has_relative_path() || fs::is_directory(above, status)) return "";
  return "cannot create the folder " + Utf8Of(folder) + ": " + Utf8Of(above) + " is no folder";
}

}  // namespace

bool IsStandardStream(const fs::path& path) {
  return path == kStandardStream;
}

bool CheckInputOpens(const fs::path& input, std::string* error) {
  std::error_code status;
  if (fs::is_directory(input, status)) {
    *error = Utf8Of(input) + ": is a directory";
    return false;
  }
  std::FILE* const file = OpenFileForReading(Utf8Of(input));
  if (file == nullptr) {
    *error = Utf8Of(input) + ": cannot open: " + std::strerror(errno);
    return false;
  }
  std::fclose(file);
  return true;
}

PictureOutcome CheckPictureJob(const PictureJob& job, std::string* error) {
  const bool fromStream = IsStandardStream(job.input);
  if (!fromStream && !CheckInputOpens(job.input, error)) return PictureOutcome::Failed;
  const std::string output = Utf8Of(job.output);
  if (IsStandardStream(job.output)) {
    if (job.format) return PictureOutcome::Filtered;
    *error = "-: standard output needs --format TYPE";
    return PictureOutcome::Failed;
  }
  if (!job.format && !OutputFormatFor(output)) {
    *error = output + ": unknown output type '" + Utf8Of(job.output.extension()) + "' (use " +
             OutputExtensionList() + ")";
    return PictureOutcome::Failed;
  }
  std::error_code status;
  // A dangling link holds the name too.
  if (fs::symlink_status(job.output, status).type() != fs::file_type::not_found) {
    if (!fromStream && fs::equivalent(job.input, job.output, status)) {
      *error = output + ": is the input file; write the relief to another file";
      return PictureOutcome::Failed;
    }
    if (fs::is_directory(job.output, status)) {
      *error = output + ": is a directory";
      return PictureOutcome::Failed;
    }
    if (job.skipExisting) return PictureOutcome::Skipped;
    // A FIFO's reader or a device would get nothing: the finished file would take its name.
    if (!fs::is_regular_file(job.output, status)) {
      *error = output + ": is not a file (a FIFO, device or socket); only files are replaced";
      return PictureOutcome::Failed;
    }
    if (!job.force) {
      *error = ExistsLine(output);
      return PictureOutcome::Failed;
    }
  }
  const std::string blocked = FolderBlocked(job.output.parent_path(), job.makeFolders);
  if (!blocked.empty()) {
    *error = output + ": " + blocked;
    return PictureOutcome::Failed;
  }
  return PictureOutcome::Filtered;
}

std::string ExistsLine(const std::string& output) {
  return output + ": exists (use --force to replace it, or --skip-existing to keep it)";
}

PictureOutcome FilterPicture(const PictureJob& job, const PluginRun& run,
                             const std::function<void(int percent)>& onProgress, std::string* error,
                             std::string* readBy) {
  const PictureOutcome checked = CheckPictureJob(job, error);
  if (checked != PictureOutcome::Filtered) return checked;
  const std::string input = Utf8Of(job.input);
  const std::string output = Utf8Of(job.output);
  auto failed = [error](const std::string& path) {
    *error = path + ": " + *error;
    return PictureOutcome::Failed;
  };
  // Whatever a writer or the system made of it, a full file system is named as such; asked
  // while the unfinished output still holds its room.
  const auto outputIsFull = [&job] {
    return !IsStandardStream(job.output) && FileSystemIsFull(Utf8Of(job.output.parent_path()));
  };
  const std::string fullCause = std::string("cannot write: ") + kNoSpaceLeft;
  std::error_code status;
  const bool fromStream = IsStandardStream(job.input);
  const fs::path folder = job.output.parent_path();
  if (job.makeFolders && !folder.empty() && !fs::create_directories(folder, status) && status) {
    *error = "cannot create the folder: " + status.message();
    return failed(Utf8Of(folder));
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
  if (!file) return PictureOutcome::Failed;
  if (job.onTemporaryFile && !file->TemporaryPath().empty()) {
    job.onTemporaryFile(file->TemporaryPath());
  }
  std::unique_ptr<RowWriter> writer = OpenRowWriter(file->Stream(), format, info, job.write, error);
  if (!writer) {
    if (outputIsFull()) *error = fullCause;
    return failed(output);
  }
  // A stream's copy is never synced.
  if (!toStream) {
    writer = std::make_unique<WritebackRowWriter>(std::move(writer), *file, info.RowBytes());
  }
  FilterRunOptions options;
  options.onProgress = onProgress;
  // One thread asked for is one thread for the whole picture: no decoder or encoder of its own.
  const PipelineResult result = RunRowPipeline(
      *reader, *writer,
      [&](const StreamedRows& rows) {
        return RunFilter(run.filterProc, rows, run.settingsDirectory, options);
      },
      job.write.threads == 1);
  *error = result.cause;
  switch (result.fault) {
    case PipelineResult::Fault::None:
      break;
    case PipelineResult::Fault::Reader:
      return failed(input);
    case PipelineResult::Fault::Writer:
      if (outputIsFull()) *error = fullCause;
      return failed(output);
    case PipelineResult::Fault::Filter:
      *error = "the plug-in " + run.pluginPath + " " + *error;
      return failed(input);
  }
  if (toStream) {
    return file->CopyTo(*job.standardOutput, error) ? PictureOutcome::Filtered
                                                    : PictureOutcome::Failed;
  }
  switch (file->Commit(job.force, error)) {
    case MoveResult::Moved:
      return PictureOutcome::Filtered;
    case MoveResult::TargetExists:
      // It appeared while the picture was filtered: another run made it, as a re-run of a
      // batch beside this one does.
      if (job.skipExisting) return PictureOutcome::Skipped;
      *error = ExistsLine(output);
      return PictureOutcome::Failed;
    case MoveResult::Failed:
      break;
  }
  if (outputIsFull()) *error = output + ": " + fullCause;
  return PictureOutcome::Failed;
}
