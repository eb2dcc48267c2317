// The real DLL and its real dialog on Windows (under Wine and Xvfb): the module loaded as the
// host loads it, its exports found by ordinal, and the "Relief" dialog worked from a second
// thread as a user would, while FilterOption runs it on the main thread.
//
// The executable has two other modes besides the tests:
//   --run-filter DIR DIRECTION GRAY  one filter run in a fresh process; exit code 0 when it
//                                    gives the relief for that choice
//   --show-dialog DIR                holds the dialog open for a screenshot: writes the dialog's
//                                    screen rectangle to DIR "shown", waits for DIR "release"
//                                    (a minute at most), then cancels
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <thread>

#include "dialog/resource.h"
#include "host/plugin_module.h"
#include "host/settings_directory.h"
#include "tests/support/reference_relief.h"
#include "tests/support/relief_dialog_model.h"
#include "tests/support/rgb_image.h"
#include "tests/support/start_process_windows.h"

namespace {

// How long the dialog may take to appear, and to go once the user has ended it.
constexpr ULONGLONG kDialogTimeoutMs = 20000;
constexpr ULONGLONG kEndTimeoutMs = 5000;
constexpr DWORD kChildTimeoutMs = 60000;

bool WaitFor(const std::function<bool()>& condition, ULONGLONG timeoutMs) {
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  while (!condition()) {
    if (GetTickCount64() > deadline) return false;
    Sleep(20);
  }
  return true;
}

// What a user's session with the dialog came to.
struct DialogRun {
  int32_t result = 0;     // what FilterOption returned
  bool shown = false;     // the dialog appeared
  bool leftOpen = false;  // the user's actions did not end it; it was closed for them
};

// Runs FilterOption on this thread, as the host does, while `user` works the dialog from a
// second thread once it is on the screen (it is shown after WM_INITDIALOG). Whatever the user
// does, the dialog goes in the end, so a failed check never leaves the test waiting.
DialogRun RunDialog(FilterOptionFunction filterOption, HWND parent, const std::string& directory,
                    const std::function<void(HWND)>& user) {
  DialogRun run;
  std::atomic<bool> returned{false};
  std::thread helper([&] {
    HWND dialog = nullptr;
    const bool visible = WaitFor(
        [&] {
          dialog = FindWindowA("#32770", "Relief");
          return returned || (dialog != nullptr && IsWindowVisible(dialog));
        },
        kDialogTimeoutMs);
    if (returned) return;
    if (visible) {
      run.shown = true;
      user(dialog);
    }
    if (!WaitFor([&] { return returned.load(); }, kEndTimeoutMs)) {
      run.leftOpen = true;
      if (dialog != nullptr) PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
    }
  });
  run.result = filterOption(parent, directory.c_str());
  returned = true;
  helper.join();
  return run;
}

// A click as BM_CLICK gives it: the button's own handling (an automatic radio button checks
// itself and clears its group, a check box toggles), then its notification to the dialog.
void Click(HWND dialog, int id) {
  SendMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0);
}

enum class Ending { Ok, Cancel, CloseCommand };

void End(HWND dialog, Ending ending) {
  switch (ending) {
    case Ending::Ok:
      Click(dialog, IDOK);
      break;
    case Ending::Cancel:
      Click(dialog, IDCANCEL);
      break;
    case Ending::CloseCommand:
      SendMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
      break;
  }
}

// The predefined button class, whichever way a template names it: ordinal 0x0080, or its
// name in any case (class names compare case-blind).
std::string ButtonClassAsButton(const std::string& name) {
  return name == "#128" || _stricmp(name.c_str(), "button") == 0 ? "Button" : name;
}

// Reads a DIALOG resource (DLGTEMPLATE and its DLGITEMTEMPLATEs). Anything the template
// holds beyond what the layout records (extended styles, a menu, a window class, creation
// data) is named in `extras`.
class TemplateReader {
 public:
  TemplateReader(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}

  DialogTemplateLayout Read(std::string* extras) {
    DialogTemplateLayout layout;
    layout.style = Dword();
    if (Dword() != 0) *extras += "dialog extended style; ";
    const uint16_t count = Word();
    layout.x = Short();
    layout.y = Short();
    layout.width = Short();
    layout.height = Short();
    if (!NameOrOrdinal().empty()) *extras += "menu; ";
    if (!NameOrOrdinal().empty()) *extras += "window class; ";
    layout.caption = NameOrOrdinal();
    layout.pointSize = 0;
    if (layout.style & DS_SETFONT) {
      layout.pointSize = Word();
      layout.font = NameOrOrdinal();
    }
    for (uint16_t i = 0; i < count && !failed_; ++i) {
      at_ = (at_ + 3) & ~size_t{3};
      TemplateControl control;
      control.style = Dword();
      if (Dword() != 0) *extras += "control extended style; ";
      control.x = Short();
      control.y = Short();
      control.width = Short();
      control.height = Short();
      control.id = static_cast<int16_t>(Word());
      control.className = ButtonClassAsButton(NameOrOrdinal());
      control.text = NameOrOrdinal();
      if (Word() != 0) *extras += "creation data; ";
      layout.controls.push_back(control);
    }
    if (failed_) *extras += "template cut short; ";
    return layout;
  }

