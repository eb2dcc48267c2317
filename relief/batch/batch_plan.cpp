#include "relief/batch/batch_plan.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <system_error>

#include "host/utf8_path.h"
#include "relief/codecs/format_table.h"
#include "relief/system_calls.h"

namespace fs = std::filesystem;

namespace {

constexpr char kNoPictureName[] = "not a picture relief reads (by its extension)";
constexpr char kLinkedFolder[] = "a link to a folder, which -r does not follow";

std::string Lowercase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Two outputs are the same file when their names are, as the file system compares them.
std::string OutputKey(const fs::path& output) {
  const std::string name = Utf8Of(output.lexically_normal());
  return FileNamesIgnoreCase() ? Lowercase(name) : name;
}

// Whether a file's name says it is a picture relief reads.
bool IsPictureName(const fs::path& path) {
  const std::string extension = Lowercase(Utf8Of(path.extension()));
  for (const FormatRow& row : FormatTable()) {
    if (std::find(row.reads.begin(), row.reads.end(), extension) != row.reads.end()) return true;
  }
  return false;
}

void AddPicture(const fs::path& input, const fs::path& relativeFolder, const BatchOptions& options,
                BatchPlan* plan) {
  fs::path name = input.stem();
  name += PathOf(options.suffix);
  name += OutputExtensionFor(input, options.format);
  const fs::path folder = options.outputDirectory.empty()
                              ? input.parent_path()
                              : options.outputDirectory / relativeFolder;
  plan->pictures.push_back({input, folder / name});
}

// Whether `file` in a folder is a relief an earlier run wrote beside its input: its base name
// ends in the suffix.
bool IsEarlierOutput(const fs::path& file, const BatchOptions& options) {
  if (options.suffix.empty() || !options.outputDirectory.empty()) return false;
  const std::string stem = Utf8Of(file.stem());
  return stem.size() > options.suffix.size() &&
         stem.compare(stem.size() - options.suffix.size(), std::string::npos, options.suffix) == 0;
}

// Whether a picture lies anywhere below `folder`.
bool HoldsPictures(const fs::path& folder) {
  std::error_code status;
  for (fs::recursive_directory_iterator it(folder, status), end; !status && it != end;
       it.increment(status)) {
    if (!it->is_directory(status) && IsPictureName(it->path())) return true;
  }
  return false;
}

// The pictures directly inside `folder`, and with `recursive` those below it, in name order so
// that runs are repeatable. As find and du do, the walk follows no link to a folder (a link to
// a folder above would take it round for ever; one to / the whole system); and it leaves out
// the output folder, whose reliefs a second run would filter again.
void AddFolder(const fs::path& folder, const fs::path& relativeFolder, const BatchOptions& options,
               BatchPlan* plan) {
  std::error_code status;
  std::vector<fs::directory_entry> entries;
  for (fs::directory_iterator it(folder, status), end; !status && it != end; it.increment(status)) {
    entries.push_back(*it);
  }
  if (status) {
    plan->refused.push_back(Utf8Of(folder) + ": cannot list: " + status.message());
    return;
  }
  std::sort(entries.begin(), entries.end());
  const size_t before = plan->pictures.size();
  bool subfolderPictures = false;
  for (const fs::directory_entry& entry : entries) {
    if (entry.is_directory(status)) {
      if (!options.recursive) {
        subfolderPictures = subfolderPictures || HoldsPictures(entry.path());
      } else if (entry.is_symlink(status)) {
        plan->skipped.push_back(Utf8Of(entry.path()) + ": " + kLinkedFolder);
      } else if (!fs::equivalent(entry.path(), options.outputDirectory, status)) {
        AddFolder(entry.path(), relativeFolder / entry.path().filename(), options, plan);
      }
    } else if (!IsPictureName(entry.path())) {
      plan->skipped.push_back(Utf8Of(entry.path()) + ": " + kNoPictureName);
    } else if (IsEarlierOutput(entry.path(), options)) {
      plan->skipped.push_back(Utf8Of(entry.path()) + ": an earlier output (its name ends in " +
                              options.suffix + ")");
    } else {
      AddPicture(entry.path(), relativeFolder, options, plan);
    }
  }
  // Said rather than ending in nothing filtered and nothing failed.
  if (plan->pictures.size() == before && subfolderPictures) {
    plan->refused.push_back("no pictures in " + Utf8Of(folder) +
                            "; its subfolders are taken with -r");
  }
}

}  // namespace

std::string OutputExtensionFor(const fs::path& input, const std::optional<ImageFormat>& format) {
  // --format offers only the formats relief writes.
  if (format) return FormatRowOf(*format).writes.front();
  const std::string own = Utf8Of(input.extension());
  return OutputFormatFor(own) ? own : ".png";
}

bool ReadInputList(std::FILE* in, bool nullSeparated, std::vector<std::string>* inputs,
                   std::string* error) {
  const int separator = nullSeparated ? '\0' : '\n';
  std::string name;
  auto add = [&] {
    // A list written on Windows ends its lines in CR LF.
    if (!nullSeparated && !name.empty() && name.back() == '\r') name.pop_back();
    if (!name.empty()) inputs->push_back(name);
    name.clear();
  };
  for (int c = std::fgetc(in); c != EOF; c = std::fgetc(in)) {
    if (c == separator) {
      add();
    } else {
      name.push_back(static_cast<char>(c));
    }
  }
  add();
  if (std::ferror(in)) {
    *error = std::string("cannot read: ") + std::strerror(errno);
    return false;
  }
  return true;
}

bool PlanBatch(const std::vector<std::string>& inputs, const BatchOptions& options, BatchPlan* plan,
               std::string* error) {
  for (const std::string& input : inputs) {
    const fs::path path = PathOf(input);
    std::error_code status;
    if (input == "-") {
      // Standard input carries one picture, and a worker's carries its requests.
      plan->refused.push_back("-: standard input takes a single picture (./- names a file)");
    } else if (fs::is_directory(path, status)) {
      AddFolder(path, {}, options, plan);
    } else if (!fs::exists(path, status)) {
      plan->refused.push_back(input + ": no such file or folder");
    } else if (!IsPictureName(path)) {
      plan->refused.push_back(input + ": " + kNoPictureName);
    } else {
      AddPicture(path, {}, options, plan);
    }
  }
  std::map<std::string, const BatchPicture*> seen;
  for (const BatchPicture& picture : plan->pictures) {
    const auto [at, added] = seen.emplace(OutputKey(picture.output), &picture);
    if (!added) {
      *error = Utf8Of(at->second->input) + " and " + Utf8Of(picture.input) +
               " would both be written to " + Utf8Of(picture.output);
      return false;
    }
  }
  return true;
}
