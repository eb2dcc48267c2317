// The options dialog through the stand-in's headless dialog, worked as a user would.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>

#include "dialog/options_dialog.h"
#include "dialog/resource.h"
#include "host/settings_directory.h"
#include "platform/stand_in_windows.h"
#include "plugin/plugin_api.h"
#include "tests/support/reference_relief.h"
#include "tests/support/relief_dialog_model.h"
#include "tests/support/rgb_image.h"

namespace {

// The rectangle is 211 wide and 163 high and starts well off centre. On the 1024 by 768 screen
// that SetUp sets, a centred dialog belongs at 406, 302, so one left where the template put it can
// be told apart.
constexpr RECT kStartRect = {30, 40, 30 + 211, 40 + 163};

// How the user ends the dialog.
enum class Ending { Ok, Cancel, CloseCommand };

// An ASSERT that fails here leaves only this helper, not the callback that called it, so the
// caller's next lines still run. The close command has no button, so it goes as a message and has
// no click result to check.
void End(HWND dialog, Ending ending) {
  switch (ending) {
    case Ending::Ok:
      ASSERT_TRUE(StandInClickButton(dialog, IDOK));
      break;
    case Ending::Cancel:
      ASSERT_TRUE(StandInClickButton(dialog, IDCANCEL));
      break;
    case Ending::CloseCommand:
      SendMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
      break;
  }
}

// The settings record, the dialog definition, the screen size and the installed user are global
// and outlive a test, so SetUp gives them known values again. The directory and the host window
// belong to the fixture object, which gtest makes anew for each test. Tests go through Show for
// the full path of load, dialog and save, or through ShowProcedure when they need the dialog's own
// result.
class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(directory_.Valid());
    DefineTemplate(kStartRect);
    StandInSetScreenSize(1024, 768);
    // Loading without a file leaves the other fields as they are in memory, so values from an
    // earlier test would otherwise end up in the files compared here.
    g_filterSettings = {};
  }
  // A user installed straight by a test, not through Show, would otherwise stay for the next one,
  // together with whatever its callback refers to.
  void TearDown() override { StandInSetDialogUser(nullptr); }

  static void DefineTemplate(const RECT& rect) {
    std::vector<StandInControl> controls;
    for (const TemplateControl& control : ReliefTemplate().controls) {
      controls.push_back({control.id, control.style});
    }
    StandInDefineDialog("RELIEFDLG", rect, controls);
  }
  // FilterOption as the host calls it, with `user` working the dialog; false when the
  // dialog was not shown.
  bool Show(const std::function<void(HWND)>& user) {
    // Stays false when the callback never runs. FilterOption's result cannot tell, since it is 1
    // in both cases.
    bool shown = false;
    StandInSetDialogUser([&](HWND dialog) {
      shown = true;
      EXPECT_EQ(StandInDialogParent(dialog), host_.Handle());
      user(dialog);
    });
    // The callback holds references to locals of this call, so it is taken out again before they
    // go.
    EXPECT_EQ(FilterOption(host_.Handle(), Dir().c_str()), 1);
    StandInSetDialogUser(nullptr);
    return shown;
  }
  // The dialog procedure on its own, with `user` working it: what DialogBoxParamA returned.
  static INT_PTR ShowProcedure(const std::function<void(HWND)>& user) {
    // DialogBoxParamA's value comes back unchanged, whereas FilterOption answers 1 however the
    // dialog ended.
    StandInSetDialogUser(user);
    const INT_PTR result = DialogBoxParamA(nullptr, IDD_RELIEF, nullptr, OptionsDialogProc, 0);
    StandInSetDialogUser(nullptr);
    return result;
  }
  void Store(const std::vector<uint8_t>& bytes) { ASSERT_TRUE(WriteSettingsFile(Dir(), bytes)); }
  std::optional<std::vector<uint8_t>> File() const { return ReadSettingsFile(Dir()); }
  std::string Dir() const { return directory_.Path(); }

  TemporaryDirectory directory_;
  MessageWindow host_{[](uint32_t, uintptr_t, intptr_t) {}};
};