 private:
  uint16_t Word() {
    if (at_ + 2 > size_) {
      failed_ = true;
      return 0;
    }
    const uint16_t value = static_cast<uint16_t>(bytes_[at_] | bytes_[at_ + 1] << 8);
    at_ += 2;
    return value;
  }
  uint32_t Dword() {
    const uint32_t low = Word();
    return low | static_cast<uint32_t>(Word()) << 16;
  }
  int Short() { return static_cast<int16_t>(Word()); }
  // A zero-terminated UTF-16 string, or 0xFFFF and an ordinal ("#n"); 0 alone is empty.
  std::string NameOrOrdinal() {
    const uint16_t first = Word();
    if (first == 0xFFFF) return "#" + std::to_string(Word());
    std::string text;
    for (uint16_t c = first; c != 0 && !failed_; c = Word()) {
      text += c < 0x80 ? static_cast<char>(c) : '?';
    }
    return text;
  }

  const uint8_t* bytes_;
  size_t size_;
  size_t at_ = 0;
  bool failed_ = false;
};

std::vector<WORD> Languages(HMODULE module, LPCSTR type, LPCSTR name) {
  std::vector<WORD> languages;
  EnumResourceLanguagesA(
      module, type, name,
      [](HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR list) -> BOOL {
        reinterpret_cast<std::vector<WORD>*>(list)->push_back(language);
        return TRUE;
      },
      reinterpret_cast<LONG_PTR>(&languages));
  return languages;
}

std::vector<std::string> ResourceNames(HMODULE module, LPCSTR type) {
  std::vector<std::string> names;
  EnumResourceNamesA(
      module, type,
      [](HMODULE, LPCSTR, LPSTR name, LONG_PTR list) -> BOOL {
        reinterpret_cast<std::vector<std::string>*>(list)->push_back(
            IS_INTRESOURCE(name) ? "#" + std::to_string(reinterpret_cast<uintptr_t>(name))
                                 : std::string(name));
        return TRUE;
      },
      reinterpret_cast<LONG_PTR>(&names));
  return names;
}

// Empty when a run over a fixed picture gives the relief for `direction` and `gray`.
std::string FilterMismatch(const PluginModule& module, const std::string& directory,
                           int32_t direction, int32_t gray) {
  std::mt19937 random(29);
  RgbImage image = RandomImage(11, 7, random);
  const RgbImage expected = ReferenceRelief(image, direction, gray != 0);
  if (RunFilter(module.filterProc, image, directory) != 1) return "FilterProc failed";
  return FirstDifference(expected, image);
}

// Quoted for a Windows command line: backslashes before the closing quote are doubled.
// Runs this executable again in a process of its own and stores its exit code; returns what
// went wrong, if anything.
std::string RunThisExecutable(const std::string& arguments, DWORD* exitCode) {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  if (length == 0 || length == sizeof path) return "no path of its own";
  std::string command = QuotedArgument(path) + " " + arguments;
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!StartProcess(path, command, FALSE, &startup, &process)) {
    return "CreateProcess failed: " + std::to_string(GetLastError());
  }
  std::string error;
  if (WaitForSingleObject(process.hProcess, kChildTimeoutMs) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 1);
    error = "no exit within " + std::to_string(kChildTimeoutMs) + " ms";
  } else {
    GetExitCodeProcess(process.hProcess, exitCode);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return error;
}

class DialogHostTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    module_ = PluginModule::Open(DefaultPluginPath(), &error).release();
    ASSERT_NE(module_, nullptr) << error;
    // The host's own main window, never shown: the dialog's owner.
    host_ = CreateWindowExA(0, "STATIC", "Host", WS_OVERLAPPEDWINDOW, 0, 0, 320, 240, nullptr,
                            nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(host_, nullptr);
  }
  static void TearDownTestSuite() {
    DestroyWindow(host_);
    delete module_;
    module_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(module_, nullptr);
    ASSERT_NE(module_->filterOption, nullptr);
    ASSERT_TRUE(directory_.Valid());
  }
  static HMODULE Handle() { return GetModuleHandleA(DefaultPluginPath().c_str()); }
  DialogRun Show(const std::function<void(HWND)>& user) {
    const DialogRun run = RunDialog(module_->filterOption, host_, Dir(), user);
    EXPECT_EQ(run.result, 1);
    EXPECT_TRUE(run.shown) << "no visible dialog captioned \"Relief\"";
    EXPECT_FALSE(run.leftOpen) << "the dialog stayed open";
    return run;
  }
  void Store(const std::vector<uint8_t>& bytes) { ASSERT_TRUE(WriteSettingsFile(Dir(), bytes)); }
  std::optional<std::vector<uint8_t>> File() const { return ReadSettingsFile(Dir()); }
  std::string Dir() const { return directory_.Path(); }

  static PluginModule* module_;
  static HWND host_;
  TemporaryDirectory directory_;
};
PluginModule* DialogHostTest::module_ = nullptr;
HWND DialogHostTest::host_ = nullptr;

