// The Windows entry point: wide arguments in, UTF-8 inside (host/utf8_path.h), and text out
// that a console shows as written.
#include <windows.h>

#include <ostream>
#include <streambuf>

#include "host/interrupt_cleanup.h"
#include "host/utf8_path.h"
#include "relief/relief_command.h"
#include "relief/system_calls.h"

namespace {

// UTF-8 text to a standard handle: to a console as UTF-16 through WriteConsoleW, which shows
// every character whatever the console's code page; to a file or pipe as the UTF-8 bytes.
class StandardHandleBuffer : public std::streambuf {
 public:
  explicit StandardHandleBuffer(DWORD which) : handle_(GetStdHandle(which)) {
    DWORD mode = 0;
    console_ = GetConsoleMode(handle_, &mode) != 0;
  }
  ~StandardHandleBuffer() override { sync(); }

 protected:
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) pending_ += traits_type::to_char_type(c);
    if (c == '\n' || pending_.size() >= 4096) sync();
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    for (std::streamsize i = 0; i < count; ++i) overflow(traits_type::to_int_type(text[i]));
    return count;
  }
  int sync() override {
    // Whole characters only: a sequence cut by the buffer's end waits for its last bytes.
    size_t complete = pending_.size();
    for (size_t back = 1; back <= 3 && back <= pending_.size(); ++back) {
      const unsigned char byte = static_cast<unsigned char>(pending_[pending_.size() - back]);
      if ((byte & 0xc0) != 0x80) {
        const size_t length = byte >= 0xf0 ? 4 : byte >= 0xe0 ? 3 : byte >= 0xc0 ? 2 : 1;
        if (length > back) complete = pending_.size() - back;
        break;
      }
    }
    Write(pending_.substr(0, complete));
    pending_.erase(0, complete);
    return 0;
  }

 private:
  void Write(const std::string& text) {
    if (text.empty()) return;
    DWORD written = 0;
    if (console_) {
      const std::wstring wide = PathOf(text).wstring();
      WriteConsoleW(handle_, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    } else {
      WriteFile(handle_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    }
  }

  HANDLE handle_;
  bool console_ = false;
  std::string pending_;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  KeepBandMemoryForReuse();
  InstallInterruptCleanup();
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(Utf8Of(std::filesystem::path(argv[i])));
  StandardHandleBuffer outBuffer(STD_OUTPUT_HANDLE);
  StandardHandleBuffer errBuffer(STD_ERROR_HANDLE);
  std::ostream out(&outBuffer);
  std::ostream err(&errBuffer);
  err.setf(std::ios::unitbuf);
  return RunRelief(arguments, {out, err, StderrIsTerminal(), StderrColumns, StdoutIsTerminal()});
}
