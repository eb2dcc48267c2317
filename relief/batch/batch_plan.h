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
  // Each INPUT named keeps its path as given (relative, without "./") under the output
  // directory, as cp --parents does: no two folders' IMG_0001.jpg meet.
  bool parents = false;
  // What becomes of a picture whose output exists: replaced, or kept and the picture skipped;
  // with neither, a failure.
  bool force = false;
  bool skipExisting = false;
};

struct BatchPicture {
  std::filesystem::path input;
  std::filesystem::path output;
};

// What a batch will meet, told before it starts; the run and the dry run both follow it.
struct BatchPlan {
  // The pictures to filter.
  std::vector<BatchPicture> pictures;
  // Those whose output exists, left as they are with --skip-existing.
  std::vector<BatchPicture> existing;
  // What fails before any work: "PATH: cause" each, for inputs named on the command line that
  // cannot be filtered (missing, no picture, not opening), outputs that stand in the way
  // (existing, an input of the run, in a folder that cannot be made), or the hint for a folder
  // whose pictures all lie in subfolders not taken.
  std::vector<std::string> refused;
  // Files left alone: "PATH: why" each (inside folders, files that are no pictures by their
  // extension and links to folders a recursive walk does not follow; earlier outputs; a file
  // named again by another path).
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

// Walks `inputs` (files and folders) into `plan`, and tells what each picture's output meets
// (CheckPictureJob), with the folders it needs yet to be made. A file named by several paths
// is one picture. No input is an output of the same run: with a suffix, an input named as
// another's output would be, or one named on the command line whose base name ends in the
// suffix beside its original, is an earlier output, passed over; otherwise the picture whose
// output is an input is refused. False with the cause in `error` when two inputs would land
// on the same output, before anything is filtered.
bool PlanBatch(const std::vector<std::string>& inputs, const BatchOptions& options, BatchPlan* plan,
               std::string* error);
