// Picture files through the system's Windows Imaging Component, fed from and into the caller's
// std::FILE through a stream of our own. Readers and writers are opened on one thread and used
// on another, so only free-threaded objects are used and COM runs in the multithreaded
// apartment.
#include <io.h>
#include <objidl.h>
#include <wincodec.h>
#include <windows.h>
#include <wrl/client.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

#include "relief/codecs/codec_base.h"
#include "relief/codecs/codec_openers.h"
#include "relief/codecs/format_table.h"
#include "relief/metadata/exif_orientation.h"
#include "relief/metadata/png_chunks.h"

using Microsoft::WRL::ComPtr;

// Not in mingw-w64's wincodec.h. Windows 8 and later offer it on progressive JPEG and
// interlaced PNG and GIF frames, whose decoders hold the whole picture.
MIDL_INTERFACE("DAAC296F-7AA5-4dbf-8D15-225C5976F891")
IWICProgressiveLevelControl : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetLevelCount(UINT * levels) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCurrentLevel(UINT * level) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetCurrentLevel(UINT level) = 0;
};
__CRT_UUID_DECL(IWICProgressiveLevelControl, 0xdaac296f, 0x7aa5, 0x4dbf, 0x8d, 0x15, 0x22, 0x5c,
                0x59, 0x76, 0xf8, 0x91)

namespace {

std::string WicError(const std::string& what, HRESULT result) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
  return what + " (WIC error " + code + ")";
}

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
    const __int64 at = _ftelli64(file_);
    if (at < 0 || _fseeki64(file_, 0, SEEK_END) != 0) return STG_E_ACCESSDENIED;
    const __int64 size = _ftelli64(file_);
    if (_fseeki64(file_, at, SEEK_SET) != 0 || size < 0) return STG_E_ACCESSDENIED;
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
                std::string* error) {
  if (!stream.Failure().empty()) {
    *error = stream.Failure();
    return true;
  }
  if (FAILED(result)) {
    *error = WicError(what, result);
    return true;
  }
  return false;
}

// The process joins the multithreaded apartment once and stays in it, so objects made on one
// thread serve any other. A thread already in a single-threaded apartment keeps it; the
// factory's objects are free-threaded either way.
ComPtr<IWICImagingFactory> CreateFactory(std::string* error) {
  static const HRESULT joined = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (FAILED(joined) && joined != RPC_E_CHANGED_MODE) {
    *error = WicError("cannot start COM", joined);
    return nullptr;
  }
  ComPtr<IWICImagingFactory> factory;
  const HRESULT result = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                          IID_PPV_ARGS(&factory));
  if (FAILED(result)) {
    *error = WicError("this system has no Windows Imaging Component", result);
    return nullptr;
  }
  return factory;
}

bool IsIndexed(const WICPixelFormatGUID& format) {
  return format == GUID_WICPixelFormat1bppIndexed || format == GUID_WICPixelFormat2bppIndexed ||
         format == GUID_WICPixelFormat4bppIndexed || format == GUID_WICPixelFormat8bppIndexed;
}

// Whether the frame's own pixels carry alpha: a palette with a transparent entry, or a format
// with an alpha channel.
bool HasAlpha(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame) {
  WICPixelFormatGUID format;
  if (FAILED(frame->GetPixelFormat(&format))) return false;
  BOOL alpha = FALSE;
  if (IsIndexed(format)) {
    ComPtr<IWICPalette> palette;
    if (FAILED(factory->CreatePalette(&palette)) || FAILED(frame->CopyPalette(palette.Get())) ||
        FAILED(palette->HasAlpha(&alpha))) {
      return false;
    }
    return alpha != FALSE;
  }
  ComPtr<IWICComponentInfo> component;
  ComPtr<IWICPixelFormatInfo2> pixelFormat;
  if (FAILED(factory->CreateComponentInfo(format, &component)) ||
      FAILED(component.As(&pixelFormat)) || FAILED(pixelFormat->SupportsTransparency(&alpha))) {
    return false;
  }
  return alpha != FALSE;
}

