// Which pictures a batch filters, and where each one lands.
#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "relief/codecs/image_codec.h"

struct BatchOptions {
  // Where the outputs go; empty for each beside its input.
  std::filesystem::path outputDirectory;
  // Put after each output's base name (UTF-8). Without an output directory, the pictures in
  // folders whose names end so already are taken for earlier outputs and skipped.
  std::string suffix;
  // Every output in this format; otherwise each keeps its input's type where relief writes it.
  std::optional<ImageFormat> format;
  // Folders contribute their subfolders too, mirrored under the output directory: not links
  // to folders, and not the output directory itself.
  bool recursive = false;
};

struct BatchPicture {
  std::filesystem::path input;
  std::filesystem::path output;
};

struct BatchPlan {
  std::vector<BatchPicture> pictures;
  // Inputs named on the command line that cannot be filtered: "PATH: cause" each, or the hint
  // for a folder whose pictures all lie in subfolders not taken.
  std::vector<std::string> refused;
  // Files left alone: "PATH: why" each (inside folders, files that are no pictures by their
  // extension, earlier outputs, and links to folders a recursive walk does not follow).
  std::vector<std::string> skipped;
};

// The extension an output of `input` gets: `format`'s when given, else the input's own when
// relief writes that type, else PNG's.
std::string OutputExtensionFor(const std::filesystem::path& input,
                               const std::optional<ImageFormat>& format);

// The names in a list of INPUTs (`in`, read to its end): one a line, or with `nullSeparated`
// each ended by a zero byte, as find -print0 writes them; empty names are passed over. False
// with the cause in `error` when `in` cannot be read.
bool ReadInputList(std::FILE* in, bool nullSeparated, std::vector<std::string>* inputs,
                   std::string* error);

// Walks `inputs` (files and folders) into `plan`. False with the cause in `error` when two
// inputs would land on the same output, before anything is filtered.
bool PlanBatch(const std::vector<std::string>& inputs, const BatchOptions& options, BatchPlan* plan,
               std::string* error);
