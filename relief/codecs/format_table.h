// What relief knows about each picture format, one row a format: its name, the extensions it
// reads and writes, whether it keeps alpha, its magic bytes, this build's codecs for it and
// what of a picture's metadata its writer carries.
// Every list of formats relief shows or checks, and every choice of codec, derives from it.
#pragma once

#include <string>
#include <vector>

#include "relief/codecs/image_codec.h"
#include "relief/metadata/picture_metadata.h"

using ReaderOpener = std::unique_ptr<RowReader> (*)(std::FILE* file, const ReadLimits& limits,
                                                    std::string* error);
using WriterOpener = std::unique_ptr<RowWriter> (*)(std::FILE* file, ImageFormat format,
                                                    const ImageInfo& info,
                                                    const WriteOptions& options,
                                                    std::string* error);

enum class Alpha { Kept, Dropped };
// Whose code reads and writes a format: ours in both builds, or a library's natively and the
// system's on Windows.
enum class CodedBy { Us, LibraryOrSystem };

struct FormatRow {
  ImageFormat format;
  // How the help text and messages call it.
  const char* name;
  // The extensions, lower case with their dot, a batch takes for pictures of this format.
  std::vector<std::string> reads;
  // The extensions that ask for it as an output; the first is the one a batch gives its
  // outputs, and without it "--format" its value. Empty when relief does not write it.
  std::vector<std::string> writes;
  Alpha alpha;
  CodedBy codedBy;
  // Whether a file's first bytes (`size` of them, at most kSniffBytes) announce this format.
  bool (*sniff)(const uint8_t* head, size_t size);
  // This build's codecs; null where it has none. Each reader with what it is, as relief -v
  // names it (RowReader::ReadBy).
  ReaderOpener reader;
  const char* readerName;
  // Tried when `reader` refuses a file its sniff took (a TGA has no magic to be sure by).
  ReaderOpener fallbackReader;
  const char* fallbackReaderName;
  WriterOpener writer;
  // The longest side, in pixels, that this build's writer takes: the format's own limit or its
  // library's, at most kMaxPictureSide. The help states those below that.
  int64_t longestWrittenSide;
  // What of PictureMetadata the writer stores, by our code or the format's library; on
  // Windows a format the system codes carries only kSystemCarries of it.
  std::vector<MetadataKind> carries = {};
};

// What the system's imaging component carries on Windows of what a format's row does, as far
// as it stores them.
inline const std::vector<MetadataKind> kSystemCarries = {MetadataKind::Profile,
                                                         MetadataKind::Resolution};

// Every format, in the order the help text lists them and sniffing tries them: TGA, which has
// no magic, last.
const std::vector<FormatRow>& FormatTable();
const FormatRow& FormatRowOf(ImageFormat format);

// How many leading bytes the sniffs look at, at most: a TGA's whole header, which they need
// before they guess TGA.
constexpr size_t kSniffBytes = 18;

// The writers' limits below kMaxPictureSide, for the help: "JPEG 65500, WebP 16383, ...".
std::string WriterSideLimits();

// Whether the first bytes of a stream, `size` of them (at most kSniffBytes), announce a picture
// this build reads. A stream is looked at once, so a TGA, which has no magic, must have a
// header that makes sense; a file that sniffs as TGA goes to the readers all the same.
bool StreamAnnouncesAPicture(const uint8_t* head, size_t size);
// Whether this build's writer of `format` stores `kind`, as the table and kSystemCarries say.
bool FormatCarries(ImageFormat format, MetadataKind kind);

// Every extension OUTPUT may have, for messages: ".png, .jpg, ... or .pnm".
std::string OutputExtensionList();