// The frame's first embedded ICC profile; empty when it has none or WIC cannot give it.
std::vector<uint8_t> EmbeddedProfile(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame) {
  UINT count = 0;
  if (FAILED(frame->GetColorContexts(0, nullptr, &count)) || count == 0) return {};
  std::vector<ComPtr<IWICColorContext>> contexts(count);
  std::vector<IWICColorContext*> pointers(count);
  for (UINT i = 0; i < count; ++i) {
    if (FAILED(factory->CreateColorContext(&contexts[i]))) return {};
    pointers[i] = contexts[i].Get();
  }
  if (FAILED(frame->GetColorContexts(count, pointers.data(), &count))) return {};
  for (UINT i = 0; i < count && i < pointers.size(); ++i) {
    WICColorContextType type;
    UINT size = 0;
    if (FAILED(pointers[i]->GetType(&type)) || type != WICColorContextProfile ||
        FAILED(pointers[i]->GetProfileBytes(0, nullptr, &size)) || size == 0) {
      continue;
    }
    std::vector<uint8_t> profile(size);
    if (SUCCEEDED(pointers[i]->GetProfileBytes(size, profile.data(), &size))) {
      profile.resize(size);
      return profile;
    }
  }
  return {};
}

// The resolution the frame gives. WIC gives 96 dots an inch for a file that states none, so
// that is taken for none too.
void StoredResolution(IWICBitmapFrameDecode* frame, ImageInfo* info) {
  constexpr double kUnstated = 96.0;
  double x = 0;
  double y = 0;
  if (FAILED(frame->GetResolution(&x, &y)) || !(x > 0) || !(y > 0) ||
      (x == kUnstated && y == kUnstated)) {
    return;
  }
  info->xDpi = x;
  info->yDpi = y;
}

bool HoldsWholePicture(IWICBitmapFrameDecode* frame) {
  ComPtr<IWICProgressiveLevelControl> levels;
  UINT count = 0;
  return SUCCEEDED(frame->QueryInterface(IID_PPV_ARGS(&levels))) &&
         SUCCEEDED(levels->GetLevelCount(&count)) && count > 1;
}

uint32_t BigEndian(const uint8_t* bytes, int count) {
  uint32_t value = 0;
  for (int i = 0; i < count; ++i) value = value << 8 | bytes[i];
  return value;
}

// The size in a JPEG's frame header, the markers walked from just after SOI.
bool JpegFrameSize(std::FILE* file, uint32_t* width, uint32_t* height) {
  uint8_t marker[4];
  while (std::fread(marker, 1, sizeof marker, file) == sizeof marker && marker[0] == 0xff) {
    const uint8_t kind = marker[1];
    if (kind >= 0xc0 && kind <= 0xcf && kind != 0xc4 && kind != 0xc8 && kind != 0xcc) {
      uint8_t frame[5];
      if (std::fread(frame, 1, sizeof frame, file) != sizeof frame) return false;
      *height = BigEndian(frame + 1, 2);
      *width = BigEndian(frame + 3, 2);
      return true;
    }
    const uint32_t length = BigEndian(marker + 2, 2);
    if (kind == 0xda || length < 2 ||
        std::fseek(file, static_cast<long>(length) - 2, SEEK_CUR) != 0) {
      return false;
    }
  }
  return false;
}

// The size a PNG's or a JPEG's header states. Wine's decoders of both decode the whole picture
// while they open the file, so the limits are checked against the header first. The file is
// left at its start.
bool HeaderSize(std::FILE* file, uint32_t* width, uint32_t* height) {
  uint8_t head[24];
  const size_t got =
      std::fseek(file, 0, SEEK_SET) == 0 ? std::fread(head, 1, sizeof head, file) : 0;
  bool found = false;
  if (got == sizeof head && std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0 &&
      std::memcmp(head + 12, "IHDR", 4) == 0) {
    *width = BigEndian(head + 16, 4);
    *height = BigEndian(head + 20, 4);
    found = true;
  } else if (got >= 2 && head[0] == 0xff && head[1] == 0xd8) {
    found = std::fseek(file, 2, SEEK_SET) == 0 && JpegFrameSize(file, width, height);
  }
  std::fseek(file, 0, SEEK_SET);
  return found;
}

