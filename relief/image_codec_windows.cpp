// On Windows the system's imaging component reads and writes the formats it has codecs for;
// the simple layouts go through our own code, so both builds read them alike.
#include <cerrno>
#include <cstring>

#include "relief/image_codecs.h"

std::unique_ptr<RowReader> OpenRowReader(std::FILE* file, const ReadLimits& limits,
                                         std::string* error) {
  uint8_t head[kSniffBytes];
  size_t got = 0;
  if (std::fseek(file, 0, SEEK_SET) == 0) got = std::fread(head, 1, sizeof head, file);
  if (std::ferror(file) || std::fseek(file, 0, SEEK_SET) != 0) {
    *error = std::string("cannot read: ") + std::strerror(errno);
    return nullptr;
  }
  if (got == 0) {
    *error = "empty file";
    return nullptr;
  }
  switch (SniffImageFormat(head, got).value_or(ImageFormat::Tga)) {
    case ImageFormat::Bmp:
      return OpenBmpReader(file, limits, error);
    case ImageFormat::Pnm:
      return OpenPnmReader(file, limits, error);
    case ImageFormat::Tga: {
      // TGA has no magic: what our reader refuses may still be a format the system knows.
      // When neither takes it, the TGA reader's cause stands.
      std::unique_ptr<RowReader> reader = OpenTgaReader(file, limits, error);
      if (reader || std::fseek(file, 0, SEEK_SET) != 0) return reader;
      std::string systemError;
      return OpenWicReader(file, limits, &systemError);
    }
    default:
      return OpenWicReader(file, limits, error);
  }
}

std::unique_ptr<RowWriter> OpenRowWriter(std::FILE* file, ImageFormat format, const ImageInfo& info,
                                         const WriteOptions& options, std::string* error) {
  switch (format) {
    case ImageFormat::Bmp:
      return OpenBmpWriter(file, info, error);
    case ImageFormat::Tga:
      return OpenTgaWriter(file, info, error);
    case ImageFormat::Pnm:
      return OpenPnmWriter(file, info, error);
    default:
      return OpenWicWriter(file, format, info, options, error);
  }
}
