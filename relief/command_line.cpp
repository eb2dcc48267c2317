/*
 * Turns arguments into calls of the option table's `take` functions and collects the rest as
 * operands. ParseCommandLine goes through them once from left to right and acts at once, so
 * options ahead of a wrong one have already taken effect when it returns false. Names must match
 * exactly; a miss goes to NearestOption, which ranks the visible names by TypingDistance, and its
 * answer ends up in the error text.
 */
#include "relief/command_line.h"

#include <algorithm>
#include <cstddef>

namespace {

// Edits between `a` and `b`: a letter left out, added, changed, or two swapped.
size_t TypingDistance(const std::string& a, const std::string& b) {
  // d[i][j] is the distance between the first i letters of `a` and the first j of `b`; row and
  // column 0 are pure additions or omissions.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t changed = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + changed});
      // Two neighbouring letters swapped cost one edit instead of two changes: "colro" is 1 away
      // from "color".
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

const CommandOption* LongOption(const std::string& name,
                                const std::vector<CommandOption>& options) {
  for (const CommandOption& option : options) {
    if (std::find(option.names.begin(), option.names.end(), name) != option.names.end()) {
      return &option;
    }
  }
  return nullptr;
}

const CommandOption* ShortOption(char letter, const std::vector<CommandOption>& options) {
  for (const CommandOption& option : options) {
    // Options without a letter hold 0 and must not match a null character in an argument.
    if (option.letter != 0 && option.letter == letter) return &option;
  }
  return nullptr;
}

std::string Unknown(const std::string& given, const std::string& nearest) {
  return "unknown option '" + given + "'" +
         (nearest.empty() ? "" : "; did you mean '" + nearest + "'?");
}

}  // namespace

bool ParseCommandLine(const std::vector<std::string>& arguments,
                      const std::vector<CommandOption>& options, std::vector<std::string>* operands,
                      std::string* error) {
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--") {
      operands->insert(operands->end(), arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                       arguments.end());
      return true;
    }
    if (argument.size() < 2 || argument[0] != '-') {
      operands->push_back(argument);
      continue;
    }
    // The value of the option just read: what follows it in its own argument, else the next.
    auto take = [&](const CommandOption& option, const std::string& given,
                    const std::string* attached) {
      if (option.needs.empty()) return option.take("", error);
      if (attached != nullptr) return option.take(*attached, error);
      if (i + 1 >= arguments.size()) {
        *error = given + " needs " + option.needs;
        return false;
      }
      // Advancing the outer loop's index keeps the value from being read again as an argument. It
      // is taken whatever it looks like: "-o -q" gives o the value "-q".
      return option.take(arguments[++i], error);
    };
    if (argument[1] == '-') {
      const size_t equals = argument.find('=');
      // For "--jobs=4" `equals` is 6 and the name is 4 letters long. Without an equals sign the
      // count is huge, and substr stops at the end.
      const std::string name = argument.substr(2, equals - 2);
      const CommandOption* option = LongOption(name, options);
      if (option == nullptr) {
        *error = Unknown("--" + name, NearestOption(name, options));
        return false;
      }
      if (equals == std::string::npos) {
        if (!take(*option, "--" + name, nullptr)) return false;
        continue;
      }
      // Checked here because the lambda passes "" to a switch and would silently lose the attached
      // value.
      if (option->needs.empty()) {
        *error = "--" + name + " takes no value";
        return false;
      }
      const std::string value = argument.substr(equals + 1);
      if (!take(*option, "--" + name, &value)) return false;
      continue;
    }
    for (size_t at = 1; at < argument.size(); ++at) {
      const std::string given = std::string("-") + argument[at];
      const CommandOption* option = ShortOption(argument[at], options);
      if (option == nullptr) {
        // "-colour" is more likely a long option short of a dash than letters run together.
        const std::string nearest =
            argument.size() > 2 ? NearestOption(argument.substr(1), options) : "";
        *error = Unknown(argument.size() > 2 ? given + "' in '" + argument : given, nearest);
        return false;
      }
      // In "-qj4" the switch q is taken first, then j gets the remaining "4" and the bundle ends.
      if (!option->needs.empty() && at + 1 < argument.size()) {
        const std::string value = argument.substr(at + 1);
        if (!take(*option, given, &value)) return false;
        break;
      }
      if (!take(*option, given, nullptr)) return false;
    }
  }
  return true;
}

std::string NearestOption(const std::string& unknown, const std::vector<CommandOption>& options) {
  // An argument of dashes alone gives npos, which min turns into the size: substr then returns ""
  // instead of throwing.
  const std::string name = unknown.substr(std::min(unknown.find_first_not_of('-'), unknown.size()));
  if (name.empty()) return "";
  // A slip of a letter in a short name, of up to three in a long one.
  const size_t nearEnough = std::max<size_t>(1, std::min<size_t>(3, name.size() / 3));
  std::string nearest;
  // One past the limit, so a distance equal to it still counts; on a tie the earlier name stays.
  // Names of 4, 6 and 9 letters allow 1, 2 and 3 edits.
  size_t best = nearEnough + 1;
  std::string begun;
  int begins = 0;
  for (const CommandOption& option : options) {
    if (option.hidden) continue;
    for (const std::string& known : option.names) {
      const size_t distance = TypingDistance(name, known);
      if (distance < best) {
        best = distance;
        nearest = known;
      }
      // Counts options, not spellings: "col" begins both "color" and "colour" but adds one when
      // they belong to the same option.
      if (known.rfind(name, 0) == 0 && begun != option.names.front()) {
        begun = option.names.front();
        ++begins;
      }
    }
  }
  // A beginning counts only when no name is near enough and a single option fits: "thumb" is 5
  // edits from "thumbnails", yet can still suggest it.
  if (nearest.empty() && begins == 1) nearest = begun;
  return nearest.empty() ? "" : "--" + nearest;
}