// Faults inside the system's imaging component (Wine's decoders meet null pointers on some
// damaged files) end the call that met them rather than the process: the process-wide filter
// of unhandled exceptions jumps back to the guard the faulting thread runs under. Code under a
// guard calls the component and holds nothing that needs destroying; the component's objects
// it used are abandoned afterwards, never released, since their state is unknown. A fault
// anywhere else goes on to the filter that was there before.
thread_local void** guardJump = nullptr;
thread_local DWORD guardFault = 0;
LPTOP_LEVEL_EXCEPTION_FILTER previousFilter = nullptr;

bool IsHardwareFault(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_PRIV_INSTRUCTION:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_DATATYPE_MISALIGNMENT:
    case EXCEPTION_STACK_OVERFLOW:
      return true;
    default:
      return false;
  }
}

LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* exception) {
  const DWORD code = exception->ExceptionRecord->ExceptionCode;
  if (guardJump != nullptr && IsHardwareFault(code)) {
    void** jump = guardJump;
    guardJump = nullptr;
    guardFault = code;
    __builtin_longjmp(jump, 1);
  }
  return previousFilter != nullptr ? previousFilter(exception) : EXCEPTION_CONTINUE_SEARCH;
}

void InstallFaultFilter() {
  static const LPTOP_LEVEL_EXCEPTION_FILTER previous =
      SetUnhandledExceptionFilter(OnUnhandledException);
  previousFilter = previous;
}

// Runs `call` under the guard; false, with the cause in `error`, when the system's code
// faulted inside it.
template <typename Call>
bool Guarded(Call&& call, std::string* error) {
  InstallFaultFilter();
  void* jump[5];
  if (__builtin_setjmp(jump) != 0) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(guardFault));
    *error = std::string(
                 "damaged or beyond this system's decoder: its imaging component "
                 "failed on it (exception ") +
             code + ")";
    return false;
  }
  guardJump = jump;
  call();
  guardJump = nullptr;
  return true;
}

int64_t FileBytes(std::FILE* file) {
  const __int64 at = _ftelli64(file);
  if (at < 0 || _fseeki64(file, 0, SEEK_END) != 0) return -1;
  const __int64 size = _ftelli64(file);
  _fseeki64(file, at, SEEK_SET);
  return size;
}

bool ReadAt(std::FILE* file, int64_t at, uint8_t* bytes, size_t size) {
  return _fseeki64(file, at, SEEK_SET) == 0 && std::fread(bytes, 1, size, file) == size;
}

uint64_t FileNumber(const uint8_t* bytes, int count, bool bigEndian) {
  uint64_t value = 0;
  for (int i = 0; i < count; ++i) value = value << 8 | bytes[bigEndian ? i : count - 1 - i];
  return value;
}

// Whether the chain of IFDs of the TIFF (or BigTIFF) in `file` comes back on itself, which
// sends some decoders round for ever or into a fault. Only the chain is walked: each IFD's
// entry count, then its next offset.
bool TiffDirectoriesLoop(std::FILE* file) {
  constexpr int kMostDirectories = 65536;
  uint8_t head[16];
  if (!ReadAt(file, 0, head, 8)) return false;
  const bool bigEndian = head[0] == 'M';
  const bool big = FileNumber(head + 2, 2, bigEndian) == 43;
  if (big && !ReadAt(file, 0, head, 16)) return false;
  const int offsetBytes = big ? 8 : 4;
  const int countBytes = big ? 8 : 2;
  const int entryBytes = big ? 20 : 12;
  uint64_t ifd = FileNumber(head + (big ? 8 : 4), offsetBytes, bigEndian);
  std::set<uint64_t> seen;
  while (ifd != 0) {
    if (!seen.insert(ifd).second || seen.size() > kMostDirectories) return true;
    uint8_t field[8];
    if (ifd > INT64_MAX / 2 || !ReadAt(file, static_cast<int64_t>(ifd), field, countBytes)) {
      return false;
    }
    const uint64_t entries = FileNumber(field, countBytes, bigEndian);
    if (entries > UINT32_MAX) return false;
    const uint64_t next = ifd + countBytes + entries * entryBytes;
    if (!ReadAt(file, static_cast<int64_t>(next), field, offsetBytes)) return false;
    ifd = FileNumber(field, offsetBytes, bigEndian);
  }
  return false;
}

