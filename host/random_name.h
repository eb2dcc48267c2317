// Names for private temporary files and directories that no other run guesses.
#pragma once

#include <string>

// `prefix` followed by `letters` random lower-case letters and digits.
std::string RandomName(const std::string& prefix, int letters);
