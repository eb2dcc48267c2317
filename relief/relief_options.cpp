/*
 * Reads the command line in two steps: a table of options whose `take` functions store each value
 * in a ReliefArguments, then the rules on which options go together. ParseArguments does both,
 * passing the table to ParseCommandLine, while ReliefOptionNames walks the same table just for the
 * names. The `take` functions keep a pointer to the arguments they fill, so that object must stay
 * alive and in place while the table is in use.
 */
#include "relief/relief_options.h"

#include "relief/help_text.h"
#include "relief/name_patterns.h"
#include "relief/picture/filter_picture.h"

namespace {

// A number from `low` to `high`, or nothing.
std::optional<int> NumberIn(const std::string& text, int low, int high) {
  // Nine digits at most, so the number fits an int and std::stoi cannot throw. Only digits pass:
  // "007" gives 7, while "+5", "-1" and "1.5" give nothing.
  if (text.empty() || text.size() > 9 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  const int number = std::stoi(text);
  if (number < low || number > high) return std::nullopt;
  return number;
}

// `option`, marked as one that applies to each picture.
CommandOption ForEachPicture(CommandOption option) {
  option.forEachPicture = true;
  return option;
}

// `options` with each one marked for each picture also noted, as given, in `perPicture`.
std::vector<CommandOption> NotingPerPictureOptions(std::vector<CommandOption> options,
                                                   std::vector<std::string>* perPicture) {
  for (CommandOption& option : options) {
    if (!option.forEachPicture) continue;
    // The old `take` is moved into the new function that replaces it, so storing the value still
    // works as before. An empty `needs` marks an option without a value: --quality 90 is noted as
    // "--quality" and "90", --strip as "--strip" alone. The name noted is the first long one,
    // whichever spelling was used.
    option.take = [take = std::move(option.take), name = "--" + option.names[0],
                   takesValue = !option.needs.empty(),
                   perPicture](const std::string& value, std::string* error) {
      // A refused value is not noted, so workers are handed only what was accepted here.
      if (!take(value, error)) return false;
      perPicture->push_back(name);
      if (takesValue) perPicture->push_back(value);
      return true;
    };
  }
  return options;
}

}  // namespace

// Each row gives the long names, the short letter (0 for none), what value the option needs (empty
// for none) and the function that takes it. The small functions below build the common kinds of
// `take`.
std::vector<CommandOption> ReliefOptions(ReliefArguments* parsed) {
  auto set = [](bool* flag, bool value) {
    return [flag, value](const std::string&, std::string*) {
      *flag = value;
      return true;
    };
  };
  // An empty value is kept as well and differs from an option not given; the rule on --suffix ''
  // depends on that.
  auto keep = [](std::optional<std::string>* field) {
    return [field](const std::string& value, std::string*) {
      *field = value;
      return true;
    };
  };
  auto count = [](std::optional<int>* field, const std::string& option) {
    // The field is written before the check, so a refused value such as 0 or 257 leaves it empty,
    // even if it held a number before.
    return [field, option](const std::string& value, std::string* error) {
      *field = NumberIn(value, 1, 256);
      if (!*field) *error = option + " takes a number from 1 to 256, not '" + value + "'";
      return field->has_value();
    };
  };
  // --gray and --color write the same field, 1 or 0, so the one taken last holds.
  auto gray = [parsed](int32_t value) {
    return [parsed, value](const std::string&, std::string*) {
      parsed->choice.gray = value;
      return true;
    };
  };
  return {
      {{"direction"},
       0,
       "a value: ul-lr or lr-ul",
       [parsed](const std::string& value, std::string* error) {
         if (value != "ul-lr" && value != "lr-ul") {
           *error = "--direction takes ul-lr or lr-ul, not '" + value + "'";
           return false;
         }
         // The test above leaves only two values: ul-lr becomes 0 and lr-ul becomes 1.
         parsed->choice.direction = value == "ul-lr" ? 0 : 1;
         return true;
       }},
      {{"gray", "grey"}, 0, "", gray(1)},
      {{"color", "colour"}, 0, "", gray(0)},
      {{"settings-dir"}, 0, "a directory", keep(&parsed->settingsDirectory)},
      ForEachPicture({{"plugin"}, 0, "a module path", keep(&parsed->plugin)}),
      ForEachPicture({{"quality"},
                      0,
                      "a number from 1 to 100",
                      [parsed](const std::string& value, std::string* error) {
                        const std::optional<int> quality = NumberIn(value, 1, 100);
                        if (!quality) {
                          *error = "--quality takes a number from 1 to 100, not '" + value + "'";
                          return false;
                        }
                        // Reached only with 1 to 100; a refused value leaves the quality as it
                        // was.
                        parsed->write.quality = *quality;
                        return true;
                      }}),
      ForEachPicture({{"no-auto-orient"}, 0, "", set(&parsed->autoOrient, false)}),
      ForEachPicture({{"strip"}, 0, "", set(&parsed->strip, true)}),
      ForEachPicture({{"force"}, 0, "", set(&parsed->force, true)}),
      ForEachPicture({{"skip-existing"}, 0, "", set(&parsed->skipExisting, true)}),
      {{"dry-run"}, 0, "", set(&parsed->dryRun, true)},
      {{"output-dir"}, 'o', "a folder", keep(&parsed->outputDirectory)},
      {{"suffix"},
       0,
       "a text to add to each name",
       [parsed](const std::string& value, std::string* error) {
         // Both kinds of slash are refused on every system, so the text can only lengthen a name
         // and not lead into another folder.
         if (value.find_first_of("/\\") != std::string::npos) {
           *error = "--suffix takes a text for the name, not a path: '" + value + "'";
           return false;
         }
         parsed->suffix = value;
         return true;
       }},
      {{"files-from"},
       0,
       "a file listing the INPUTs (- for standard input)",
       keep(&parsed->filesFrom)},
      {{"null"}, '0', "", set(&parsed->nullList, true)},
      {{"format"},
       0,
       "a type: " + FormatValues(),
       [parsed](const std::string& value, std::string* error) {
         // The lookup takes a file name's extension, hence the dot in front: "png" is looked up as
         // ".png".
         parsed->format = OutputFormatFor("." + value);
         if (!parsed->format) {
           *error = "--format takes " + FormatValues() + ", not '" + value + "'";
           return false;
         }
         return true;
       }},
      {{"recursive"}, 'r', "", set(&parsed->recursive, true)},
      {{"parents"}, 0, "", set(&parsed->parents, true)},
      {{"jobs"}, 'j', "a number of pictures at once", count(&parsed->jobs, "--jobs")},
      ForEachPicture({{"threads"}, 0, "a number of threads", count(&parsed->threads, "--threads")}),
      {{"quiet"}, 'q', "", set(&parsed->quiet, true)},
      {{"verbose"}, 'v', "", set(&parsed->verbose, true)},
      {{"options"}, 0, "", set(&parsed->options, true)},
      {{"help"}, 'h', "", set(&parsed->help, true)},
      {{"version"}, 'V', "", set(&parsed->version, true)},
      {{kWorkerOption}, 0, "a settings directory", keep(&parsed->workerSettings), true},
  };
}

// `error` has to be empty on entry, because several returns below take an empty `error` to mean
// success. The rules run from the special runs to the batch and then to the single picture, and
// the first one broken gives the message.
bool ParseArguments(const std::vector<std::string>& arguments, ReliefArguments* parsed,
                    std::string* error) {
  if (!ParseCommandLine(arguments,
                        NotingPerPictureOptions(ReliefOptions(parsed), &parsed->perPicture),
                        &parsed->files, error)) {
    return false;
  }
  // Done before the rules, since they count the files: a pattern that stands for three pictures
  // counts as three.
  parsed->files = ExpandNamePatterns(parsed->files);
  // Help and version come before the rules, so they are answered even when the other options do
  // not go together.
  if (parsed->help || parsed->version) return true;
  if (parsed->options) {
    if (!parsed->settingsDirectory) {
      *error = "--options needs --settings-dir DIR: the directory whose choice it edits";
    } else if (!parsed->files.empty() || !parsed->choice.Empty() || parsed->force) {
      *error = "--options takes only --settings-dir DIR and --plugin PATH";
    }
    return error->empty();
  }
  // A worker gets its pictures on standard input and its options from the batch that started it,
  // so the rules on INPUT and OUTPUT do not apply.
  if (parsed->workerSettings) return true;
  if (parsed->force && parsed->skipExisting) {
    *error = "--force replaces existing outputs and --skip-existing keeps them: give one";
    return false;
  }
  if (parsed->nullList && !parsed->filesFrom) {
    *error = "-0 (--null) goes with --files-from FILE";
    return false;
  }
  if (parsed->parents && !parsed->outputDirectory) {
    *error = "--parents goes with --output-dir DIR, under which each INPUT keeps its path";
    return false;
  }
  if (parsed->suffix && parsed->suffix->empty() && !parsed->outputDirectory) {
    *error = "--suffix '' without --output-dir DIR would name each output as its input";
    return false;
  }
  // A batch needs at least one source of inputs, but a list from --files-from is enough by itself.
  // Whether that list holds anything is not looked at here.
  if (parsed->outputDirectory || parsed->suffix) {
    if (parsed->files.empty() && !parsed->filesFrom) {
      *error = "missing INPUT: the pictures or folders to filter";
    }
    return error->empty();
  }
  if (parsed->filesFrom) {
    *error =
        "--files-from goes with --output-dir DIR or --suffix TEXT, which say where "
        "the outputs go";
    return false;
  }
  const bool toStream = parsed->files.size() == 2 && parsed->files[1] == kStandardStream;
  // From here on it is a single picture. The chain lets through exactly two files, and --format
  // just when the second is "-": "in.png - --format png" passes, while "in.png out.png --format
  // png" does not.
  if ((parsed->format && !toStream) || parsed->recursive || parsed->jobs) {
    *error =
        "--format, --recursive and --jobs go with --output-dir DIR (or --format with - as OUTPUT)";
  } else if (toStream && !parsed->format) {
    *error = "- as OUTPUT (standard output) needs --format TYPE";
  } else if (parsed->files.size() < 2) {
    *error = parsed->files.empty() ? "missing INPUT and OUTPUT" : "missing OUTPUT";
  } else if (parsed->files.size() > 2) {
    *error = "too many files: '" + parsed->files[2] + "' (only INPUT and OUTPUT)";
  }
  return error->empty();
}

std::vector<std::string> ReliefOptionNames() {
  // Only there to give the table something to point to: no `take` function is called here, so
  // nothing is filled in.
  ReliefArguments unused;
  std::vector<std::string> names;
  for (const CommandOption& option : ReliefOptions(&unused)) {
    if (option.hidden) continue;
    for (const std::string& name : option.names) names.push_back("--" + name);
    if (option.letter != 0) names.push_back(std::string("-") + option.letter);
  }
  return names;
}
