// Which file a path names, whatever the path: the same picture named twice, or an output that
// is an input of the same run, is found by it.
#pragma once

#include <filesystem>
#include <string>

// A text that only paths to the same file share (links and other spellings included); empty
// when the file cannot be asked, as for one that does not exist.
std::string FileIdentity(const std::filesystem::path& path);