// What the file's own bytes say before WIC sees them: damage that sends Wine's decoders into a
// loop, a fault or a huge allocation. True when the file may go on to WIC; the file is left
// at its start.
bool FileMayGoToWic(std::FILE* file, std::string* error) {
  uint8_t head[8] = {};
  const int64_t size = FileBytes(file);
  const bool read = ReadAt(file, 0, head, sizeof head);
  bool fits = true;
  if (read && (std::memcmp(head, "II*\0", 4) == 0 || std::memcmp(head, "MM\0*", 4) == 0 ||
               std::memcmp(head, "II+\0", 4) == 0 || std::memcmp(head, "MM\0+", 4) == 0)) {
    if (TiffDirectoriesLoop(file)) {
      *error = "damaged: the TIFF's chain of directories comes round in a loop";
      fits = false;
    }
  } else if (read && size > 0 && std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0 &&
             !PngChunksFit(file, size, PixelChunks::Checked)) {
    *error = "cut short: a PNG chunk is longer than the rest of the file";
    fits = false;
  }
  _fseeki64(file, 0, SEEK_SET);
  return fits;
}

// The 16-bit layouts whose samples are taken from the decoder as they are and rounded to 8 bits
// here: WIC's format converter garbles some of them (big-endian 16-bit TIFF), and rounds
// differently from the other readers.
struct WideLayout {
  WICPixelFormatGUID format;
  int samples;    // 16-bit samples a pixel
  int colour[3];  // which sample is red, green, blue
  int alpha;      // which sample is alpha, or -1
};

const WideLayout kWideLayouts[] = {
    {GUID_WICPixelFormat16bppGray, 1, {0, 0, 0}, -1},
    {GUID_WICPixelFormat48bppRGB, 3, {0, 1, 2}, -1},
    {GUID_WICPixelFormat48bppBGR, 3, {2, 1, 0}, -1},
    {GUID_WICPixelFormat64bppRGBA, 4, {0, 1, 2}, 3},
    {GUID_WICPixelFormat64bppBGRA, 4, {2, 1, 0}, 3},
};

const WideLayout* WideLayoutOf(IWICBitmapFrameDecode* frame) {
  WICPixelFormatGUID format;
  if (FAILED(frame->GetPixelFormat(&format))) return nullptr;
  for (const WideLayout& layout : kWideLayouts) {
    if (layout.format == format) return &layout;
  }
  return nullptr;
}

// Whether this system's TIFF decoder hands over a big-endian file's 16-bit samples unswapped
// (Wine's does), found once by decoding a one-pixel file of the sample 0x0102.
bool DecoderLeavesBigEndianSamples(IWICImagingFactory* factory) {
  static const bool leaves = [factory] {
    // 'MM', 42, the IFD at 10; the pixel at 8; eight entries, each tag, SHORT, 1, value.
    BYTE tiff[10 + 2 + 8 * 12 + 4] = {'M', 'M', 0, 42, 0, 0, 0, 10, 0x01, 0x02, 0, 8};
    const uint16_t entries[8][2] = {{256, 1}, {257, 1}, {258, 16}, {259, 1},
                                    {262, 1}, {273, 8}, {278, 1},  {279, 2}};
    for (int i = 0; i < 8; ++i) {
      BYTE* entry = tiff + 12 + 12 * i;
      entry[0] = static_cast<BYTE>(entries[i][0] >> 8);
      entry[1] = static_cast<BYTE>(entries[i][0]);
      entry[3] = 3;
      entry[7] = 1;
      entry[8] = static_cast<BYTE>(entries[i][1] >> 8);
      entry[9] = static_cast<BYTE>(entries[i][1]);
    }
    ComPtr<IWICStream> stream;
    ComPtr<IWICBitmapDecoder> decoder;
    ComPtr<IWICBitmapFrameDecode> frame;
    uint16_t sample = 0;
    const WICRect pixel{0, 0, 1, 1};
    return SUCCEEDED(factory->CreateStream(&stream)) &&
           SUCCEEDED(stream->InitializeFromMemory(tiff, sizeof tiff)) &&
           SUCCEEDED(factory->CreateDecoderFromStream(stream.Get(), nullptr,
                                                      WICDecodeMetadataCacheOnDemand, &decoder)) &&
           SUCCEEDED(decoder->GetFrame(0, &frame)) &&
           SUCCEEDED(frame->CopyPixels(&pixel, 2, 2, reinterpret_cast<BYTE*>(&sample))) &&
           sample == 0x0201;
  }();
  return leaves;
}

