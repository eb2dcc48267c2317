// What the relief tool says of itself: its help, manual, completion and README, each option's
// spellings, and the dialog where there is none.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "host/settings_directory.h"
#include "relief/codecs/format_table.h"
#include "relief/help_text.h"
#include "relief/relief_options.h"
#include "relief/system_calls.h"
#include "tests/support/loaded_plugin.h"
#include "tests/support/picture_file.h"
#include "tests/support/relief_test_fixture.h"
#include "tests/support/tool_run.h"

namespace fs = std::filesystem;

namespace {

// Runs the relief tool as a child process and checks its output and exit status against the tables
// linked into the tests. ReliefOptionNames() and FormatTable() drive the loops, so an option or
// written format missing from the help, man page or completion fails here. NamesOption, OneLine
// and CompletedValues turn those texts into something that can be searched despite wrapping and
// neighbouring names. The writers' limits are also tried directly through OpenRowWriter, and the
// option spellings by comparing the pictures and messages of two runs.
TEST_F(ReliefTest, OptionsDialogOnlyWhereThereAreDialogs) {
  const bool shown = DialogSupportHere() == DialogSupport::Shown;
  if (shown && module_->filterOption != nullptr) {
    GTEST_SKIP() << "the dialog waits for a user; the plug-in's own tests drive it";
  }
  const ProcessResult run =
      RunProcess(ReliefPath(), {"--options", "--settings-dir", directory_.Path()});
  EXPECT_EQ(run.status, 1);
  // Where dialogs exist, this line is reached only with a plug-in that lacks the export, so the
  // message names that plug-in; elsewhere it names the options to use instead.
  EXPECT_EQ(run.err, shown ? "relief: " + DefaultPluginPath() +
                                 ": has no FilterOption export, so no options dialog\n"
                           : "relief: the options dialog needs Windows; here give the choice with "
                             "--direction and --gray or --color, starting from DIR's with "
                             "--settings-dir DIR\n");
  // A refused dialog must not leave a settings file behind.
  EXPECT_TRUE(fs::is_empty(directory_.Path()));
}

// Whether `text` names `option` as an option: followed by what ends a name there.
bool NamesOption(const std::string& text, const std::string& option) {
  // A rejected match does not end the search, which goes on one character later: "-q" is first met
  // inside "--quality" and may still stand alone further on.
  for (size_t at = text.find(option); at != std::string::npos; at = text.find(option, at + 1)) {
    // The text's own start and end count as a space, so a name at either edge is still recognised.
    const char before = at > 0 ? text[at - 1] : ' ';
    const char after = at + option.size() < text.size() ? text[at + option.size()] : ' ';
    // A dash before the match means the tail of a long option, as "-v" in "--version". The
    // character after must be one of those listed, so a name followed by a full stop does not
    // count.
    if (before != '-' && std::string(" ,=|'\n").find(after) != std::string::npos) return true;
  }
  return false;
}

TEST_F(ReliefTest, HelpAndManualExplainEveryOption) {
  const ProcessResult help = RunProcess(ReliefPath(), {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  for (const char* text :
       {"relief [options] INPUT OUTPUT", "--direction ul-lr|lr-ul", "\"UpperLeft->LowerRight\"",
        "\"LowerRight->UpperLeft\"", "--settings-dir DIR", "--plugin PATH", "--quality N",
        "Limits:", "Memory:", "Exit status:"}) {
    EXPECT_NE(help.out.find(text), std::string::npos) << text;
  }
  // The man page as its source has it, dashes unescaped.
  const Bytes page = ReadBytes(FixturePath("../../relief/relief.1"));
  ASSERT_FALSE(page.empty());
  std::string manual(page.begin(), page.end());
  // After the erase `at` stands on the dash itself, and the search resumes there: "\-\-gray"
  // becomes "-\-gray", then "--gray".
  for (size_t at = manual.find("\\-"); at != std::string::npos; at = manual.find("\\-", at)) {
    manual.erase(at, 1);
  }
  for (const std::string& option : ReliefOptionNames()) {
    EXPECT_TRUE(NamesOption(help.out, option)) << "help: " << option;
    EXPECT_TRUE(NamesOption(manual, option)) << "man page: " << option;
  }
  for (const char* option : {"--version", "-V"}) {
    const ProcessResult version = RunProcess(ReliefPath(), {option});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "relief " ZY_RLF_VERSION "\n");
  }
  EXPECT_EQ(RunProcess(ReliefPath(), {"-h"}).out, help.out);
}

// `text` with every run of spaces and line ends as one space.
std::string OneLine(const std::string& text) {
  // Extraction skips leading and trailing white space too, so "  a\n  b " gives "a b" and blank
  // text gives an empty string.
  std::istringstream words(text);
  std::string line;
  for (std::string word; words >> word;) line += (line.empty() ? "" : " ") + word;
  return line;
}

TEST(ReliefDocumentsTest, HelpReadmeAndManualSayWhatEachFormatCarries) {
  const std::string carried = OneLine(CarriedMetadataText());
  // These also keep the searches below meaningful, since an empty `carried` would be found in any
  // text.
  for (const char* kind : {"the ICC profile into", "EXIF", "XMP", "a comment into",
                           "the resolution into", "On Windows"}) {
    EXPECT_NE(carried.find(kind), std::string::npos) << kind;
  }
  EXPECT_NE(OneLine(RunProcess(ReliefPath(), {"--help"}).out).find(carried), std::string::npos);
  for (const char* document : {"../../README.md", "../../relief/relief.1"}) {
    const Bytes bytes = ReadBytes(FixturePath(document));
    ASSERT_FALSE(bytes.empty()) << document;
    EXPECT_NE(OneLine(std::string(bytes.begin(), bytes.end())).find(carried), std::string::npos)
        << document << " should say, as the format table has it: " << carried;
  }
}

// The words the completion offers after `option`: its `compgen -W '...'` list.
std::vector<std::string> CompletedValues(const std::string& completion, const std::string& option) {
  // Matches a case label indented by at least four spaces and ending its line; an option that
  // shares its label with others is found only as the last, after four spaces.
  const size_t at = completion.find("    " + option + ")\n");
  const size_t start = completion.find("compgen -W '", at);
  if (at == std::string::npos || start == std::string::npos) return {};
  // The 12 is the length of "compgen -W '". For "compgen -W 'ul-lr lr-ul'" at 0 the closing quote
  // is at 23, which leaves 23 - 12 = 11 characters.
  std::istringstream words(
      completion.substr(start + 12, completion.find('\'', start + 12) - start - 12));
  std::vector<std::string> values;
  for (std::string word; words >> word;) values.push_back(word);
  return values;
}

// The help states each writer's own limit, from the format table; each writer takes that side
// and refuses one more.
TEST_F(ReliefTest, HelpStatesTheWritersOwnLimits) {
  const std::string help = RunProcess(ReliefPath(), {"--help"}).out;
  // A figure written out here, so a changed limit in the table is noticed even when the help
  // follows it.
  EXPECT_NE(help.find("JPEG 65500,"), std::string::npos) << help;
  for (const FormatRow& row : FormatTable()) {
    if (row.writer == nullptr || row.longestWrittenSide >= kMaxPictureSide) continue;
    const std::string limit = std::to_string(row.longestWrittenSide);
    SCOPED_TRACE(row.name);
    EXPECT_NE(help.find(std::string(row.name) + " " + limit), std::string::npos);
    for (const int64_t side : {row.longestWrittenSide, row.longestWrittenSide + 1}) {
      ImageInfo info;
      // One row is enough to reach the limit, and keeps the picture small.
      info.width = static_cast<int32_t>(side);
      info.height = 1;
      std::FILE* file = std::tmpfile();
      ASSERT_NE(file, nullptr);
      std::string error;
      const std::unique_ptr<RowWriter> writer =
          OpenRowWriter(file, row.format, info, WriteOptions(), &error);
      // A build without the WebP encoder may say so at the limit itself. One pixel more must still
      // give the size message below, so the size has to be checked before the encoder is missed.
      if (side == row.longestWrittenSide && error == kNoWebpEncoder) {
        EXPECT_EQ(row.format, ImageFormat::Webp);
      } else if (side == row.longestWrittenSide) {
        ASSERT_TRUE(writer) << error;
        const Bytes pixels(info.RowBytes(), 0x33);
        EXPECT_TRUE(writer->WriteRow(pixels.data(), &error) && writer->Finish(&error)) << error;
      } else {
        EXPECT_FALSE(writer);
        // For a row named JPEG with the limit 65500 this reads "JPEG holds at most 65500 pixels a
        // side, not 65501x1".
        EXPECT_EQ(error, std::string(row.name) + " holds at most " + limit +
                             " pixels a side, not " + std::to_string(side) + "x1");
      }
      std::fclose(file);
    }
  }
}

TEST(ReliefCompletionTest, CompletesEveryOptionAndValue) {
  const Bytes file = ReadBytes(FixturePath("../../packaging/relief.bash"));
  ASSERT_FALSE(file.empty());
  const std::string completion(file.begin(), file.end());
  for (const std::string& option : ReliefOptionNames()) {
    EXPECT_TRUE(NamesOption(completion, option)) << option;
  }
  EXPECT_EQ(CompletedValues(completion, "--direction"),
            (std::vector<std::string>{"ul-lr", "lr-ul"}));
  const std::vector<std::string> formats = CompletedValues(completion, "--format");
  // Checks one direction, that each offered name is a format the tool can write; the loop below
  // checks the other, and fails if the list came back empty.
  for (const std::string& format : formats) EXPECT_TRUE(OutputFormatFor("." + format)) << format;
  for (const FormatRow& row : FormatTable()) {
    if (row.writes.empty()) continue;
    // Drops the leading dot, ".png" to "png". Only a row's first ending has to be offered.
    const std::string name = row.writes[0].substr(1);
    EXPECT_NE(std::find(formats.begin(), formats.end(), name), formats.end()) << name;
  }
}

// Other spellings, bundled letters and both forms of a value do what the plain form does.
TEST_F(ReliefTest, EveryFormOfAnOptionMeansTheSame) {
  // When both colour options are given, the last one wins. "{settings}" stands for a folder whose
  // path is known only at run time.
  const struct {
    std::vector<std::string> given;
    std::vector<std::string> plain;
  } cases[] = {
      {{"--colour", "--direction=ul-lr"}, {"--color", "--direction", "ul-lr"}},
      {{"--grey"}, {"--gray"}},
      {{"--color", "--grey"}, {"--gray"}},
      {{"--grey", "--colour"}, {"--color"}},
      {{"--quality=40", "-qv"}, {"--quality", "40", "-q", "-v"}},
      {{"--settings-dir={settings}"}, {"--settings-dir", "{settings}"}},
  };
  fs::create_directories(fs::u8path(Work("settings")));
  ASSERT_TRUE(WriteSettingsFile(Work("settings/"), SettingsBytes(0, 0)));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given[0]);
    std::string outputs[2];
    std::string errors[2];
    const std::vector<std::string>* forms[2] = {&c.given, &c.plain};
    for (int form = 0; form < 2; ++form) {
      std::vector<std::string> arguments;
      for (const std::string& argument : *forms[form]) {
        arguments.push_back(Replaced(argument, {{"{settings}", Work("settings")}}));
      }
      // Both forms write the same out.jpg, so that their messages can be compared; the second run
      // needs --force to replace the first one's file.
      arguments.insert(arguments.end(), {"--force", FixturePath("photo.jpg"), Work("out.jpg")});
      const ProcessResult run = RunProcess(ReliefPath(), arguments);
      ASSERT_EQ(run.status, 0) << run.err;
      const Bytes written = ReadBytes(Work("out.jpg"));
      outputs[form].assign(written.begin(), written.end());
      errors[form] = run.err;
    }
    // Compared inside EXPECT_TRUE, so a mismatch does not print two whole JPEG files.
    EXPECT_TRUE(outputs[0] == outputs[1]);
    EXPECT_EQ(errors[0], errors[1]);
  }
}

TEST_F(ReliefTest, VerboseNamesWhatReadThePicture) {
  const ProcessResult run =
      RunProcess(ReliefPath(), {"-v", FixturePath("rgb.ppm"), Work("verbose.png")});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "relief: " + FixturePath("rgb.ppm") + ": read by relief's PNM reader\n");
  // Without -v a successful run must leave standard error empty.
  const ProcessResult quiet = RunProcess(ReliefPath(), {FixturePath("rgb.ppm"), Work("plain.png")});
  EXPECT_EQ(quiet.err, "");
}

}  // namespace
