#include "relief/codecs/format_table.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <initializer_list>

#include "relief/codecs/codec_openers.h"
#include "relief/codecs/native/srgb_transform.h"

// Each row names both builds' codecs as BY_BUILD(native, windows); only this build's are
// compiled, so neither build needs the other's.
#ifdef _WIN32
#define BY_BUILD(native, windows) windows
#else
#define BY_BUILD(native, windows) native
#endif

namespace {

// Natively, grey pictures with a profile are made sRGB through it (lcms2); Windows has no
// such conversion here, and its readers are taken as they are.
[[maybe_unused]] std::unique_ptr<RowReader> AsRead(std::unique_ptr<RowReader> reader) {
  return reader;
}
constexpr auto kColourManaged = BY_BUILD(GreyProfileReader, AsRead);

// The formats' own limits: JPEG's 16-bit sides as libjpeg-turbo, and Wine's system codec
// built on it, take them (JPEG_MAX_DIMENSION); WebP's 14-bit sides; TGA's 16-bit sides; AVIF's
// below.
constexpr int64_t kLongestJpegSide = 65500;
constexpr int64_t kLongestWebpSide = 16383;
constexpr int64_t kLongestTgaSide = 65535;
// AV1 stores a frame's sides less one in at most 16 bits.
constexpr int64_t kLongestAvifSide = 65536;

// What reads and writes most formats on Windows, as relief -v names it.
[[maybe_unused]] constexpr char kSystemCodecs[] = "the Windows Imaging Component";

bool StartsWith(const uint8_t* head, size_t size, const char* magic, size_t length) {
  return size >= length && std::memcmp(head, magic, length) == 0;
}

// What Windows needs installed to decode the formats it has no codec for out of the box.
[[maybe_unused]] constexpr char kHeifExtensions[] =
    "the HEIF Image Extensions, and for HEIC the HEVC Video Extensions";
[[maybe_unused]] constexpr char kAv1Extension[] =
    "the AV1 Video Extension, with the HEIF Image Extensions";
[[maybe_unused]] constexpr char kJxlExtension[] = "the JPEG XL Image Extension";

template <const char* kCodec>
[[maybe_unused]] std::unique_ptr<RowReader> WicReaderNeeding(std::FILE* file,
                                                             const ReadLimits& limits,
                                                             std::string* error) {
  return OpenWicReaderNeeding(file, limits, kCodec, error);
}

// Whether the file is an ISO base media file (HEIF's container) whose major brand is one of
// `brands`.
bool HasMajorBrand(const uint8_t* head, size_t size, std::initializer_list<const char*> brands) {
  if (size < 12 || std::memcmp(head + 4, "ftyp", 4) != 0) return false;
  return std::any_of(brands.begin(), brands.end(),
                     [head](const char* brand) { return std::memcmp(head + 8, brand, 4) == 0; });
}

// The writers of formats with nothing to choose, and those of one format each, as the table
// holds writers.
template <std::unique_ptr<RowWriter> (*Open)(std::FILE*, const ImageInfo&, std::string*)>
std::unique_ptr<RowWriter> PlainWriter(std::FILE* file, ImageFormat, const ImageInfo& info,
                                       const WriteOptions&, std::string* error) {
  return Open(file, info, error);
}
template <std::unique_ptr<RowWriter> (*Open)(std::FILE*, const ImageInfo&, const WriteOptions&,
                                             std::string*)>
std::unique_ptr<RowWriter> OneFormatWriter(std::FILE* file, ImageFormat, const ImageInfo& info,
                                           const WriteOptions& options, std::string* error) {
  return Open(file, info, options, error);
}

std::string Lowercase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The format the first bytes of a file announce, or null.
const FormatRow* SniffFormat(const uint8_t* head, size_t size) {
  for (const FormatRow& row : FormatTable()) {
    if (row.sniff(head, size)) return &row;
  }
  return nullptr;
}

// Sniffs `file` from its start and leaves it there again. False with the cause for a file that
// cannot be read or is empty; otherwise `row` is the format it announces, or null.
bool SniffFile(std::FILE* file, const FormatRow** row, std::string* error) {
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
  *row = SniffFormat(head, got);
  return true;
}

}  // namespace

