// What `relief --help` prints, its lists of formats drawn from the format table.
#pragma once

#include <string>

// The values "--format" takes: each written format's first extension, without its dot.
std::string FormatValues();

// What each written format carries of a picture's metadata, in both builds, as the format
// table has it: one paragraph, which the README and the manual page give word for word.
std::string CarriedMetadataText();

// The whole help text, ending in a line end.
std::string HelpText();
