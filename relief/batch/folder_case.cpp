#include "relief/batch/folder_case.h"

#include <cctype>
#include <set>
#include <string>
#include <system_error>

#include "host/interrupt_cleanup.h"
#include "host/random_name.h"
#include "host/utf8_path.h"

namespace fs = std::filesystem;

namespace {

// The folder, or when it does not exist the nearest one above it that does.
fs::path ExistingFolder(fs::path folder) {
  std::error_code status;
  while (!folder.empty() && !fs::is_directory(folder, status)) {
    const fs::path parent = folder.parent_path();
    if (parent == folder) break;
    folder = parent;
  }
  return folder.empty() ? fs::path(".") : folder;
}

// `name` with the case of its ASCII letters swapped; `name` itself when it has none.
std::string OtherCase(std::string name) {
  for (char& c : name) {
    const unsigned char letter = static_cast<unsigned char>(c);
    c = static_cast<char>(std::islower(letter) ? std::toupper(letter) : std::tolower(letter));
  }
  return name;
}

// Where the folder can be asked neither way (nothing in it, and nothing of ours may go in), it
// is taken to compare names as the system's folders mostly do.
#ifdef _WIN32
constexpr bool kUsuallyIgnoresCase = true;
#else
constexpr bool kUsuallyIgnoresCase = false;
#endif

}  // namespace

bool FolderIgnoresCase(const fs::path& folder) {
  const fs::path existing = ExistingFolder(folder);
  std::error_code status;
  // A name with a letter already there answers without writing anything: whether its other
  // case names a file too, one not listed apart.
  std::set<std::string> names;
  for (fs::directory_iterator it(existing, status), end; !status && it != end;
       it.increment(status)) {
    names.insert(Utf8Of(it->path().filename()));
  }
  for (const std::string& name : names) {
    const std::string other = OtherCase(name);
    if (other == name) continue;
    return names.count(other) == 0 && fs::exists(existing / PathOf(other), status);
  }
  // None: a probe folder of our own, made only where the name is free and with nothing in it
  // to lose.
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string name = RandomName(".relief-case-", 12);
    if (!fs::create_directory(existing / name, status)) {
      if (!status) continue;
      break;
    }
    const InterruptCleanup cleanup(existing / name, InterruptCleanup::Kind::Directory);
    const bool ignores = fs::exists(existing / OtherCase(name), status);
    fs::remove(existing / name, status);
    return ignores;
  }
  return kUsuallyIgnoresCase;
}