TEST_F(DialogTest, OpensShowingTheLoadedChoice) {
  for (const OpeningCase& test : OpeningCases()) {
    SCOPED_TRACE(test.name);
    // Without this, a case that has no file would open with the file of the case before it. After
    // Cancel the comparison also shows that none was created.
    std::filesystem::remove(Dir() + kSettingsFile);
    if (test.file) Store(*test.file);
    EXPECT_TRUE(Show([&](HWND dialog) {
      EXPECT_EQ(ReadShownStates(dialog), test.shown);
      End(dialog, Ending::Cancel);
    }));
    EXPECT_EQ(File(), test.file);
  }
}

// The clicks change the record at once; only OK keeps them in the file. Cancel and the
// close command leave the clicked values in memory, where the next load replaces them.
TEST_F(DialogTest, OkSavesCancelAndCloseCommandDoNot) {
  const std::pair<Ending, const char*> endings[] = {
      {Ending::Ok, "OK"}, {Ending::Cancel, "Cancel"}, {Ending::CloseCommand, "close command"}};
  for (auto [ending, name] : endings) {
    SCOPED_TRACE(name);
    // Stored again for each ending, because OK has changed the file. The load also brings gray
    // back to 0; starting from the 1 left in memory, the click would turn it off.
    Store(StoredFile(0, 0));
    EXPECT_TRUE(Show([&](HWND dialog) {
      ASSERT_TRUE(StandInClickButton(dialog, IDC_LOWER_RIGHT));
      ASSERT_TRUE(StandInClickButton(dialog, IDC_GRAY));
      EXPECT_EQ(ReadShownStates(dialog), (ShownStates{BST_UNCHECKED, BST_CHECKED, BST_CHECKED}));
      End(dialog, ending);
      EXPECT_FALSE(StandInClickButton(dialog, IDC_GRAY)) << "the dialog is still open";
    }));
    EXPECT_EQ(File(), ending == Ending::Ok ? StoredFile(1, 1) : StoredFile(0, 0));
    EXPECT_EQ(g_filterSettings.direction, 1);
    EXPECT_EQ(g_filterSettings.gray, 1);
  }
}

TEST_F(DialogTest, OkWithoutChangeStillWritesTheFile) {
  // A marker that no default sets. With no file, the load sets direction and gray to 1 and leaves
  // this 9, so finding it in the file shows that OK writes the other fields too.
  g_filterSettings.kernel[2] = 9;
  EXPECT_TRUE(Show([](HWND dialog) { End(dialog, Ending::Ok); }));
  std::vector<uint8_t> expected = SettingsBytes(1, 1);
  SetSettingsField(expected, 2, 9);
  EXPECT_EQ(File(), expected);
}

TEST_F(DialogTest, GrayClickedTwice) {
  struct Case {
    int32_t stored, first, second;
  };
  // A click turns any nonzero value into 0 and 0 into 1. So 2 goes to 0 and then 1, and neither 2
  // nor -7 ever comes back.
  for (const Case& test : {Case{0, 1, 0}, Case{1, 0, 1}, Case{2, 0, 1}, Case{-7, 0, 1}}) {
    SCOPED_TRACE("stored gray " + std::to_string(test.stored));
    Store(StoredFile(0, test.stored));
    Show([&](HWND dialog) {
      for (int32_t expected : {test.first, test.second}) {
        ASSERT_TRUE(StandInClickButton(dialog, IDC_GRAY));
        EXPECT_EQ(g_filterSettings.gray, expected);
        // BST_UNCHECKED is 0 and BST_CHECKED is 1, so the stored value can be compared with the
        // button state directly.
        EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_GRAY), static_cast<UINT>(expected));
      }
      End(dialog, Ending::Ok);
    });
    EXPECT_EQ(File(), StoredFile(0, test.second));
  }
}

// From a direction outside 0-1, neither button is checked until one is chosen.
TEST_F(DialogTest, DirectionButtonsStoreTheirDirection) {
  Store(StoredFile(5, 0));
  Show([](HWND dialog) {
    ASSERT_TRUE(StandInClickButton(dialog, IDC_UPPER_LEFT));
    EXPECT_EQ(g_filterSettings.direction, 0);
    EXPECT_EQ(ReadShownStates(dialog), (ShownStates{BST_CHECKED, BST_UNCHECKED, BST_UNCHECKED}));
    ASSERT_TRUE(StandInClickButton(dialog, IDC_LOWER_RIGHT));
    EXPECT_EQ(g_filterSettings.direction, 1);
    EXPECT_EQ(ReadShownStates(dialog), (ShownStates{BST_UNCHECKED, BST_CHECKED, BST_UNCHECKED}));
    // A second click on the chosen button must keep it chosen, unlike the check box, which
    // toggles.
    ASSERT_TRUE(StandInClickButton(dialog, IDC_LOWER_RIGHT));
    EXPECT_EQ(g_filterSettings.direction, 1);
    EXPECT_FALSE(StandInClickButton(dialog, IDC_STATIC)) << "the group box took a click";
    End(dialog, Ending::Ok);
  });
  EXPECT_EQ(File(), StoredFile(1, 0));
}

