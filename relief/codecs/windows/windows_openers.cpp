// On Windows the system's imaging component reads and writes the formats it has codecs for;
// the simple layouts go through our own code, so both builds read them alike.
#include "relief/codecs/format_table.h"

std::unique_ptr<RowReader> OpenRowReader(std::FILE* file, const ReadLimits& limits,
                                         std::string* error) {
  std::optional<ImageFormat> format;
  if (!SniffFile(file, &format, error)) return nullptr;
  switch (format.value_or(ImageFormat::Tga)) {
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
  if (std::unique_ptr<RowWriter> writer = OpenSimpleLayoutWriter(file, format, info, error)) {
    return writer;
  }
  return OpenWicWriter(file, format, info, options, error);
}