class WicReader final : public RowReader {
 public:
  // `codec`, when given, is what the system needs installed to decode the file.
  static std::unique_ptr<RowReader> Open(std::FILE* file, const ReadLimits& limits,
                                         const char* codec, std::string* error) {
    std::unique_ptr<WicReader> reader(new WicReader);
    reader->codec_ = codec;
    return reader->Start(file, limits, error) ? std::move(reader) : nullptr;
  }

  ~WicReader() override {
    if (!abandoned_) return;
    // After a fault inside them, the component's objects are left as they are.
    factory_.Detach();
    stream_.Detach();
    frame_.Detach();
    pixels_.Detach();
  }

  bool ReadRow(uint8_t* row, std::string* error) override {
    if (abandoned_ || nextRow_ >= info_.height) {
      *error = abandoned_ ? "the system's imaging component failed on it before"
                          : "no rows left in the picture";
      return false;
    }
    // Rows of three bytes are taken as RGBA and packed; 16-bit rows as the decoder gives them.
    uint8_t* target = wide_ ? wideRow_.data() : info_.channels == 4 ? row : rgba_.data();
    const WICRect rect{0, nextRow_, info_.width, 1};
    const UINT stride = static_cast<UINT>(info_.width) * (wide_ ? 2 * wide_->samples : 4);
    HRESULT result = E_FAIL;
    if (!Guarded([&] { result = pixels_->CopyPixels(&rect, stride, stride, target); }, error)) {
      abandoned_ = true;
      return false;
    }
    if (CallFailed(*stream_.Get(), result, "damaged or cut short", error)) return false;
    if (wide_) {
      NarrowRow(row);
    } else if (target != row) {
      for (size_t x = 0; x < static_cast<size_t>(info_.width); ++x) {
        std::memcpy(&row[3 * x], &rgba_[4 * x], 3);
      }
    }
    ++nextRow_;
    return true;
  }

 private:
  // 16-bit samples, in the machine's order as WIC hands them over, rounded to 8 bits as every
  // reader rounds them.
  void NarrowRow(uint8_t* row) const {
    const int channels = info_.channels;
    for (size_t x = 0; x < static_cast<size_t>(info_.width); ++x) {
      const uint8_t* pixel = &wideRow_[2 * x * wide_->samples];
      const auto sample = [&](int index) {
        const unsigned low = pixel[2 * index + (swapSamples_ ? 1 : 0)];
        const unsigned high = pixel[2 * index + (swapSamples_ ? 0 : 1)];
        const unsigned value = low | high << 8;
        return static_cast<uint8_t>((value + 128) / 257);
      };
      for (int c = 0; c < 3; ++c) row[x * channels + c] = sample(wide_->colour[c]);
      if (channels == 4) row[x * channels + 3] = wide_->alpha >= 0 ? sample(wide_->alpha) : 255;
    }
  }

  bool Start(std::FILE* file, const ReadLimits& limits, std::string* error) {
    factory_ = CreateFactory(error);
    if (!factory_) return false;
    uint32_t headerWidth = 0;
    uint32_t headerHeight = 0;
    // A JPEG may state a height of 0 and give it after the first scan.
    if (HeaderSize(file, &headerWidth, &headerHeight) && headerWidth > 0 && headerHeight > 0 &&
        !CheckPictureSize(headerWidth, headerHeight, limits, error)) {
      return false;
    }
    if (!FileMayGoToWic(file, error)) return false;
    uint8_t head[4] = {};
    bigEndianTiff_ = std::fread(head, 1, 4, file) == 4 && std::memcmp(head, "MM\0", 3) == 0;
    std::fseek(file, 0, SEEK_SET);
    // From the file's own EXIF bytes: WIC's metadata readers differ from system to system
    // (Wine's have none for JPEG) and reach no PNG or WebP orientation.
    info_.orientation = FileExifOrientation(file);
    stream_.Attach(new FileStream(file));
    bool opened = false;
    const bool calm = Guarded([&] { opened = OpenFrame(limits, error); }, error);
    abandoned_ = !calm;
    return calm && opened;
  }

