// Whether a folder tells names apart by case. Natively most do, but a FAT or exFAT stick, or a
// casefolded folder, does not; on Windows most do not, but a folder may be made to.
#pragma once

#include <filesystem>

// Whether names in `folder` that differ only in case name one file there. A folder that does
// not exist yet is asked of the nearest one above it, in which it would be made. Asked of the
// folder itself: through a name it holds, or where it holds none with a letter, a probe of
// our own (an empty folder of a random name, gone at once).
bool FolderIgnoresCase(const std::filesystem::path& folder);
