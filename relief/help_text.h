// What `relief --help` prints, its lists of formats drawn from the format table.
#pragma once

#include <string>

// The values "--format" takes: each written format's first extension, without its dot.
std::string FormatValues();

// The whole help text, ending in a line end.
std::string HelpText();