  // The decoder, its first frame and what turns that frame's pixels into ours.
  bool OpenFrame(const ReadLimits& limits, std::string* error) {
    ComPtr<IWICBitmapDecoder> decoder;
    HRESULT result = factory_->CreateDecoderFromStream(stream_.Get(), nullptr,
                                                       WICDecodeMetadataCacheOnDemand, &decoder);
    if (result == WINCODEC_ERR_COMPONENTNOTFOUND) {
      *error = codec_ ? std::string("this system has no codec for it (") + codec_ + ")"
                      : "not a picture this system can decode";
      return false;
    }
    if (SUCCEEDED(result)) result = decoder->GetFrame(0, &frame_);
    UINT width = 0;
    UINT height = 0;
    if (SUCCEEDED(result)) result = frame_->GetSize(&width, &height);
    if (CallFailed(*stream_.Get(), result, "damaged or cut short", error)) return false;
    if (!CheckPictureSize(width, height, limits, error)) return false;
    info_.width = static_cast<int32_t>(width);
    info_.height = static_cast<int32_t>(height);
    info_.channels = HasAlpha(factory_.Get(), frame_.Get()) ? 4 : 3;
    info_.iccProfile = EmbeddedProfile(factory_.Get(), frame_.Get());
    StoredResolution(frame_.Get(), &info_);
    info_.wholePicture = HoldsWholePicture(frame_.Get());
    wide_ = WideLayoutOf(frame_.Get());
    if (wide_) {
      swapSamples_ = bigEndianTiff_ && DecoderLeavesBigEndianSamples(factory_.Get());
      pixels_ = frame_;
      wideRow_.resize(static_cast<size_t>(info_.width) * 2 * wide_->samples);
      return true;
    }

    // Every converter reaches 32-bit RGBA; Wine's reaches 24-bit RGB from none of grey,
    // palette and 16-bit pictures.
    ComPtr<IWICFormatConverter> converter;
    result = factory_->CreateFormatConverter(&converter);
    if (SUCCEEDED(result)) {
      result =
          converter->Initialize(frame_.Get(), GUID_WICPixelFormat32bppRGBA, WICBitmapDitherTypeNone,
                                nullptr, 0.0, WICBitmapPaletteTypeCustom);
    }
    if (FAILED(result)) {
      *error = WicError("cannot turn its pixels into 8-bit RGB", result);
      return false;
    }
    pixels_ = converter;
    if (info_.channels == 3) rgba_.resize(static_cast<size_t>(info_.width) * 4);
    return true;
  }

  ComPtr<IWICImagingFactory> factory_;
  ComPtr<FileStream> stream_;
  ComPtr<IWICBitmapFrameDecode> frame_;
  ComPtr<IWICBitmapSource> pixels_;
  std::vector<uint8_t> rgba_;
  const WideLayout* wide_ = nullptr;
  std::vector<uint8_t> wideRow_;
  // A big-endian TIFF whose samples this system's decoder leaves in the file's order.
  bool bigEndianTiff_ = false;
  bool swapSamples_ = false;
  // A fault inside the system's component: its objects are left unreleased.
  bool abandoned_ = false;
  const char* codec_ = nullptr;
  int32_t nextRow_ = 0;
};

