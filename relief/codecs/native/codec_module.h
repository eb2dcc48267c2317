// A codec module: a format's codec built apart from the tool, with the libraries it links,
// which codec_modules.cpp loads the first time a picture needs it. Its one export hands back
// its openers. The tool and its modules are built together, so the table holds C++ types.
#pragma once

#include "relief/codecs/image_codec.h"

struct CodecModule {
  std::unique_ptr<RowReader> (*openReader)(std::FILE* file, const ReadLimits& limits,
                                           std::string* error);
  std::unique_ptr<RowWriter> (*openWriter)(std::FILE* file, const ImageInfo& info,
                                           const WriteOptions& options, std::string* error);
};

// The export's name, and the export itself, which each module defines once.
constexpr char kCodecModuleEntry[] = "ReliefCodecModule";
extern "C" __attribute__((visibility("default"))) const CodecModule* ReliefCodecModule();
