#include "relief/batch/batch_plan.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <system_error>

#include "host/utf8_path.h"
#include "relief/batch/file_identity.h"
#include "relief/batch/folder_case.h"
#include "relief/codecs/format_table.h"
#include "relief/picture/filter_picture.h"

namespace fs = std::filesystem;

namespace {

constexpr char kNoPictureName[] = "not a picture relief reads (by its extension)";
constexpr char kLinkedFolder[] = "a link to a folder, which -r does not follow";

std::string Lowercase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Whether a file's name says it is a picture relief reads.
bool IsPictureName(const fs::path& path) {
  const std::string extension = Lowercase(Utf8Of(path.extension()));
  for (const FormatRow& row : FormatTable()) {
    if (std::find(row.reads.begin(), row.reads.end(), extension) != row.reads.end()) return true;
  }
  return false;
}

// Whether `stem` ends in the non-empty `suffix`, with something before it.
bool EndsInSuffix(const std::string& stem, const std::string& suffix) {
  return !suffix.empty() && stem.size() > suffix.size() &&
         stem.compare(stem.size() - suffix.size(), std::string::npos, suffix) == 0;
}

// INPUT's path as --parents keeps it under the output folder: relative, without "." parts;
// nothing for a path that leads up out of where it starts.
std::optional<fs::path> KeptPath(const fs::path& input) {
  fs::path kept;
  for (const fs::path& part : input.lexically_normal().relative_path()) {
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") kept /= part;
  }
  return kept;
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

class Planner {
 public:
  Planner(const BatchOptions& options, BatchPlan* plan) : options_(options), plan_(plan) {}

  // An INPUT as given: a folder, a picture, or what is refused.
  void AddNamed(const std::string& input) {
    const fs::path path = PathOf(input);
    std::error_code status;
    std::optional<fs::path> kept = fs::path();
    if (options_.parents) kept = KeptPath(path);
    if (input == "-") {
      // Standard input carries one picture, and a worker's carries its requests.
      plan_->refused.push_back("-: standard input takes a single picture (./- names a file)");
    } else if (!kept) {
      plan_->refused.push_back(input + ": --parents keeps no path that leads up (..) under DIR");
    } else if (fs::is_directory(path, status)) {
      AddFolder(path, *kept);
    } else if (!fs::exists(path, status)) {
      plan_->refused.push_back(input + ": no such file or folder");
    } else if (!IsPictureName(path)) {
      plan_->refused.push_back(input + ": " + kNoPictureName);
    } else if (BesideItsOriginal(path)) {
      plan_->skipped.push_back(input + ": an earlier output (its name ends in " + options_.suffix +
                               " beside its original)");
    } else {
      AddPicture(path, kept->parent_path());
    }
  }

  // Passes over the inputs that are outputs of this run and tells what each output meets;
  // false with `error` when two pictures would be written to one output.
  bool Finish(std::string* error) {
    PassOverOutputsAmongInputs();
    std::map<std::string, const BatchPicture*> seen;
    for (const BatchPicture& picture : pictures_) {
      const auto [at, added] =
          seen.emplace(Key(picture.output, picture.output.parent_path()), &picture);
      if (!added) {
        *error = Utf8Of(at->second->input) + " and " + Utf8Of(picture.input) +
                 " would both be written to " + Utf8Of(picture.output);
        return false;
      }
    }
    PictureJob job;
    job.force = options_.force;
    job.skipExisting = options_.skipExisting;
    job.makeFolders = true;
    for (BatchPicture& picture : pictures_) {
      job.input = picture.input;
      job.output = picture.output;
      std::string cause;
      switch (CheckPictureJob(job, &cause)) {
        case PictureOutcome::Filtered:
          plan_->pictures.push_back(std::move(picture));
          break;
        case PictureOutcome::Skipped:
          plan_->existing.push_back(std::move(picture));
          break;
        case PictureOutcome::Failed:
          plan_->refused.push_back(cause);
          break;
      }
    }
    return true;
  }

 private:
  void AddPicture(const fs::path& input, const fs::path& relativeFolder) {
    std::string identity = FileIdentity(input);
    if (!identity.empty()) {
      const auto [first, added] = firstNamed_.emplace(identity, input);
      if (!added) {
        plan_->skipped.push_back(Utf8Of(input) + ": the same file as " + Utf8Of(first->second) +
                                 ", named already");
        return;
      }
    }
    fs::path name = input.stem();
    name += PathOf(options_.suffix);
    name += OutputExtensionFor(input, options_.format);
    const fs::path folder = options_.outputDirectory.empty()
                                ? input.parent_path()
                                : options_.outputDirectory / relativeFolder;
    pictures_.push_back({input, folder / name});
    identities_.push_back(std::move(identity));
  }

  // The pictures directly inside `folder`, and with `recursive` those below it, in name order
  // so that runs are repeatable. As find and du do, the walk follows no link to a folder (a
  // link to a folder above would take it round for ever; one to / the whole system); and it
  // leaves out the output folder, whose reliefs a second run would filter again.
  void AddFolder(const fs::path& folder, const fs::path& relativeFolder) {
    std::error_code status;
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(folder, status), end; !status && it != end;
         it.increment(status)) {
      entries.push_back(*it);
    }
    if (status) {
      plan_->refused.push_back(Utf8Of(folder) + ": cannot list: " + status.message());
      return;
    }
    std::sort(entries.begin(), entries.end());
    const size_t before = pictures_.size();
    bool subfolderPictures = false;
    for (const fs::directory_entry& entry : entries) {
      if (entry.is_directory(status)) {
        if (!options_.recursive) {
          subfolderPictures = subfolderPictures || HoldsPictures(entry.path());
        } else if (entry.is_symlink(status)) {
          plan_->skipped.push_back(Utf8Of(entry.path()) + ": " + kLinkedFolder);
        } else if (!fs::equivalent(entry.path(), options_.outputDirectory, status)) {
          AddFolder(entry.path(), relativeFolder / entry.path().filename());
        }
      } else if (!IsPictureName(entry.path())) {
        plan_->skipped.push_back(Utf8Of(entry.path()) + ": " + kNoPictureName);
      } else if (options_.outputDirectory.empty() &&
                 EndsInSuffix(Utf8Of(entry.path().stem()), options_.suffix)) {
        // Beside their inputs, the outputs of an earlier run are known by their names alone.
        plan_->skipped.push_back(Utf8Of(entry.path()) + ": an earlier output (its name ends in " +
                                 options_.suffix + ")");
      } else {
        AddPicture(entry.path(), relativeFolder);
      }
    }
    // Said rather than ending in nothing filtered and nothing failed.
    if (pictures_.size() == before && subfolderPictures) {
      plan_->refused.push_back("no pictures in " + Utf8Of(folder) +
                               "; its subfolders are taken with -r");
    }
  }

  // Whether a picture named on the command line is an earlier output beside its input: its
  // base name ends in the suffix, and a picture with the base name before it lies beside it.
  bool BesideItsOriginal(const fs::path& input) {
    const std::string stem = Utf8Of(input.stem());
    if (!options_.outputDirectory.empty() || !EndsInSuffix(stem, options_.suffix)) return false;
    const std::string original = stem.substr(0, stem.size() - options_.suffix.size());
    const fs::path folder = input.parent_path();
    const std::string key = Key(folder.empty() ? fs::path(".") : folder, folder);
    auto listed = pictureStems_.find(key);
    if (listed == pictureStems_.end()) {
      std::set<std::string> stems;
      std::error_code status;
      for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, status), end;
           !status && it != end; it.increment(status)) {
        if (IsPictureName(it->path())) stems.insert(Key(it->path().stem(), folder));
      }
      listed = pictureStems_.emplace(key, std::move(stems)).first;
    }
    return listed->second.count(Key(original, folder)) > 0;
  }

  // An input that is another picture's output: with a suffix an earlier output, passed over
  // (its own picture is not filtered); without, the picture that would write over it is
  // refused. Whichever ran first would otherwise be read while the other replaces it.
  void PassOverOutputsAmongInputs() {
    std::map<std::string, size_t> inputAt;
    for (size_t i = 0; i < pictures_.size(); ++i) {
      if (!identities_[i].empty()) inputAt.emplace(identities_[i], i);
    }
    std::vector<bool> left(pictures_.size(), false);
    for (size_t i = 0; i < pictures_.size(); ++i) {
      const std::string identity = FileIdentity(pictures_[i].output);
      const auto other = identity.empty() ? inputAt.end() : inputAt.find(identity);
      // Its own input is CheckPictureJob's to tell.
      if (other == inputAt.end() || other->second == i) continue;
      const BatchPicture& earlier = pictures_[other->second];
      if (!options_.suffix.empty()) {
        if (!left[other->second]) {
          plan_->skipped.push_back(Utf8Of(earlier.input) + ": an earlier output (of " +
                                   Utf8Of(pictures_[i].input) + ")");
        }
        left[other->second] = true;
      } else if (!left[i]) {
        plan_->refused.push_back(Utf8Of(pictures_[i].input) + ": its output " +
                                 Utf8Of(pictures_[i].output) + " is the input " +
                                 Utf8Of(earlier.input) + " of this run too");
        left[i] = true;
      }
    }
    std::vector<BatchPicture> kept;
    for (size_t i = 0; i < pictures_.size(); ++i) {
      if (!left[i]) kept.push_back(std::move(pictures_[i]));
    }
    pictures_ = std::move(kept);
  }

  // Two names in `folder` are one file's when their keys are the same: as the folder compares
  // names, asked of it once (FolderIgnoresCase).
  std::string Key(const fs::path& name, const fs::path& folder) {
    const auto [asked, first] = ignoresCase_.emplace(Utf8Of(folder.lexically_normal()), false);
    if (first) asked->second = FolderIgnoresCase(folder);
    const std::string key = Utf8Of(name.lexically_normal());
    return asked->second ? Lowercase(key) : key;
  }

  const BatchOptions& options_;
  BatchPlan* const plan_;
  // The pictures found, in order, before their outputs are looked at, and each one's input's
  // identity (FileIdentity; empty where the system did not tell it).
  std::vector<BatchPicture> pictures_;
  std::vector<std::string> identities_;
  // Each input file's identity (FileIdentity), and the path it was first named by.
  std::map<std::string, fs::path> firstNamed_;
  // The base names of the pictures in each folder BesideItsOriginal looked in, as Key
  // compares them.
  std::map<std::string, std::set<std::string>> pictureStems_;
  // Whether each folder Key was asked about ignores case.
  std::map<std::string, bool> ignoresCase_;
};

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
  Planner planner(options, plan);
  for (const std::string& input : inputs) planner.AddNamed(input);
  return planner.Finish(error);
}
