// Command lines read as getopt_long reads them, against a table of options: a command lists its
// options as rows and gets bundled short options, both forms of long values, `--` and
// suggestions for what it does not know.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct CommandOption {
  // Its long names without the dashes; the first is the one help and messages use, the others
  // are other spellings of it ("color", "colour").
  std::vector<std::string> names;
  // Its short option, or 0.
  char letter = 0;
  // For an option that takes a value: what it needs, as "--NAME needs ..." says it ("a
  // folder"); empty for a switch.
  std::string needs;
  // Takes the option: its value, or "" for a switch. False with the whole reason in `error`.
  std::function<bool(const std::string& value, std::string* error)> take;
  // Used between the tool's own processes only: never suggested or completed.
  bool hidden = false;
  // Applies to each picture on its own, so that a command which has other processes filter
  // its pictures hands the option on to them as it was given.
  bool forEachPicture = false;
};

// Reads `arguments` against `options`: switches bundle (-rq), a value follows its letter in the
// same argument or the next (-j4, -qo DIR) and its long name after `=` or in the next argument
// (--jobs=4, --jobs 4); `--` ends the options, and "-" alone is no option. Everything that is
// no option lands in `operands`, in order. False with the reason in `error` at the first wrong
// option; an unknown one names the nearest known one when there is one.
bool ParseCommandLine(const std::vector<std::string>& arguments,
                      const std::vector<CommandOption>& options, std::vector<std::string>* operands,
                      std::string* error);

// The visible long option (with its dashes) nearest to `unknown` (with or without them) by
// the edits a typing slip makes, or the only one `unknown` begins; "" when none is near enough
// to be meant.
std::string NearestOption(const std::string& unknown, const std::vector<CommandOption>& options);
