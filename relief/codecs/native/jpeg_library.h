// The calls into libjpeg-turbo that the JPEG reader, its restart-interval bands and the writer
// share. libjpeg reports errors by longjmp, so every call into it sits in a small function of
// its own that sets the jump and holds no C++ object.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// libjpeg's headers need <cstdio> first, and jerror.h needs jpeglib.h.
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  int code;
  char message[JMSG_LENGTH_MAX];
};

// Points `common` at `error`, whose handlers turn every error, and every warning about pixels
// libjpeg would make up, into a jump to error->jump.
void InstallErrors(jpeg_common_struct* common, JpegError* error);
// Why a decoder failed, as the reader reports it.
std::string ReadCause(const JpegError& error);

// The state the guarded decoding calls work on; plain C data only.
struct Decoder {
  jpeg_decompress_struct jpeg;
  JpegError error;
  jpeg_progress_mgr progress;
};

// The ICC profile the APP2 markers `jpeg` kept carry, joined in their sequence numbers' order;
// empty when a part is missing or the markers disagree on how many there are. A part stored
// twice, as some writers do, counts once, the first time, where libjpeg's own reader drops the
// profile.
std::vector<uint8_t> IccProfileOf(const jpeg_decompress_struct& jpeg);

// Zeroes `d` and installs its errors.
void ResetDecoder(Decoder* d);
// Reads the header of the picture in `file`, or, when it is null, in the `size` bytes at
// `data`; with `metadata`, keeps the markers, the ICC profile's among them. Chooses
// the colour space the rows come out in.
bool ReadHeader(Decoder* d, std::FILE* file, const uint8_t* data, size_t size, long maxMemory,
                bool metadata);
bool StartDecoding(Decoder* d);
// Decodes up to `count` rows into `rows`; after the last one, with `finish`, reads the file to
// its end.
bool DecodeRows(Decoder* d, JSAMPARRAY rows, JDIMENSION count, JDIMENSION* got, bool finish);
