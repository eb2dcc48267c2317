// A file written beside its final place and moved there only when complete, so that a failed
// run leaves neither a partial file nor a clobbered one.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

class OutputFile {
 public:
  // Creates a fresh temporary file in `path`'s directory; on failure returns nullptr and
  // says why in `error`, naming `path`.
  static std::unique_ptr<OutputFile> Create(const std::string& path, std::string* error);
  // Removes the temporary file unless it was committed.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  std::FILE* Stream() const { return stream_; }
  const std::string& TemporaryPath() const { return temporary_; }
  // Closes the temporary file and moves it to `path`, over an existing file only when
  // `replace`; false with the reason in `error` when any of that fails.
  bool Commit(bool replace, std::string* error);

 private:
  OutputFile(std::string path, std::string temporary, std::FILE* stream)
      : path_(std::move(path)), temporary_(std::move(temporary)), stream_(stream) {}
  std::string path_;
  std::string temporary_;
  std::FILE* stream_;
};