TEST_F(DialogHostTest, ExportsSitAtTheirOrdinals) {
  const std::pair<int, const char*> exports[] = {
      {1, "FilterGetTitle"}, {2, "FilterProc"}, {3, "FilterOption"}, {10, "DllMain"}};
  for (auto [ordinal, name] : exports) {
    void* found = module_->FindExport(ordinal, name);
    EXPECT_NE(found, nullptr) << ordinal;
    EXPECT_EQ(found, reinterpret_cast<void*>(GetProcAddress(Handle(), name))) << name;
  }
  for (int ordinal : {4, 5, 6, 7, 8, 9, 11}) {
    EXPECT_EQ(module_->FindExport(ordinal, ""), nullptr) << "ordinal " << ordinal;
  }
  // The module entry at 10 answers TRUE; given the module's own handle it changes nothing.
  auto* entry =
      reinterpret_cast<BOOL(WINAPI*)(HINSTANCE, DWORD, LPVOID)>(module_->FindExport(10, "DllMain"));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry(Handle(), DLL_THREAD_ATTACH, nullptr), TRUE);
}

TEST_F(DialogHostTest, ResourcesHoldTheTemplateAndTheTitleString) {
  const HMODULE module = Handle();
  EXPECT_EQ(ResourceNames(module, RT_DIALOG), std::vector<std::string>{"RELIEFDLG"});
  const WORD english = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
  EXPECT_EQ(Languages(module, RT_DIALOG, "RELIEFDLG"), std::vector<WORD>{english});
  EXPECT_NE(FindResourceA(module, IDD_RELIEF, RT_DIALOG), nullptr) << "looked up as the code does";

  HRSRC resource = FindResourceExA(module, RT_DIALOG, "RELIEFDLG", english);
  ASSERT_NE(resource, nullptr);
  HGLOBAL loaded = LoadResource(module, resource);
  ASSERT_NE(loaded, nullptr);
  std::string extras;
  const DialogTemplateLayout actual =
      TemplateReader(static_cast<const uint8_t*>(LockResource(loaded)),
                     SizeofResource(module, resource))
          .Read(&extras);
  const DialogTemplateLayout& expected = ReliefTemplate();
  EXPECT_EQ(extras, "");
  EXPECT_EQ(DescribeFrame(actual), DescribeFrame(expected));
  for (size_t i = 0; i < expected.controls.size() && i < actual.controls.size(); ++i) {
    EXPECT_EQ(Describe(actual.controls[i]), Describe(expected.controls[i])) << "control " << i;
  }

  // String 100 lives in block 100 / 16 + 1 of the string table; it is the only string there.
  EXPECT_EQ(ResourceNames(module, RT_STRING), std::vector<std::string>{"#7"});
  EXPECT_EQ(Languages(module, RT_STRING, MAKEINTRESOURCEA(7)), std::vector<WORD>{english});
  for (UINT id = 96; id < 112; ++id) {
    char text[32] = {};
    const int length = LoadStringA(module, id, text, sizeof text);
    EXPECT_EQ(std::string(text, static_cast<size_t>(length)), id == IDS_TITLE ? "Relief" : "")
        << "string " << id;
  }
}

TEST_F(DialogHostTest, OpensCentredShowingTheLoadedChoice) {
  for (const OpeningCase& test : OpeningCases()) {
    SCOPED_TRACE(test.name);
    std::filesystem::remove(Dir() + kSettingsFile);
    if (test.file) Store(*test.file);
    Show([&](HWND dialog) {
      EXPECT_EQ(ReadShownStates(dialog), test.shown);
      EXPECT_EQ(GetWindow(dialog, GW_OWNER), host_);
      RECT rect;
      ASSERT_TRUE(GetWindowRect(dialog, &rect));
      EXPECT_EQ(rect.left, (GetSystemMetrics(SM_CXSCREEN) - (rect.right - rect.left)) / 2);
      EXPECT_EQ(rect.top, (GetSystemMetrics(SM_CYSCREEN) - (rect.bottom - rect.top)) / 2);
      End(dialog, Ending::Cancel);
    });
    EXPECT_EQ(File(), test.file);
  }
}

