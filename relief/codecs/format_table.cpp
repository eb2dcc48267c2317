#include "relief/codecs/format_table.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace {

bool StartsWith(const uint8_t* head, size_t size, const char* magic, size_t length) {
  return size >= length && std::memcmp(head, magic, length) == 0;
}

}  // namespace

std::optional<ImageFormat> OutputFormatFor(const std::string& path) {
  const size_t dot = path.find_last_of("./\\");
  if (dot == std::string::npos || path[dot] != '.') return std::nullopt;
  std::string extension = path.substr(dot + 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == "png") return ImageFormat::Png;
  if (extension == "jpg" || extension == "jpeg") return ImageFormat::Jpeg;
  if (extension == "tif" || extension == "tiff") return ImageFormat::Tiff;
  if (extension == "webp") return ImageFormat::Webp;
  if (extension == "bmp") return ImageFormat::Bmp;
  if (extension == "tga") return ImageFormat::Tga;
  if (extension == "ppm" || extension == "pnm") return ImageFormat::Pnm;
  return std::nullopt;
}

bool FormatKeepsAlpha(ImageFormat format) {
  return format != ImageFormat::Jpeg && format != ImageFormat::Pnm;
}

std::optional<ImageFormat> SniffImageFormat(const uint8_t* head, size_t size) {
  if (StartsWith(head, size, "\x89PNG\r\n\x1a\n", 8)) return ImageFormat::Png;
  if (StartsWith(head, size, "\xff\xd8\xff", 3)) return ImageFormat::Jpeg;
  if (StartsWith(head, size, "II*\0", 4) || StartsWith(head, size, "MM\0*", 4) ||
      StartsWith(head, size, "II+\0", 4) || StartsWith(head, size, "MM\0+", 4)) {
    return ImageFormat::Tiff;
  }
  if (size >= 12 && StartsWith(head, size, "RIFF", 4) && std::memcmp(head + 8, "WEBP", 4) == 0) {
    return ImageFormat::Webp;
  }
  if (StartsWith(head, size, "GIF87a", 6) || StartsWith(head, size, "GIF89a", 6)) {
    return ImageFormat::Gif;
  }
  if (StartsWith(head, size, "BM", 2)) return ImageFormat::Bmp;
  if (size >= 2 && head[0] == 'P' && head[1] >= '1' && head[1] <= '6') return ImageFormat::Pnm;
  // TGA has no magic; its reader checks the header's fields, so it is the last guess.
  if (size >= 18) return ImageFormat::Tga;
  return std::nullopt;
}

bool SniffFile(std::FILE* file, std::optional<ImageFormat>* format, std::string* error) {
  uint8_t head[kSniffBytes];
  size_t got = 0;
  if (std::fseek(file, 0, SEEK_SET) == 0) got = std::fread(head, 1, sizeof head, file);
  if (std::ferror(file) || std::fseek(file, 0, SEEK_SET) != 0) {
    *error = std::string("cannot read: ") + std::strerror(errno);
    return false;
  }
  if (got == 0) {
    *error = "empty file";
    return false;
  }
  *format = SniffImageFormat(head, got);
  return true;
}

std::unique_ptr<RowWriter> OpenSimpleLayoutWriter(std::FILE* file, ImageFormat format,
                                                  const ImageInfo& info, std::string* error) {
  switch (format) {
    case ImageFormat::Bmp:
      return OpenBmpWriter(file, info, error);
    case ImageFormat::Tga:
      return OpenTgaWriter(file, info, error);
    case ImageFormat::Pnm:
      return OpenPnmWriter(file, info, error);
    default:
      return nullptr;
  }
}