TEST_F(DialogTest, CommandsChangeOnlyTheirField) {
  struct Case {
    int id;
    int32_t direction, gray;
  };
  // Direction 7 and gray 3 are values no button stores, so any write shows. Gray goes from 3 to 0,
  // since 3 counts as on. OK and Cancel leave the record alone here; ending the dialog is the
  // procedure's part.
  const Case cases[] = {{IDC_GRAY, 7, 0},
                        {IDC_UPPER_LEFT, 0, 3},
                        {IDC_LOWER_RIGHT, 1, 3},
                        {IDOK, 7, 3},
                        {IDCANCEL, 7, 3},
                        {IDC_STATIC, 7, 3},
                        {0, 7, 3},
                        {99, 7, 3},
                        {101, 7, 3},
                        {109, 7, 3},
                        {112, 7, 3},
                        {0xFFFF, 7, 3}};
  for (const Case& test : cases) {
    FilterSettings settings = {};
    for (int32_t& field : settings.kernel) field = 4;
    settings.direction = 7;
    settings.gray = 3;
    FilterSettings expected = settings;
    expected.direction = test.direction;
    expected.gray = test.gray;
    ApplyOptionsCommand(test.id, &settings);
    // Comparing the whole record also catches a change to a kernel field, each of which holds 4.
    EXPECT_EQ(std::memcmp(&settings, &expected, sizeof settings), 0) << "command " << test.id;
  }
}

// Messages straight to the procedure: it answers 0 to each, reads only the low half of a
// command, and ends the dialog with 1 for OK and 0 for Cancel or the close command.
TEST_F(DialogTest, ProcedureRoutesMessages) {
  // What ShowProcedure returns when the user is done and the dialog has not been ended. It differs
  // from both 0 and 1.
  constexpr INT_PTR kStillOpen = -1;
  constexpr UINT kWmClose = 0x0010;
  struct Case {
    UINT message;
    WPARAM wParam;
    INT_PTR result;
  };
  // For example, (5 << 16) | IDOK is 0x50001, whose low half is 1, so it counts as OK. SC_CLOSE
  // must match exactly within the low half: one more keeps the dialog open. A plain close message
  // does not end it either.
  const Case cases[] = {
      {WM_COMMAND, IDOK, 1},
      {WM_COMMAND, (5u << 16) | IDOK, 1},
      {WM_COMMAND, IDCANCEL, 0},
      {WM_COMMAND, 0xFFFF0000u | IDCANCEL, 0},
      {WM_COMMAND, 0x10000u | IDC_GRAY, kStillOpen},
      {WM_COMMAND, 3, kStillOpen},
      {WM_SYSCOMMAND, SC_CLOSE, 0},
      {WM_SYSCOMMAND, (WPARAM{0xABCD} << 16) | SC_CLOSE, 0},
      {WM_SYSCOMMAND, 0xF020, kStillOpen},
      {WM_SYSCOMMAND, SC_CLOSE + 1, kStillOpen},
      {kWmClose, 0, kStillOpen},
      {WM_USER, IDOK, kStillOpen},
  };
  for (const Case& test : cases) {
    const INT_PTR result = ShowProcedure(
        [&](HWND dialog) { EXPECT_EQ(SendMessageA(dialog, test.message, test.wParam, 0), 0); });
    EXPECT_EQ(result, test.result)
        << "message 0x" << std::hex << test.message << " wParam 0x" << test.wParam;
  }
}