TEST_F(DialogHostTest, OkSavesCancelAndCloseCommandDoNot) {
  const std::pair<Ending, const char*> endings[] = {
      {Ending::Ok, "OK"}, {Ending::Cancel, "Cancel"}, {Ending::CloseCommand, "close command"}};
  for (auto [ending, name] : endings) {
    SCOPED_TRACE(name);
    Store(StoredFile(0, 0));
    Show([&](HWND dialog) {
      Click(dialog, IDC_LOWER_RIGHT);
      Click(dialog, IDC_GRAY);
      EXPECT_EQ(ReadShownStates(dialog), (ShownStates{BST_UNCHECKED, BST_CHECKED, BST_CHECKED}));
      End(dialog, ending);
    });
    EXPECT_EQ(File(), ending == Ending::Ok ? StoredFile(1, 1) : StoredFile(0, 0));
  }
}

TEST_F(DialogHostTest, GrayClickedTwiceComesBack) {
  Store(StoredFile(1, 2));
  Show([](HWND dialog) {
    for (UINT expected : {BST_UNCHECKED, BST_CHECKED}) {
      Click(dialog, IDC_GRAY);
      EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_GRAY), expected);
    }
    End(dialog, Ending::Ok);
  });
  EXPECT_EQ(File(), StoredFile(1, 1));
}

// A choice saved with OK is what later runs use, in this process and in a new one.
TEST_F(DialogHostTest, SavedChoiceReachesLaterRunsHereAndInANewProcess) {
  struct Choice {
    int32_t direction, gray;
  };
  for (Choice choice : {Choice{0, 0}, Choice{1, 0}, Choice{0, 1}}) {
    const std::string name =
        "direction " + std::to_string(choice.direction) + " gray " + std::to_string(choice.gray);
    SCOPED_TRACE(name);
    Show([&](HWND dialog) {
      Click(dialog, IDC_UPPER_LEFT + choice.direction);
      if (IsDlgButtonChecked(dialog, IDC_GRAY) != static_cast<UINT>(choice.gray)) {
        Click(dialog, IDC_GRAY);
      }
      const UINT upperLeft = choice.direction == 0 ? BST_CHECKED : BST_UNCHECKED;
      EXPECT_EQ(ReadShownStates(dialog),
                (ShownStates{upperLeft, BST_CHECKED - upperLeft, static_cast<UINT>(choice.gray)}));
      End(dialog, Ending::Ok);
    });
    const auto file = File();
    ASSERT_TRUE(file);
    EXPECT_EQ(SettingsField(*file, kDirectoryField), choice.direction);
    EXPECT_EQ(SettingsField(*file, kGrayField), choice.gray);

    EXPECT_EQ(FilterMismatch(*module_, Dir(), choice.direction, choice.gray), "");
    DWORD exitCode = 1;
    EXPECT_EQ(
        RunThisExecutable("--run-filter " + QuotedArgument(Dir()) + " " +
                              std::to_string(choice.direction) + " " + std::to_string(choice.gray),
                          &exitCode),
        "");
    EXPECT_EQ(exitCode, 0u) << "the new process's run differs";
  }
}

std::unique_ptr<PluginModule> OpenOrSay() {
  std::string error;
  std::unique_ptr<PluginModule> module = PluginModule::Open(DefaultPluginPath(), &error);
  if (module == nullptr) std::fprintf(stderr, "%s\n", error.c_str());
  return module;
}

int RunFilterMode(const std::string& directory, int32_t direction, int32_t gray) {
  const std::unique_ptr<PluginModule> module = OpenOrSay();
  if (module == nullptr) return 2;
  const std::string mismatch = FilterMismatch(*module, directory, direction, gray);
  if (mismatch.empty()) return 0;
  std::fprintf(stderr, "%s\n", mismatch.c_str());
  return 1;
}

int ShowDialogMode(const std::string& directory) {
  const std::unique_ptr<PluginModule> module = OpenOrSay();
  if (module == nullptr || module->filterOption == nullptr) return 2;
  const DialogRun run = RunDialog(module->filterOption, nullptr, directory, [&](HWND dialog) {
    UpdateWindow(dialog);
    RECT rect;
    GetWindowRect(dialog, &rect);
    std::ofstream(directory + "shown")
        << rect.left << " " << rect.top << " " << rect.right << " " << rect.bottom << "\n";
    WaitFor([&] { return std::filesystem::exists(directory + "release"); }, 60000);
    End(dialog, Ending::Cancel);
  });
  return run.shown && !run.leftOpen ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "--run-filter" && argc == 5) {
    return RunFilterMode(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  }
  if (mode == "--show-dialog" && argc == 3) return ShowDialogMode(argv[2]);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
