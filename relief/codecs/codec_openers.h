// Each codec's openers, one codec a file; the format table (format_table.cpp) picks among
// those this build has. Writers of formats without options or choices take only what they use.
#pragma once

#include "relief/codecs/image_codec.h"

// Simple layouts, our own streaming code, in both builds.
std::unique_ptr<RowReader> OpenBmpReader(std::FILE* file, const ReadLimits& limits,
                                         std::string* error);
std::unique_ptr<RowReader> OpenTgaReader(std::FILE* file, const ReadLimits& limits,
                                         std::string* error);
std::unique_ptr<RowReader> OpenPnmReader(std::FILE* file, const ReadLimits& limits,
                                         std::string* error);
// TGA has no magic: whether its 18-byte header's fields describe a picture the reader takes.
constexpr size_t kTgaHeaderBytes = 18;
bool TgaHeaderMakesSense(const uint8_t head[kTgaHeaderBytes]);
std::unique_ptr<RowWriter> OpenBmpWriter(std::FILE* file, const ImageInfo& info,
                                         std::string* error);
std::unique_ptr<RowWriter> OpenTgaWriter(std::FILE* file, const ImageInfo& info,
                                         std::string* error);
std::unique_ptr<RowWriter> OpenPnmWriter(std::FILE* file, const ImageInfo& info,
                                         std::string* error);

// The formats' own libraries, natively: libjpeg-turbo, libpng, libtiff, libwebp, giflib (GIF is
// read only: the first frame), libheif (HEIC, HEIF and AVIF read, AVIF written) and libjxl. The
// last two are codec modules, loaded on first use (native/codec_modules.cpp): where one cannot
// be, its openers fail with a cause that names the format and the module.
std::unique_ptr<RowReader> OpenJpegReader(std::FILE* file, const ReadLimits& limits,
                                          std::string* error);
std::unique_ptr<RowReader> OpenPngReader(std::FILE* file, const ReadLimits& limits,
                                         std::string* error);
std::unique_ptr<RowReader> OpenTiffReader(std::FILE* file, const ReadLimits& limits,
                                          std::string* error);
std::unique_ptr<RowReader> OpenWebpReader(std::FILE* file, const ReadLimits& limits,
                                          std::string* error);
std::unique_ptr<RowReader> OpenGifReader(std::FILE* file, const ReadLimits& limits,
                                         std::string* error);
std::unique_ptr<RowReader> OpenHeifReader(std::FILE* file, const ReadLimits& limits,
                                          std::string* error);
std::unique_ptr<RowReader> OpenAvifReader(std::FILE* file, const ReadLimits& limits,
                                          std::string* error);
std::unique_ptr<RowReader> OpenJxlReader(std::FILE* file, const ReadLimits& limits,
                                         std::string* error);
std::unique_ptr<RowWriter> OpenJpegWriter(std::FILE* file, const ImageInfo& info,
                                          const WriteOptions& options, std::string* error);
std::unique_ptr<RowWriter> OpenPngWriter(std::FILE* file, const ImageInfo& info,
                                         const WriteOptions& options, std::string* error);
std::unique_ptr<RowWriter> OpenTiffWriter(std::FILE* file, const ImageInfo& info,
                                          const WriteOptions& options, std::string* error);
std::unique_ptr<RowWriter> OpenWebpWriter(std::FILE* file, const ImageInfo& info,
                                          const WriteOptions& options, std::string* error);
std::unique_ptr<RowWriter> OpenAvifWriter(std::FILE* file, const ImageInfo& info,
                                          const WriteOptions& options, std::string* error);
std::unique_ptr<RowWriter> OpenJxlWriter(std::FILE* file, const ImageInfo& info,
                                         const WriteOptions& options, std::string* error);

// On Windows: the system's Windows Imaging Component, for whatever it has a codec. One writer
// serves every format it encodes, so it takes the format.
std::unique_ptr<RowReader> OpenWicReader(std::FILE* file, const ReadLimits& limits,
                                         std::string* error);
// The same for a format whose codec the system has only once the user installs it: without
// it, the cause names `codec`.
std::unique_ptr<RowReader> OpenWicReaderNeeding(std::FILE* file, const ReadLimits& limits,
                                                const char* codec, std::string* error);
std::unique_ptr<RowWriter> OpenWicWriter(std::FILE* file, ImageFormat format, const ImageInfo& info,
                                         const WriteOptions& options, std::string* error);
