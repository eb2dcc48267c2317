// What the TIFF reader and writer share over libtiff: its handles on the caller's stream, never
// mapped, and its error and warning handlers with the policy on which warnings mean lost data.
#pragma once

#include <tiffio.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

// The text tags of IFD0 that EXIF shares with TIFF, carried as the file's own.
constexpr uint16_t kSharedTextTags[] = {TIFFTAG_IMAGEDESCRIPTION, TIFFTAG_MAKE,     TIFFTAG_MODEL,
                                        TIFFTAG_SOFTWARE,         TIFFTAG_DATETIME, TIFFTAG_ARTIST,
                                        TIFFTAG_COPYRIGHT};
constexpr uint16_t kAsciiType = 2;

// What libtiff's handlers report: the first error, and the warnings that mean lost data.
struct Reports {
  std::string message;
  bool failed = false;
  bool decoding = false;
};

// libtiff's handlers, `user` a Reports: the first error is recorded, and a warning only where
// it means lost data (while `decoding`) or an IO error.
int OnError(TIFF*, void* user, const char* module, const char* format, va_list args);
int OnWarning(TIFF*, void* user, const char* module, const char* format, va_list args);

// The rest of a libtiff client on the caller's stream, for a handle of another kind too: the
// caller owns the stream and closes it, and it is never mapped (another program may shorten the
// file while it is read, and a mapping then ends the process with SIGBUS where a read says the
// file was cut short).
int KeepFileOpen(thandle_t);
int MapNothing(thandle_t, void**, toff_t*);
void UnmapNothing(thandle_t, void*, toff_t);

// libtiff's handle on `file` (the caller's, which it never closes or maps) in `mode`, its
// reports into `reports`; null when libtiff cannot open it.
TIFF* OpenTiff(std::FILE* file, const char* mode, Reports* reports);
