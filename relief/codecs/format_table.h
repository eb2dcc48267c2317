// The codecs behind OpenRowReader and OpenRowWriter, one file each; relief/image_codec_posix.cpp
// and relief/image_codec_windows.cpp choose among those their build has.
#pragma once

#include "relief/codecs/image_codec.h"

// The format the first bytes of a file announce, or nothing.
std::optional<ImageFormat> SniffImageFormat(const uint8_t* head, size_t size);
// How many leading bytes SniffImageFormat looks at, at most: a TGA's whole header, which it
// needs before it guesses TGA.
constexpr size_t kSniffBytes = 18;
// Sniffs `file` from its start and leaves it there again. False with the cause for a file that
// cannot be read or is empty; otherwise `format` is what it announces, if anything.
bool SniffFile(std::FILE* file, std::optional<ImageFormat>* format, std::string* error);
// A writer of our own for BMP, TGA and PNM, which both builds write alike; null for the other
// formats.
std::unique_ptr<RowWriter> OpenSimpleLayoutWriter(std::FILE* file, ImageFormat format,
                                                  const ImageInfo& info, std::string* error);

// Simple layouts, our own streaming code, in both builds.
std::unique_ptr<RowReader> OpenBmpReader(std::FILE* file, const ReadLimits& limits,
                                         std::string* error);
std::unique_ptr<RowReader> OpenTgaReader(std::FILE* file, const ReadLimits& limits,
                                         std::string* error);
std::unique_ptr<RowReader> OpenPnmReader(std::FILE* file, const ReadLimits& limits,
                                         std::string* error);
std::unique_ptr<RowWriter> OpenBmpWriter(std::FILE* file, const ImageInfo& info,
                                         std::string* error);
std::unique_ptr<RowWriter> OpenTgaWriter(std::FILE* file, const ImageInfo& info,
                                         std::string* error);
std::unique_ptr<RowWriter> OpenPnmWriter(std::FILE* file, const ImageInfo& info,
                                         std::string* error);

// The formats' own libraries, natively: libjpeg-turbo, libpng, libtiff, libwebp, giflib (GIF is
// read only: the first frame).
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
std::unique_ptr<RowWriter> OpenJpegWriter(std::FILE* file, const ImageInfo& info,
                                          const WriteOptions& options, std::string* error);
std::unique_ptr<RowWriter> OpenPngWriter(std::FILE* file, const ImageInfo& info,
                                         const WriteOptions& options, std::string* error);
std::unique_ptr<RowWriter> OpenTiffWriter(std::FILE* file, const ImageInfo& info,
                                          const WriteOptions& options, std::string* error);
std::unique_ptr<RowWriter> OpenWebpWriter(std::FILE* file, const ImageInfo& info,
                                          const WriteOptions& options, std::string* error);

// On Windows: the system's Windows Imaging Component, for whatever it has a codec.
std::unique_ptr<RowReader> OpenWicReader(std::FILE* file, const ReadLimits& limits,
                                         std::string* error);
std::unique_ptr<RowWriter> OpenWicWriter(std::FILE* file, ImageFormat format, const ImageInfo& info,
                                         const WriteOptions& options, std::string* error);