const std::vector<FormatRow>& FormatTable() {
  // Each row: format, name, extensions read, extensions written, alpha, whose code, sniff,
  // reader and its name, fallback reader and its name, writer, the longest side it takes, what the
  // writer carries.
  constexpr MetadataKind kProfile = MetadataKind::Profile;
  constexpr MetadataKind kExif = MetadataKind::Exif;
  constexpr MetadataKind kXmp = MetadataKind::Xmp;
  constexpr MetadataKind kIptc = MetadataKind::Iptc;
  constexpr MetadataKind kComment = MetadataKind::Comment;
  constexpr MetadataKind kTexts = MetadataKind::Texts;
  constexpr MetadataKind kResolution = MetadataKind::Resolution;
  static const std::vector<FormatRow> table = {
      {ImageFormat::Png,
       "PNG",
       {".png"},
       {".png"},
       Alpha::Kept,
       CodedBy::LibraryOrSystem,
       [](const uint8_t* head, size_t size) {
         return StartsWith(head, size, "\x89PNG\r\n\x1a\n", 8);
       },
       BY_BUILD(OpenPngReader, OpenWicReader),
       BY_BUILD("libpng", kSystemCodecs),
       nullptr,
       nullptr,
       BY_BUILD(OneFormatWriter<OpenPngWriter>, OpenWicWriter),
       kMaxPictureSide,
       {kProfile, kExif, kXmp, kIptc, kComment, kTexts, kResolution}},
      {ImageFormat::Jpeg,
       "JPEG",
       {".jpg", ".jpeg", ".jpe"},
       {".jpg", ".jpeg"},
       Alpha::Dropped,
       CodedBy::LibraryOrSystem,
       [](const uint8_t* head, size_t size) { return StartsWith(head, size, "\xff\xd8\xff", 3); },
       BY_BUILD(OpenJpegReader, OpenWicReader),
       BY_BUILD("libjpeg-turbo", kSystemCodecs),
       nullptr,
       nullptr,
       BY_BUILD(OneFormatWriter<OpenJpegWriter>, OpenWicWriter),
       kLongestJpegSide,
       {kProfile, kExif, kXmp, kIptc, kComment, kResolution}},
      {ImageFormat::Tiff,
       "TIFF",
       {".tif", ".tiff"},
       {".tif", ".tiff"},
       Alpha::Kept,
       CodedBy::LibraryOrSystem,
       [](const uint8_t* head, size_t size) {
         return StartsWith(head, size, "II*\0", 4) || StartsWith(head, size, "MM\0*", 4) ||
                StartsWith(head, size, "II+\0", 4) || StartsWith(head, size, "MM\0+", 4);
       },
       BY_BUILD(OpenTiffReader, OpenWicReader),
       BY_BUILD("libtiff", kSystemCodecs),
       nullptr,
       nullptr,
       BY_BUILD(OneFormatWriter<OpenTiffWriter>, OpenWicWriter),
       kMaxPictureSide,
       {kProfile, kExif, kXmp, kIptc, kResolution}},
      {ImageFormat::Webp,
       "WebP",
       {".webp"},
       {".webp"},
       Alpha::Kept,
       CodedBy::LibraryOrSystem,
       [](const uint8_t* head, size_t size) {
         return size >= 12 && StartsWith(head, size, "RIFF", 4) &&
                std::memcmp(head + 8, "WEBP", 4) == 0;
       },
       BY_BUILD(OpenWebpReader, OpenWicReader),
       BY_BUILD("libwebp", kSystemCodecs),
       nullptr,
       nullptr,
       BY_BUILD(OneFormatWriter<OpenWebpWriter>, OpenWicWriter),
       kLongestWebpSide,
       {kProfile, kExif, kXmp}},
      // Read only: the first frame.
      {ImageFormat::Gif,
       "GIF",
       {".gif"},
       {},
       Alpha::Kept,
       CodedBy::LibraryOrSystem,
       [](const uint8_t* head, size_t size) {
         return StartsWith(head, size, "GIF87a", 6) || StartsWith(head, size, "GIF89a", 6);
       },
       BY_BUILD(OpenGifReader, OpenWicReader),
       BY_BUILD("giflib", kSystemCodecs),
       nullptr,
       nullptr,
       nullptr,
       0},
      // HEIC and the other HEIF pictures; read only. A file of HEIF's generic brands is
      // taken for one, whatever its codec: libheif reads them all.
      {ImageFormat::Heif,
       "HEIF",
       {".heic", ".heif", ".hif"},
       {},
       Alpha::Kept,
       CodedBy::LibraryOrSystem,
       [](const uint8_t* head, size_t size) {
         return HasMajorBrand(head, size,
                              {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1"});
       },
       BY_BUILD(OpenHeifReader, WicReaderNeeding<kHeifExtensions>),
       BY_BUILD("libheif", kSystemCodecs),
       nullptr,
       nullptr,
       nullptr,
       0},
      {ImageFormat::Avif,
       "AVIF",
       {".avif"},
       {".avif"},
       Alpha::Kept,
       CodedBy::LibraryOrSystem,
       [](const uint8_t* head, size_t size) {
         return HasMajorBrand(head, size, {"avif", "avis"});
       },
       BY_BUILD(OpenAvifReader, WicReaderNeeding<kAv1Extension>),
       BY_BUILD("libheif", kSystemCodecs),
       nullptr,
       nullptr,
       BY_BUILD(OneFormatWriter<OpenAvifWriter>, nullptr),
       kLongestAvifSide,
       {kProfile, kExif, kXmp}},
      // A bare codestream or the container.
      {ImageFormat::Jxl,
       "JPEG XL",
       {".jxl"},
       {".jxl"},
       Alpha::Kept,
       CodedBy::LibraryOrSystem,
       [](const uint8_t* head, size_t size) {
         return StartsWith(head, size, "\xff\x0a", 2) ||
                StartsWith(head, size, "\0\0\0\x0cJXL \r\n\x87\n", 12);
       },
       BY_BUILD(OpenJxlReader, WicReaderNeeding<kJxlExtension>),
       BY_BUILD("libjxl", kSystemCodecs),
       nullptr,
       nullptr,
       BY_BUILD(OneFormatWriter<OpenJxlWriter>, nullptr),
       kMaxPictureSide,
       {kProfile, kExif, kXmp}},
      {ImageFormat::Bmp,
       "BMP",
       {".bmp", ".dib"},
       {".bmp"},
       Alpha::Kept,
       CodedBy::Us,
       [](const uint8_t* head, size_t size) { return StartsWith(head, size, "BM", 2); },
       OpenBmpReader,
       "relief's BMP reader",
       nullptr,
       nullptr,
       PlainWriter<OpenBmpWriter>,
       kMaxPictureSide,
       {kProfile, kResolution}},
      // Written as binary P6.
      {ImageFormat::Pnm,
       "PNM",
       {".ppm", ".pgm", ".pbm", ".pnm"},
       {".ppm", ".pnm"},
       Alpha::Dropped,
       CodedBy::Us,
       [](const uint8_t* head, size_t size) {
         return size >= 2 && head[0] == 'P' && head[1] >= '1' && head[1] <= '6';
       },
       OpenPnmReader,
       "relief's PNM reader",
       nullptr,
       nullptr,
       PlainWriter<OpenPnmWriter>,
       kMaxPictureSide},
      // TGA has no magic; its reader checks the header's fields, so it is the last guess. What
      // it refuses may still be a picture the system knows.
      {ImageFormat::Tga,
       "TGA",
       {".tga"},
       {".tga"},
       Alpha::Kept,
       CodedBy::Us,
       [](const uint8_t*, size_t size) { return size >= kTgaHeaderBytes; },
       OpenTgaReader,
       "relief's TGA reader",
       BY_BUILD(nullptr, OpenWicReader),
       BY_BUILD(nullptr, kSystemCodecs),
       PlainWriter<OpenTgaWriter>,
       kLongestTgaSide},
  };
  return table;
}

const FormatRow& FormatRowOf(ImageFormat format) {
  const std::vector<FormatRow>& table = FormatTable();
  return *std::find_if(table.begin(), table.end(),
                       [format](const FormatRow& row) { return row.format == format; });
}

std::optional<ImageFormat> OutputFormatFor(const std::string& path) {
  const size_t dot = path.find_last_of("./\\");
  if (dot == std::string::npos || path[dot] != '.') return std::nullopt;
  const std::string extension = Lowercase(path.substr(dot));
  for (const FormatRow& row : FormatTable()) {
    if (std::find(row.writes.begin(), row.writes.end(), extension) != row.writes.end()) {
      return row.format;
    }
  }
  return std::nullopt;
}

bool StreamAnnouncesAPicture(const uint8_t* head, size_t size) {
  const FormatRow* row = SniffFormat(head, size);
  if (row == nullptr || row->reader == nullptr) return false;
  return row->format != ImageFormat::Tga || TgaHeaderMakesSense(head);
}

std::string WriterSideLimits() {
  std::string limits;
  for (const FormatRow& row : FormatTable()) {
    if (row.writer == nullptr || row.longestWrittenSide >= kMaxPictureSide) continue;
    if (!limits.empty()) limits += ", ";
    limits += std::string(row.name) + " " + std::to_string(row.longestWrittenSide);
  }
  return limits;
}

std::string OutputExtensionList() {
  std::vector<std::string> extensions;
  for (const FormatRow& row : FormatTable()) {
    extensions.insert(extensions.end(), row.writes.begin(), row.writes.end());
  }
  std::string list;
  for (size_t i = 0; i < extensions.size(); ++i) {
    if (i > 0) list += i + 1 == extensions.size() ? " or " : ", ";
    list += extensions[i];
  }
  return list;
}

bool FormatKeepsAlpha(ImageFormat format) {
  return FormatRowOf(format).alpha == Alpha::Kept;
}

std::string ProfileColourSpace(const std::vector<uint8_t>& profile) {
  if (profile.size() < 20) return "";
  std::string space(reinterpret_cast<const char*>(profile.data()) + 16, 4);
  while (!space.empty() && space.back() == ' ') space.pop_back();
  return space;
}

bool FormatCarries(ImageFormat format, MetadataKind kind) {
  const FormatRow& row = FormatRowOf(format);
  const auto has = [kind](const std::vector<MetadataKind>& kinds) {
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
  };
  // The Windows build's system codecs store no more than kSystemCarries.
  const bool system = BY_BUILD(false, row.codedBy != CodedBy::Us);
  return row.writer != nullptr && has(row.carries) && (!system || has(kSystemCarries));
}

size_t MostExifBytes(ImageFormat format) {
  // One APP1 marker's 65533 bytes, "Exif\0\0" before the block.
  return format == ImageFormat::Jpeg ? 65533 - 6 : SIZE_MAX;
}

std::unique_ptr<RowReader> OpenRowReader(std::FILE* file, const ReadLimits& limits,
                                         std::string* error) {
  const FormatRow* row = nullptr;
  if (!SniffFile(file, &row, error)) return nullptr;
  if (row == nullptr || row->reader == nullptr) {
    *error = "not a picture in a format this build reads";
    return nullptr;
  }
  std::unique_ptr<RowReader> reader = row->reader(file, limits, error);
  if (reader) reader->SetReadBy(row->readerName);
  if (reader) return kColourManaged(std::move(reader));
  if (reader || row->fallbackReader == nullptr || std::fseek(file, 0, SEEK_SET) != 0) {
    return reader;
  }
  // When neither takes the file, the first reader's cause stands.
  std::string fallbackError;
  reader = row->fallbackReader(file, limits, &fallbackError);
  if (reader) reader->SetReadBy(row->fallbackReaderName);
  return reader;
}

std::unique_ptr<RowWriter> OpenRowWriter(std::FILE* file, ImageFormat format, const ImageInfo& info,
                                         const WriteOptions& options, std::string* error) {
  const FormatRow& row = FormatRowOf(format);
  if (row.writer == nullptr) {
    *error = std::string(row.name) + " is not written by this build";
    return nullptr;
  }
  if (info.width > row.longestWrittenSide || info.height > row.longestWrittenSide) {
    *error = std::string(row.name) + " holds at most " + std::to_string(row.longestWrittenSide) +
             " pixels a side, not " + std::to_string(info.width) + "x" +
             std::to_string(info.height);
    return nullptr;
  }
  if (info.iccProfile.empty() || ProfileColourSpace(info.iccProfile) == "RGB")
    return row.writer(file, format, info, options, error);
  // Every writer stores RGB: a profile of another colour space would tell viewers to read the
  // samples as what they no longer are.
  ImageInfo rgb = info;
  rgb.iccProfile.clear();
  return row.writer(file, format, rgb, options, error);
}
