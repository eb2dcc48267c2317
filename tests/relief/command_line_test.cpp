// Command lines read against a table of options as getopt_long reads them, and the suggestion
// an unknown option gets.
#include "relief/command_line.h"

#include <gtest/gtest.h>

namespace {

// A table like a command's, each option taken noting itself (and its value) in `taken`.
std::vector<CommandOption> TestOptions(std::string* taken) {
  // Builds one callback per option. It keeps the caller's string by pointer, so that string must
  // outlive the table, and it keeps the name as a bare pointer, which is fine for the literals
  // passed below. Names are joined by single spaces in the order the callbacks run, so "-rj 4"
  // leaves "recursive jobs=4".
  auto note = [taken](const char* name) {
    return [taken, name](const std::string& value, std::string* error) {
      // The one value refused, so that a case can check that a callback's own error reaches the
      // caller. The text uses the long name even when the short letter was typed: "-jbad" reports
      // "--jobs".
      if (value == "bad") {
        *error = std::string("--") + name + " takes no 'bad'";
        return false;
      }
      *taken += std::string(taken->empty() ? "" : " ") + name + (value.empty() ? "" : "=" + value);
      return true;
    };
  };
  // An empty description marks an option without a value; otherwise its words complete the error,
  // as in "-j needs a count". A 0 means no short letter. The note holds the first name alone, so
  // "--colour" is recorded as "color". "quiet" and "quality" share "qu" to give an ambiguous
  // beginning, and the final true keeps "secret" out of suggestions while it still parses.
  return {
      {{"recursive"}, 'r', "", note("recursive")},
      {{"quiet"}, 'q', "", note("quiet")},
      {{"quality"}, 0, "a number", note("quality")},
      {{"output-dir"}, 'o', "a folder", note("output-dir")},
      {{"jobs"}, 'j', "a count", note("jobs")},
      {{"color", "colour"}, 0, "", note("color")},
      {{"no-auto-orient"}, 0, "", note("no-auto-orient")},
      {{"secret"}, 0, "a word", note("secret"), true},
  };
}

TEST(CommandLineTest, ReadsOptionsAsGetoptDoes) {
  const struct {
    std::vector<std::string> arguments;
    std::string taken;
    std::vector<std::string> operands;
  } cases[] = {
      {{"-rq", "in"}, "recursive quiet", {"in"}},
      {{"-qo", "out", "in"}, "quiet output-dir=out", {"in"}},
      {{"-qoout", "in"}, "quiet output-dir=out", {"in"}},
      {{"-j4"}, "jobs=4", {}},
      {{"-rj", "4"}, "recursive jobs=4", {}},
      {{"--jobs=4"}, "jobs=4", {}},
      {{"--jobs", "4"}, "jobs=4", {}},
      // A value is the next argument whatever it looks like, as getopt takes it.
      {{"--jobs", "-r"}, "jobs=-r", {}},
      {{"-o", "--"}, "output-dir=--", {}},
      {{"--output-dir=a=b"}, "output-dir=a=b", {}},
      {{"--colour", "--color"}, "color color", {}},
      {{"in", "-q", "out"}, "quiet", {"in", "out"}},
      {{"-q", "--", "-r", "--jobs"}, "quiet", {"-r", "--jobs"}},
      {{"-", "-q"}, "quiet", {"-"}},
      {{"--secret", "word"}, "secret=word", {}},
      {{}, "", {}},
  };
  for (const auto& c : cases) {
    std::string trace;
    for (const std::string& argument : c.arguments) trace += argument + " ";
    SCOPED_TRACE(trace);
    std::string taken;
    std::vector<std::string> operands;
    std::string error;
    // The table is built anew for each case, bound to this case's empty string, so nothing noted
    // by an earlier case can leak in.
    EXPECT_TRUE(ParseCommandLine(c.arguments, TestOptions(&taken), &operands, &error)) << error;
    EXPECT_EQ(taken, c.taken);
    EXPECT_EQ(operands, c.operands);
  }
}

TEST(CommandLineTest, SaysWhatIsWrongAndWhatWasMeant) {
  const struct {
    std::vector<std::string> arguments;
    std::string error;
  } cases[] = {
      {{"--colr"}, "unknown option '--colr'; did you mean '--color'?"},
      {{"--colouur"}, "unknown option '--colouur'; did you mean '--colour'?"},
      {{"--recursve"}, "unknown option '--recursve'; did you mean '--recursive'?"},
      {{"--jbos"}, "unknown option '--jbos'; did you mean '--jobs'?"},
      {{"--outputdir=x"}, "unknown option '--outputdir'; did you mean '--output-dir'?"},
      {{"--no-auto"}, "unknown option '--no-auto'; did you mean '--no-auto-orient'?"},
      {{"--o"}, "unknown option '--o'; did you mean '--output-dir'?"},
      // Begun by two options: neither is more likely than the other.
      {{"--qu"}, "unknown option '--qu'"},
      {{"--sideways"}, "unknown option '--sideways'"},
      // Used between the tool's processes: a user is never pointed to it.
      {{"--secrt"}, "unknown option '--secrt'"},
      {{"-x"}, "unknown option '-x'"},
      {{"-rx"}, "unknown option '-x' in '-rx'"},
      {{"-colour"}, "unknown option '-c' in '-colour'; did you mean '--colour'?"},
      {{"--quiet=yes"}, "--quiet takes no value"},
      {{"--quiet="}, "--quiet takes no value"},
      {{"-j"}, "-j needs a count"},
      {{"-qj"}, "-j needs a count"},
      {{"in", "--jobs"}, "--jobs needs a count"},
      {{"--jobs=bad"}, "--jobs takes no 'bad'"},
      {{"-jbad"}, "--jobs takes no 'bad'"},
  };
  for (const auto& c : cases) {
    // Names the case by its first argument, so each row needs at least one.
    SCOPED_TRACE(c.arguments[0]);
    std::string taken;
    std::vector<std::string> operands;
    std::string error;
    // What was taken before the failure is left unchecked.
    EXPECT_FALSE(ParseCommandLine(c.arguments, TestOptions(&taken), &operands, &error));
    // Compares the beginning alone, so a message may go on after the expected text.
    EXPECT_EQ(error.substr(0, c.error.size()), c.error);
    // The prefix check would let an unwanted suggestion through: "unknown option '--qu'" also
    // begins a message that goes on to propose "--quiet". Rows that expect no suggestion therefore
    // rule one out here.
    if (c.error.find("did you mean") == std::string::npos) {
      EXPECT_EQ(error.find("did you mean"), std::string::npos) << error;
    }
  }
}

}  // namespace
