/*
 * Checks how the settings record travels between g_filterSettings and its file: the byte layout,
 * what a load makes of missing, short, long or odd files, and what a save leaves in the directory.
 * SetUp fills the global record with a known pattern, a test arranges the file or the path, and
 * LoadSettings or SaveSettings then works on that record. The outcome is read from the record, the
 * file's bytes or the directory's entries. Direction and gray both turning to 1 is the sign that a
 * load took nothing from a file.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "host/settings_directory.h"
#include "settings/filter_settings.h"

namespace {

// Every field distinct, so a misplaced byte shows.
FilterSettings Pattern(int32_t base) {
  FilterSettings settings;
  int32_t* fields = &settings.kernel[0];
  // With base 0x10, direction is field 14 and gets 0x0e0e0e1e, which cannot pass for a default of
  // 1. The loop runs on past kernel, so it relies on the record being sixteen 32-bit fields in a
  // row.
  for (int i = 0; i < 16; ++i) fields[i] = base + 0x01010101 * i;
  return settings;
}

std::vector<uint8_t> Encoded(const FilterSettings& settings) {
  std::vector<uint8_t> bytes(kSettingsFileBytes);
  EncodeSettings(settings, bytes.data());
  return bytes;
}

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(directory_.Valid());
    g_filterSettings = Pattern(0x10);
  }
  // The path ends in a separator, so a file name can be appended as it is.
  std::string Dir() const { return directory_.Path(); }
  TemporaryDirectory directory_;
};

TEST_F(SettingsTest, EncodingIsLittleEndianInFieldOrder) {
  FilterSettings settings = {};
  settings.kernel[0] = 0x04030201;
  settings.gray = -2;
  const std::vector<uint8_t> bytes = Encoded(settings);
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[3], 4);
  // Gray is field 15 and starts at byte 60. As -2 is 0xfffffffe, its low byte fe comes first.
  EXPECT_EQ(bytes[60], 0xfe);
  EXPECT_EQ(bytes[63], 0xff);
}

TEST_F(SettingsTest, MissingFileSetsDirectionAndGrayOnly) {
  EXPECT_EQ(LoadSettings(Dir().c_str()), 1);
  const FilterSettings before = Pattern(0x10);
  // Fields 0 to 13, 56 bytes, keep the pattern; direction and gray come right after them.
  EXPECT_EQ(std::memcmp(&g_filterSettings, &before, 14 * 4), 0);
  EXPECT_EQ(g_filterSettings.direction, 1);
  EXPECT_EQ(g_filterSettings.gray, 1);
}

// A file of any length that opens replaces exactly the bytes it holds, and no defaults apply.
TEST_F(SettingsTest, FileOfAnyLengthOverlaysItsBytes) {
  const FilterSettings stored = Pattern(0x7700);
  const std::vector<uint8_t> full = Encoded(stored);
  // With 0 bytes the record stays as it was and not even the defaults are set. With 60 bytes
  // everything but gray is replaced, and gray keeps 0x0f0f0f1f.
  for (size_t length : {size_t{0}, size_t{1}, size_t{60}, size_t{62}, size_t{64}, size_t{100}}) {
    SCOPED_TRACE("file of " + std::to_string(length) + " bytes");
    std::vector<uint8_t> file(full);
    // Lengths below 64 cut the record short, while 100 adds 36 bytes of 0xab that must not end up
    // in it.
    file.resize(length, 0xab);
    ASSERT_TRUE(WriteSettingsFile(Dir(), file));
    g_filterSettings = Pattern(0x10);
    EXPECT_EQ(LoadSettings(Dir().c_str()), 1);
    std::vector<uint8_t> expected = Encoded(Pattern(0x10));
    std::copy(full.begin(), full.begin() + std::min<size_t>(length, 64), expected.begin());
    EXPECT_EQ(Encoded(g_filterSettings), expected);
  }
}

TEST_F(SettingsTest, DirectoryInPlaceOfTheFileCountsAsMissing) {
  std::filesystem::create_directory(Dir() + kSettingsFileName);
  LoadSettings(Dir().c_str());
  EXPECT_EQ(g_filterSettings.direction, 1);
  EXPECT_EQ(g_filterSettings.gray, 1);
  EXPECT_EQ(SaveSettings(Dir().c_str()), 0);
}

TEST_F(SettingsTest, NoDirectoryHoldsNoFile) {
  LoadSettings(nullptr);
  EXPECT_EQ(g_filterSettings.direction, 1);
  EXPECT_EQ(g_filterSettings.gray, 1);
  EXPECT_EQ(SaveSettings(nullptr), 0);
}

#ifdef _WIN32
// A pipe server under the settings file's name, with a record waiting for whoever connects:
// the load connects, and takes nothing from it.
TEST_F(SettingsTest, PipeInPlaceOfTheFileCountsAsMissing) {
  const std::string prefix = "\\\\.\\pipe\\zy-" + std::to_string(GetCurrentProcessId()) + "-";
  // The directory and the file name are joined as plain text, so this prefix leads LoadSettings to
  // the pipe.
  const std::string name = prefix + kSettingsFileName;
  const HANDLE pipe = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE, 1, 4096,
                                       4096, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  // ConnectNamedPipe waits for a client, so it needs a thread of its own while the load runs on
  // this one.
  std::thread server([&] {
    ConnectNamedPipe(pipe, nullptr);
    const std::vector<uint8_t> stored = Encoded(Pattern(0x7700));
    DWORD written = 0;
    WriteFile(pipe, stored.data(), static_cast<DWORD>(stored.size()), &written, nullptr);
    FlushFileBuffers(pipe);
  });
  LoadSettings(prefix.c_str());
  // Should the load not have connected, this does, so the server ends.
  const HANDLE client =
      CreateFileA(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  server.join();
  // The pipe has a single instance. When the load has used it up, the open above fails and there
  // is nothing to close.
  if (client != INVALID_HANDLE_VALUE) CloseHandle(client);
  CloseHandle(pipe);
  EXPECT_EQ(g_filterSettings.direction, 1);
  EXPECT_EQ(g_filterSettings.gray, 1);
}
#else
// A FIFO under the settings file's name: with no writer the load does not wait for one, and
// with a record waiting in it the load takes nothing from it.
TEST_F(SettingsTest, FifoInPlaceOfTheFileCountsAsMissing) {
  const std::string fifo = Dir() + kSettingsFileName;
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  LoadSettings(Dir().c_str());
  EXPECT_EQ(g_filterSettings.direction, 1);
  EXPECT_EQ(g_filterSettings.gray, 1);

  // The first load left 1 in both fields. With the pattern back, the second load has to set them
  // itself.
  g_filterSettings = Pattern(0x10);
  // Opening for reading as well gives the FIFO a reader; a non-blocking open for writing alone
  // would fail without one. The descriptor stays open during the load, because waiting bytes are
  // lost once nobody has the FIFO open.
  const int writer = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  const std::vector<uint8_t> stored = Encoded(Pattern(0x7700));
  ASSERT_EQ(write(writer, stored.data(), stored.size()), static_cast<ssize_t>(stored.size()));
  LoadSettings(Dir().c_str());
  close(writer);
  EXPECT_EQ(g_filterSettings.direction, 1);
  EXPECT_EQ(g_filterSettings.gray, 1);
}
#endif

// Zero is a choice like any other: the defaults of 1 apply when no file opens, not when the file
// holds zeros.
TEST_F(SettingsTest, StoredZeroChoicesLoadAsZero) {
  ASSERT_TRUE(WriteSettingsFile(Dir(), SettingsBytes(0, 0)));
  LoadSettings(Dir().c_str());
  EXPECT_EQ(g_filterSettings.direction, 0);
  EXPECT_EQ(g_filterSettings.gray, 0);
}

TEST_F(SettingsTest, SaveWritesExactlyTheRecordOverALongerFile) {
  ASSERT_TRUE(WriteSettingsFile(Dir(), std::vector<uint8_t>(100, 0xcc)));
  g_filterSettings = Pattern(0x2000);
  EXPECT_EQ(SaveSettings(Dir().c_str()), 1);
  // The file has to shrink from 100 bytes to 64, so none of the old 0xcc bytes may be left behind
  // the record.
  EXPECT_EQ(ReadSettingsFile(Dir()), Encoded(Pattern(0x2000)));
  // Nothing else is left in the directory.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir()), {}), 1);
}

TEST_F(SettingsTest, DirectoryIsAPlainPrefix) {
  const std::string prefix = Dir() + "pre-";
  EXPECT_EQ(SaveSettings(prefix.c_str()), 1);
  EXPECT_TRUE(std::filesystem::exists(Dir() + "pre-zy_rlf.dat"));
  // Clearing the record proves that 0x10 comes from the file, since a load that finds no file
  // leaves the kernel alone.
  g_filterSettings = {};
  LoadSettings(prefix.c_str());
  EXPECT_EQ(g_filterSettings.kernel[0], 0x10);
}

TEST_F(SettingsTest, SaveIntoMissingDirectoryFails) {
  EXPECT_EQ(SaveSettings((Dir() + "missing/").c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(Dir() + "missing"));
}

// The path buffer holds 256 bytes: a 245-character directory fits, a longer one is refused
// rather than cut short, even where the file exists.
TEST_F(SettingsTest, DirectoryLengthLimit) {
  std::string directory = Dir();
  const char separator = directory.back();
  // Each step adds 61 characters, and the loop ends with at most 61 to go. A start of 20
  // characters grows to 81, 142 and 203, and the last part is then 41 letters and a separator.
  while (245 - directory.size() > 61) {
    directory += std::string(60, 'd') + separator;
    std::filesystem::create_directory(directory);
  }
  const size_t room = 245 - directory.size();
  directory +=
      std::string(room > 0 ? room - 1 : 0, 'e') + (room > 0 ? std::string(1, separator) : "");
  std::filesystem::create_directories(directory);
  // 245 characters, 10 for zy_rlf.dat and 1 for the closing null make exactly 256.
  ASSERT_EQ(directory.size(), 245u);
  g_filterSettings = Pattern(0x300);
  // Zeros differ from the defaults, so the next load can show that it really read the file.
  g_filterSettings.direction = 0;
  g_filterSettings.gray = 0;
  EXPECT_EQ(SaveSettings(directory.c_str()), 1);
  g_filterSettings = Pattern(0x10);
  LoadSettings(directory.c_str());
  EXPECT_EQ(g_filterSettings.direction, 0);

  // The same file seen through a 246-character spelling of the directory.
  const std::string longer = directory.substr(0, directory.size() - 1) + separator + separator;
  ASSERT_EQ(longer.size(), 246u);
  LoadSettings(longer.c_str());
  EXPECT_EQ(g_filterSettings.direction, 1);
  EXPECT_EQ(g_filterSettings.gray, 1);
  const auto before = ReadSettingsFile(directory);
  // The record now holds 1 for both choices and the file holds 0, so a save that got through would
  // change the bytes compared next.
  EXPECT_EQ(SaveSettings(longer.c_str()), 0);
  EXPECT_EQ(ReadSettingsFile(directory), before);
}

}  // namespace
