// What the WIC reader and writer share: the caller's std::FILE as an IStream, the imaging
// factory, and the messages WIC's results make. Readers and writers are opened on one thread and
// used on another, so only free-threaded objects are used and COM runs in the multithreaded
// apartment.
#pragma once

#include <io.h>
#include <objidl.h>
#include <wincodec.h>
#include <windows.h>
#include <wrl/client.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "relief/codecs/file_stream.h"

using Microsoft::WRL::ComPtr;

// `what` with WIC's result code.
std::string WicError(const std::string& what, HRESULT result);

// The caller's file as an IStream, at the file's own offsets. It remembers the C library's
// reason for the last failed read or write, which says more than the HRESULT it passes on.
class FileStream final : public IStream {
 public:
  explicit FileStream(std::FILE* file) : file_(file) {}

  const std::string& Failure() const { return failure_; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_ISequentialStream || iid == IID_IStream) {
      *object = static_cast<IStream*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG size, ULONG* done) override {
    // The C library wants a seek between writing and reading the same stream.
    if (last_ == Last::Write && std::fseek(file_, 0, SEEK_CUR) != 0) {
      return Fail("cannot read", STG_E_READFAULT);
    }
    last_ = Last::Read;
    const size_t got = std::fread(buffer, 1, size, file_);
    if (done != nullptr) *done = static_cast<ULONG>(got);
    if (got < size && std::ferror(file_)) return Fail("cannot read", STG_E_READFAULT);
    return got == size ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Write(const void* buffer, ULONG size, ULONG* done) override {
    if (last_ == Last::Read && std::fseek(file_, 0, SEEK_CUR) != 0) {
      return Fail("cannot write", STG_E_WRITEFAULT);
    }
    last_ = Last::Write;
    const size_t put = std::fwrite(buffer, 1, size, file_);
    if (done != nullptr) *done = static_cast<ULONG>(put);
    if (put < size) {
      return Fail("cannot write", errno == ENOSPC ? STG_E_MEDIUMFULL : STG_E_WRITEFAULT);
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin,
                                 ULARGE_INTEGER* position) override {
    const int whence = origin == STREAM_SEEK_SET   ? SEEK_SET
                       : origin == STREAM_SEEK_CUR ? SEEK_CUR
                       : origin == STREAM_SEEK_END ? SEEK_END
                                                   : -1;
    if (whence < 0) return STG_E_INVALIDFUNCTION;
    if (_fseeki64(file_, move.QuadPart, whence) != 0) return STG_E_SEEKERROR;
    last_ = Last::Seek;
    if (position != nullptr) {
      const __int64 at = _ftelli64(file_);
      if (at < 0) return STG_E_SEEKERROR;
      position->QuadPart = static_cast<ULONGLONG>(at);
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) override {
    if (std::fflush(file_) != 0) return Fail("cannot write", STG_E_MEDIUMFULL);
    if (_chsize_s(_fileno(file_), static_cast<__int64>(size.QuadPart)) != 0) {
      return Fail("cannot write", STG_E_MEDIUMFULL);
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override {
    return std::fflush(file_) == 0 ? S_OK : Fail("cannot write", STG_E_MEDIUMFULL);
  }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD) override {
    if (stat == nullptr) return STG_E_INVALIDPOINTER;
    const int64_t size = FileSize(file_);
    if (size < 0) return STG_E_ACCESSDENIED;
    last_ = Last::Seek;
    *stat = STATSTG{};
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = static_cast<ULONGLONG>(size);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*,
                                   ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

 private:
  HRESULT Fail(const char* what, HRESULT result) {
    failure_ = std::string(what) + ": " + std::strerror(errno);
    return result;
  }

  std::FILE* file_;
  std::atomic<ULONG> references_{1};
  enum class Last { Seek, Read, Write } last_ = Last::Seek;
  std::string failure_;
};

// Whether a call that used the stream failed, by its result or by what the file said (Wine's
// JPEG encoder carries on past failed writes), with the cause in `error`: the file's, when it
// said anything.
bool CallFailed(const FileStream& stream, HRESULT result, const std::string& what,
                std::string* error);

// The process joins the multithreaded apartment once and stays in it, so objects made on one
// thread serve any other. A thread already in a single-threaded apartment keeps it; the
// factory's objects are free-threaded either way.
ComPtr<IWICImagingFactory> CreateFactory(std::string* error);
