// Names with * and ? in them, as Windows programs take them: a Windows shell hands them over
// as typed, where a POSIX one has already put the files they match in their place.
#pragma once

#include <string>
#include <vector>

// `names` with each pattern in its last part (* any run of characters, ? any one) replaced
// by the files and folders it matches, in name order, behind the folder part as typed. A name
// that is an existing file is taken as it is, and a pattern that matches nothing stays as
// given, so that the run names it. Natively the names as they are.
std::vector<std::string> ExpandNamePatterns(const std::vector<std::string>& names);
