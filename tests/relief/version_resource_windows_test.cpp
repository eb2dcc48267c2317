// The version resources of the shipped binaries, read back as Windows Explorer reads them.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "host/plugin_module.h"
#include "tests/support/tool_run.h"

namespace {

struct VersionCase {
  const char* name;
  // Held as a function, so the path is looked up when a test runs and not while the table is being
  // built.
  std::string (*path)();
  const char* fileName;
  const char* description;
};

const VersionCase kCases[] = {
    {"PlugIn", DefaultPluginPath, "ZY_RLF.dll", "Relief filter plug-in"},
    {"Tool", ReliefPath, "relief.exe", "Applies the Relief filter plug-in to image files"},
};

// Each byte becomes one wide character with no code page conversion, so ASCII text comes through
// unchanged and other text does not.
std::wstring Wide(const std::string& text) {
  return std::wstring(text.begin(), text.end());
}

// The cast keeps the low eight bits of each character, which is exact for ASCII; the text must end
// in a null character.
std::string Narrow(const wchar_t* text) {
  std::string narrow;
  for (; *text != L'\0'; ++text) narrow += static_cast<char>(*text);
  return narrow;
}

class VersionResourceTest : public testing::TestWithParam<VersionCase> {};

TEST_P(VersionResourceTest, CarriesTheProjectVersion) {
  const VersionCase& c = GetParam();
  const std::wstring path = Wide(c.path());
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), nullptr);
  ASSERT_NE(size, 0u) << c.path() << ": no version resource";
  std::vector<char> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));

  auto value = [&](const char* name) -> std::string {
    // The strings are looked up in the 040904B0 table alone, so a resource that keeps them under
    // another name reads as empty.
    const std::wstring key = L"\\StringFileInfo\\040904B0\\" + Wide(name);
    void* text = nullptr;
    UINT length = 0;
    // A missing string becomes "", so the comparison below fails with a readable message and the
    // null pointer is never read. The text found points into block, which has to stay alive while
    // it is copied.
    if (!VerQueryValueW(block.data(), key.c_str(), &text, &length) || length == 0) return "";
    return Narrow(static_cast<const wchar_t*>(text));
  };
  EXPECT_EQ(value("FileVersion"), ZY_RLF_VERSION);
  EXPECT_EQ(value("ProductVersion"), ZY_RLF_VERSION);
  EXPECT_EQ(value("ProductName"), "ZY_RLF");
  EXPECT_EQ(value("FileDescription"), c.description);
  EXPECT_EQ(value("OriginalFilename"), c.fileName);
  EXPECT_NE(value("LegalCopyright").find("the ZY_RLF developers"), std::string::npos)
      << value("LegalCopyright");

  void* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", &fixed, &length));
  const auto* info = static_cast<const VS_FIXEDFILEINFO*>(fixed);
  // Each 32-bit half packs two numbers: an MS of 0x00010002 with an LS of 0x00030000 gives
  // "1.2.3". The fourth number, the low word of LS, is left out of this text.
  const std::string numbers = std::to_string(HIWORD(info->dwFileVersionMS)) + "." +
                              std::to_string(LOWORD(info->dwFileVersionMS)) + "." +
                              std::to_string(HIWORD(info->dwFileVersionLS));
  EXPECT_EQ(numbers, ZY_RLF_VERSION);
  EXPECT_EQ(info->dwProductVersionMS, info->dwFileVersionMS);
  EXPECT_EQ(info->dwProductVersionLS, info->dwFileVersionLS);
}

INSTANTIATE_TEST_SUITE_P(Shipped, VersionResourceTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<VersionCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