// x = (screen width - w) / 2, y likewise, truncated toward zero; the size is kept.
TEST_F(DialogTest, CentresOnTheScreen) {
  struct Case {
    int screenWidth, screenHeight;
    RECT start;
    int x, y;
  };
  // The third case is larger than its screen and fixes the rounding: (200 - 301) / 2 is -101 / 2,
  // which gives -50, and (100 - 151) / 2 gives -25. Rounding down would give -51 and -26.
  const Case cases[] = {
      {1024, 768, {30, 40, 30 + 211, 40 + 163}, 406, 302},
      {800, 600, {-50, -20, -50 + 200, -20 + 100}, 300, 250},
      {200, 100, {5, 5, 5 + 301, 5 + 151}, -50, -25},
      {640, 480, {0, 0, 640, 480}, 0, 0},
  };
  for (const Case& test : cases) {
    DefineTemplate(test.start);
    StandInSetScreenSize(test.screenWidth, test.screenHeight);
    RECT rect = {};
    // The rectangle is read while the dialog is open and kept outside the callback for the checks
    // below.
    ShowProcedure([&rect](HWND dialog) {
      GetWindowRect(dialog, &rect);
      End(dialog, Ending::Cancel);
    });
    const int width = test.start.right - test.start.left;
    const int height = test.start.bottom - test.start.top;
    EXPECT_EQ(rect.left, test.x) << test.screenWidth << " - " << width;
    EXPECT_EQ(rect.top, test.y) << test.screenHeight << " - " << height;
    EXPECT_EQ(rect.right - rect.left, width);
    EXPECT_EQ(rect.bottom - rect.top, height);
  }
}

// A dialog that cannot be shown gives -1, which is nonzero: the settings go back as loaded.
TEST_F(DialogTest, DialogThatCannotBeShownWritesTheLoadedSettingsBack) {
  struct Case {
    const char* name;
    std::optional<std::vector<uint8_t>> file;
    std::vector<uint8_t> expected;
  };
  // In memory before each load: field 0 is 5 and gray is 9.
  std::vector<uint8_t> defaults = SettingsBytes(1, 1);
  // The load replaces gray's 9 with the default 1 but leaves field 0 at 5.
  SetSettingsField(defaults, 0, 5);
  std::vector<uint8_t> longer = StoredFile(0, 0);
  // Bytes past the record are ignored on loading, and the file written back has only the record's
  // length.
  longer.resize(100, 0xab);
  std::vector<uint8_t> shorter = StoredFile(0, 0);
  // 60 bytes hold fifteen four-byte fields. Gray lies beyond them and keeps its 9 from memory,
  // while field 0 is read as 0.
  shorter.resize(60);
  std::vector<uint8_t> shorterWritten = StoredFile(0, 0);
  SetSettingsField(shorterWritten, kGrayField, 9);
  const Case cases[] = {
      {"no file", std::nullopt, defaults},
      {"100 bytes", longer, StoredFile(0, 0)},
      {"60 bytes", shorter, shorterWritten},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    std::filesystem::remove(Dir() + kSettingsFile);
    if (test.file) Store(*test.file);
    // Each load changes the record, so the starting values are set again for every case.
    g_filterSettings = {};
    g_filterSettings.kernel[0] = 5;
    g_filterSettings.gray = 9;
    EXPECT_EQ(FilterOption(host_.Handle(), Dir().c_str()), 1);  // no user installed
    EXPECT_EQ(File(), test.expected);
  }
}

TEST_F(DialogTest, UnknownTemplateCannotBeShown) {
  // A user is installed so that the -1 can only come from the unknown name, not from a missing
  // user.
  StandInSetDialogUser([](HWND dialog) { End(dialog, Ending::Ok); });
  EXPECT_EQ(DialogBoxParamA(nullptr, "otherdlg", nullptr, OptionsDialogProc, 0), -1);
}

// The run leaves its preset in the record; with no file, OK then writes it into fields 0-13.
TEST_F(DialogTest, OkAfterAFilterRunWritesThePreset) {
  Store(StoredFile(0, 0));
  RgbImage image = FlatImage(3, 2, 1, 2, 3);
  ASSERT_EQ(RunFilter(FilterProc, image, Dir()), 1);
  // With the file gone, the next load sets direction and gray to 1, not the stored zeros, and
  // keeps the fields the run left in memory.
  std::filesystem::remove(Dir() + kSettingsFile);
  EXPECT_TRUE(Show([](HWND dialog) { End(dialog, Ending::Ok); }));
  std::vector<uint8_t> expected = SettingsBytes(1, 1);
  const int32_t preset[14] = {0, 0, 0, 0, -3, 1, 0, 1, 1, 127, 1, 1, 1, 1};
  for (size_t field = 0; field < 14; ++field) SetSettingsField(expected, field, preset[field]);
  EXPECT_EQ(File(), expected);
}

}  // namespace