// The container the encoder for `format` writes; none for the formats we write ourselves.
std::optional<GUID> EncoderFor(ImageFormat format) {
  switch (format) {
    case ImageFormat::Png:
      return GUID_ContainerFormatPng;
    case ImageFormat::Jpeg:
      return GUID_ContainerFormatJpeg;
    case ImageFormat::Tiff:
      return GUID_ContainerFormatTiff;
    case ImageFormat::Webp:
      return GUID_ContainerFormatWebp;
    case ImageFormat::Bmp:
    case ImageFormat::Tga:
    case ImageFormat::Pnm:
    case ImageFormat::Gif:
    case ImageFormat::Heif:
    case ImageFormat::Avif:
    case ImageFormat::Jxl:
      break;
  }
  return std::nullopt;
}

HRESULT WriteOption(IPropertyBag2* options, const wchar_t* name, const VARIANT& value) {
  PROPBAG2 option{};
  option.pstrName = const_cast<LPOLESTR>(name);
  return options->Write(1, &option, const_cast<VARIANT*>(&value));
}

// The encoder's options for `format`: JPEG's quality, TIFF's compression.
HRESULT SetEncoderOptions(IPropertyBag2* options, ImageFormat format, const WriteOptions& chosen) {
  VARIANT value;
  VariantInit(&value);
  if (format == ImageFormat::Jpeg) {
    value.vt = VT_R4;
    value.fltVal = static_cast<float>(std::clamp(chosen.quality, 1, 100)) / 100.0f;
    if (chosen.quality >= kFullChromaQuality) {
      VARIANT subsampling;
      VariantInit(&subsampling);
      subsampling.vt = VT_UI1;
      subsampling.bVal = WICJpegYCrCbSubsampling444;
      // Older systems (and Wine) know no such option; they keep their own subsampling.
      WriteOption(options, L"JpegYCrCbSubsampling", subsampling);
    }
    return WriteOption(options, L"ImageQuality", value);
  }
  if (format == ImageFormat::Tiff) {
    value.vt = VT_UI1;
    value.bVal = WICTiffCompressionZIP;
    return WriteOption(options, L"TiffCompressionMethod", value);
  }
  return S_OK;
}

class WicWriter final : public RowWriter {
 public:
  static std::unique_ptr<RowWriter> Open(std::FILE* file, ImageFormat format, const ImageInfo& info,
                                         const WriteOptions& options, std::string* error) {
    std::unique_ptr<WicWriter> writer(new WicWriter(info));
    return writer->Start(file, format, options, error) ? std::move(writer) : nullptr;
  }

  bool WriteRow(const uint8_t* row, std::string* error) override {
    if (rowsWritten_ >= info_.height) {
      *error = "more rows than the picture has";
      return false;
    }
    // The encoders take blue first.
    const size_t from = static_cast<size_t>(info_.channels);
    const size_t to = stored_;
    for (size_t x = 0; x < static_cast<size_t>(info_.width); ++x) {
      uint8_t* pixel = &swapped_[x * to];
      const uint8_t* source = &row[x * from];
      pixel[0] = source[2];
      pixel[1] = source[1];
      pixel[2] = source[0];
      if (to == 4) pixel[3] = source[3];
    }
    const UINT stride = static_cast<UINT>(swapped_.size());
    const HRESULT result = frame_->WritePixels(1, stride, stride, swapped_.data());
    if (CallFailed(*stream_.Get(), result, "cannot encode the row", error)) return false;
    ++rowsWritten_;
    return true;
  }

  bool Finish(std::string* error) override {
    if (rowsWritten_ != info_.height) {
      *error = "only " + std::to_string(rowsWritten_) + " of the picture's " +
               std::to_string(info_.height) + " rows were given";
      return false;
    }
    HRESULT result = frame_->Commit();
    if (SUCCEEDED(result)) result = encoder_->Commit();
    if (SUCCEEDED(result)) result = stream_->Commit(STGC_DEFAULT);
    if (CallFailed(*stream_.Get(), result, "cannot finish the picture", error)) return false;
    return true;
  }

 private:
  explicit WicWriter(const ImageInfo& info) : info_(info) {}

