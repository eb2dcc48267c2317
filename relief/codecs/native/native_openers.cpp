// The native build's codecs: the formats' own libraries, and ours for the simple layouts.
#include <cstdio>

#include "relief/codecs/format_table.h"

// Picks the reader from what SniffFile finds in `file` itself; no name or extension is passed in.
// A null result comes with its cause in `error`.
std::unique_ptr<RowReader> OpenRowReader(std::FILE* file, const ReadLimits& limits,
                                         std::string* error) {
  std::optional<ImageFormat> format;
  if (!SniffFile(file, &format, error)) return nullptr;
  // A sniff can succeed and still recognise nothing, so the message is set here; the check also
  // has to precede the `*format` below.
  if (!format) {
    *error = "not a picture in a format this build reads";
    return nullptr;
  }
  // With no default, a format that has no case here drops out to the same message as an
  // unrecognised file.
  switch (*format) {
    case ImageFormat::Png:
      return OpenPngReader(file, limits, error);
    case ImageFormat::Jpeg:
      return OpenJpegReader(file, limits, error);
    case ImageFormat::Tiff:
      return OpenTiffReader(file, limits, error);
    case ImageFormat::Webp:
      return OpenWebpReader(file, limits, error);
    case ImageFormat::Bmp:
      return OpenBmpReader(file, limits, error);
    case ImageFormat::Tga:
      return OpenTgaReader(file, limits, error);
    case ImageFormat::Pnm:
      return OpenPnmReader(file, limits, error);
    case ImageFormat::Gif:
      return OpenGifReader(file, limits, error);
  }
  *error = "not a picture in a format this build reads";
  return nullptr;
}

std::unique_ptr<RowWriter> OpenRowWriter(std::FILE* file, ImageFormat format, const ImageInfo& info,
                                         const WriteOptions& options, std::string* error) {
  switch (format) {
    case ImageFormat::Png:
      return OpenPngWriter(file, info, options, error);
    case ImageFormat::Jpeg:
      return OpenJpegWriter(file, info, options, error);
    case ImageFormat::Tiff:
      return OpenTiffWriter(file, info, options, error);
    case ImageFormat::Webp:
      return OpenWebpWriter(file, info, options, error);
    // One writer serves these three, so it needs `format` to tell them apart; nothing in
    // `options`, such as quality or threads, reaches it.
    case ImageFormat::Bmp:
    case ImageFormat::Tga:
    case ImageFormat::Pnm:
      return OpenSimpleLayoutWriter(file, format, info, error);
    // GIF can be read but not written: its case leaves the switch for the error below.
    case ImageFormat::Gif:
      break;
  }
  *error = "GIF is not written by this build";
  return nullptr;
}
