// Pictures read through the system's Windows Imaging Component, from the caller's std::FILE,
// after relief's own checks of the file's bytes (wic_file_checks), under a guard against faults
// inside the component.
#include <io.h>
#include <objidl.h>
#include <wincodec.h>
#include <windows.h>
#include <wrl/client.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "relief/codecs/codec_base.h"
#include "relief/codecs/codec_openers.h"
#include "relief/codecs/windows/wic_file_checks.h"
#include "relief/codecs/windows/wic_glue.h"
#include "relief/metadata/exif_orientation.h"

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
    SeekFile(file, 0);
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

}  // namespace

std::unique_ptr<RowReader> OpenWicReader(std::FILE* file, const ReadLimits& limits,
                                         std::string* error) {
  return WicReader::Open(file, limits, nullptr, error);
}

std::unique_ptr<RowReader> OpenWicReaderNeeding(std::FILE* file, const ReadLimits& limits,
                                                const char* codec, std::string* error) {
  return WicReader::Open(file, limits, codec, error);
}