  bool Start(std::FILE* file, ImageFormat format, const WriteOptions& options, std::string* error) {
    if (info_.width <= 0 || info_.height <= 0 || info_.width > INT32_MAX / 4) {
      *error = "cannot write a picture of " + std::to_string(info_.width) + "x" +
               std::to_string(info_.height) + " pixels";
      return false;
    }
    const std::optional<GUID> container = EncoderFor(format);
    const std::string name = FormatRowOf(format).name;
    if (!container) {
      *error = "the Windows Imaging Component writes no " + name + " here";
      return false;
    }
    factory_ = CreateFactory(error);
    if (!factory_) return false;
    HRESULT result = factory_->CreateEncoder(*container, nullptr, &encoder_);
    if (result == WINCODEC_ERR_COMPONENTNOTFOUND) {
      *error = "this system has no " + name + " encoder";
      return false;
    }
    stream_.Attach(new FileStream(file));
    const std::string encoding = "cannot start the " + name + " encoder";
    if (SUCCEEDED(result)) result = encoder_->Initialize(stream_.Get(), WICBitmapEncoderNoCache);
    ComPtr<IPropertyBag2> frameOptions;
    if (SUCCEEDED(result)) result = encoder_->CreateNewFrame(&frame_, &frameOptions);
    if (CallFailed(*stream_.Get(), result, encoding, error)) return false;
    result = SetEncoderOptions(frameOptions.Get(), format, options);
    if (FAILED(result)) {
      *error = WicError("the " + name + " encoder refuses its options", result);
      return false;
    }
    result = frame_->Initialize(frameOptions.Get());
    if (SUCCEEDED(result)) {
      result = frame_->SetSize(static_cast<UINT>(info_.width), static_cast<UINT>(info_.height));
    }
    stored_ = info_.channels == 4 && FormatKeepsAlpha(format) ? 4 : 3;
    const WICPixelFormatGUID wanted =
        stored_ == 4 ? GUID_WICPixelFormat32bppBGRA : GUID_WICPixelFormat24bppBGR;
    WICPixelFormatGUID offered = wanted;
    if (SUCCEEDED(result)) result = frame_->SetPixelFormat(&offered);
    if (FAILED(result)) {
      *error = WicError(encoding, result);
      return false;
    }
    if (offered != wanted) {
      *error = "the system's " + name + " encoder takes no " +
               (stored_ == 4 ? "8-bit BGRA" : "8-bit BGR") + " rows";
      return false;
    }
    if (!info_.iccProfile.empty()) EmbedProfile();
    // An encoder that stores no resolution writes the picture without one.
    // WIC's resolution is in dots an inch; an aspect alone has no place in it.
    if (info_.xDpi > 0 && info_.yDpi > 0 && !info_.aspectOnly) {
      frame_->SetResolution(info_.xDpi, info_.yDpi);
    }
    swapped_.resize(static_cast<size_t>(info_.width) * stored_);
    return true;
  }

  // Not every encoder stores a profile; the picture is written without one then.
  void EmbedProfile() {
    ComPtr<IWICColorContext> profile;
    if (FAILED(factory_->CreateColorContext(&profile)) ||
        FAILED(profile->InitializeFromMemory(info_.iccProfile.data(),
                                             static_cast<UINT>(info_.iccProfile.size())))) {
      return;
    }
    IWICColorContext* contexts[] = {profile.Get()};
    frame_->SetColorContexts(1, contexts);
  }

  ImageInfo info_;
  size_t stored_ = 3;
  ComPtr<IWICImagingFactory> factory_;
  ComPtr<FileStream> stream_;
  ComPtr<IWICBitmapEncoder> encoder_;
  ComPtr<IWICBitmapFrameEncode> frame_;
  std::vector<uint8_t> swapped_;
  int32_t rowsWritten_ = 0;
};

}  // namespace

std::unique_ptr<RowReader> OpenWicReader(std::FILE* file, const ReadLimits& limits,
                                         std::string* error) {
  return WicReader::Open(file, limits, nullptr, error);
}

std::unique_ptr<RowReader> OpenWicReaderNeeding(std::FILE* file, const ReadLimits& limits,
                                                const char* codec, std::string* error) {
  return WicReader::Open(file, limits, codec, error);
}

std::unique_ptr<RowWriter> OpenWicWriter(std::FILE* file, ImageFormat format, const ImageInfo& info,
                                         const WriteOptions& options, std::string* error) {
  return WicWriter::Open(file, format, info, options, error);
}
