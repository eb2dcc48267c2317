// Pictures written through the system's Windows Imaging Component into the caller's
// std::FILE: JPEG, PNG, TIFF and WebP, with the profile and the resolution as far as the
// component stores them.
#include <io.h>
#include <objidl.h>
#include <wincodec.h>
#include <windows.h>
#include <wrl/client.h>

#include <optional>

#include "relief/codecs/codec_base.h"
#include "relief/codecs/codec_openers.h"
#include "relief/codecs/format_table.h"
#include "relief/codecs/windows/wic_glue.h"

namespace {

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

// The option is found by its name, so the rest of the zeroed structure can stay empty. The casts
// are there because the interface takes non-const pointers.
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
    // The encoder takes quality as a float from 0 to 1, and the type tag must match the member
    // that is filled. Quality 85 becomes 0.85, 0 is clamped to 0.01 and 250 to 1.0.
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

// Drives one encoder with a single frame. Open does the whole set-up, WriteRow must then succeed
// exactly info_.height times, and Finish commits; a writer dropped before Finish leaves its
// picture uncommitted.
class WicWriter final : public RowWriter {
 public:
  static std::unique_ptr<RowWriter> Open(std::FILE* file, ImageFormat format, const ImageInfo& info,
                                         const WriteOptions& options, std::string* error) {
    std::unique_ptr<WicWriter> writer(new WicWriter(info));
    return writer->Start(file, format, options, error) ? std::move(writer) : nullptr;
  }

  bool WriteRow(const uint8_t* row, std::string* error) override {
    // Only rows the encoder accepted are counted, so a failed row does not use up its place.
    if (rowsWritten_ >= info_.height) {
      *error = "more rows than the picture has";
      return false;
    }
    // The encoders take blue first.
    const size_t from = static_cast<size_t>(info_.channels);
    // The two steps differ when a four-channel picture goes to a format without alpha: pixel 2 is
    // then read from byte 8 and written at byte 6, and its alpha is dropped. Rows must carry at
    // least three channels, since source[2] is read for each pixel.
    const size_t to = stored_;
    for (size_t x = 0; x < static_cast<size_t>(info_.width); ++x) {
      uint8_t* pixel = &swapped_[x * to];
      const uint8_t* source = &row[x * from];
      pixel[0] = source[2];
      pixel[1] = source[1];
      pixel[2] = source[0];
      if (to == 4) pixel[3] = source[3];
    }
    // One unpadded row is passed at a time, so the buffer's size serves both as stride and as byte
    // count. Start's limit on the width keeps it within a UINT.
    const UINT stride = static_cast<UINT>(swapped_.size());
    const HRESULT result = frame_->WritePixels(1, stride, stride, swapped_.data());
    if (CallFailed(*stream_.Get(), result, "cannot encode the row", error)) return false;
    ++rowsWritten_;
    return true;
  }

  bool Finish(std::string* error) override {
    // A short picture is refused before anything is committed.
    if (rowsWritten_ != info_.height) {
      *error = "only " + std::to_string(rowsWritten_) + " of the picture's " +
               std::to_string(info_.height) + " rows were given";
      return false;
    }
    // The frame has to be committed before the encoder that contains it, and the stream comes
    // last, once the encoder has written its remaining bytes. The first failure skips the later
    // steps and is the one reported.
    HRESULT result = frame_->Commit();
    if (SUCCEEDED(result)) result = encoder_->Commit();
    if (SUCCEEDED(result)) result = stream_->Commit(STGC_DEFAULT);
    if (CallFailed(*stream_.Get(), result, "cannot finish the picture", error)) return false;
    return true;
  }

 private:
  explicit WicWriter(const ImageInfo& info) : info_(info) {}

  bool Start(std::FILE* file, ImageFormat format, const WriteOptions& options, std::string* error) {
    // At most 536870911 pixels across, so that four bytes for each still fit a signed 32-bit
    // count.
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
    // Failures other than a missing encoder stay in `result`, pass through the SUCCEEDED checks
    // below and are reported by CallFailed.
    HRESULT result = factory_->CreateEncoder(*container, nullptr, &encoder_);
    if (result == WINCODEC_ERR_COMPONENTNOTFOUND) {
      *error = "this system has no " + name + " encoder";
      return false;
    }
    // Attach takes over the new object's reference without adding another. The stream must exist
    // before CallFailed, which is handed a reference to it even when CreateEncoder has already
    // failed.
    stream_.Attach(new FileStream(file));
    const std::string encoding = "cannot start the " + name + " encoder";
    if (SUCCEEDED(result)) result = encoder_->Initialize(stream_.Get(), WICBitmapEncoderNoCache);
    ComPtr<IPropertyBag2> frameOptions;
    if (SUCCEEDED(result)) result = encoder_->CreateNewFrame(&frame_, &frameOptions);
    if (CallFailed(*stream_.Get(), result, encoding, error)) return false;
    // The options must be in the bag before the frame's Initialize reads them; size and pixel
    // format can be set only after that call.
    result = SetEncoderOptions(frameOptions.Get(), format, options);
    if (FAILED(result)) {
      *error = WicError("the " + name + " encoder refuses its options", result);
      return false;
    }
    result = frame_->Initialize(frameOptions.Get());
    if (SUCCEEDED(result)) {
      result = frame_->SetSize(static_cast<UINT>(info_.width), static_cast<UINT>(info_.height));
    }
    // Alpha is kept only when the picture has it and the format can store it; everything else goes
    // out as three bytes a pixel.
    stored_ = info_.channels == 4 && FormatKeepsAlpha(format) ? 4 : 3;
    const WICPixelFormatGUID wanted =
        stored_ == 4 ? GUID_WICPixelFormat32bppBGRA : GUID_WICPixelFormat24bppBGR;
    // SetPixelFormat succeeds even when the encoder cannot take the format, and puts the closest
    // one it has in `offered`. The comparison below is therefore needed: WriteRow produces just
    // these two layouts.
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
    // Sized once and reused by each WriteRow: 100 pixels with alpha take 400 bytes.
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
    // The result is dropped on purpose, so an encoder without room for a profile does not stop the
    // picture.
    frame_->SetColorContexts(1, contexts);
  }

  ImageInfo info_;
  size_t stored_ = 3;
  // Members are destroyed in reverse order, so the frame and the encoder let go of the stream
  // before this writer does.
  ComPtr<IWICImagingFactory> factory_;
  ComPtr<FileStream> stream_;
  ComPtr<IWICBitmapEncoder> encoder_;
  ComPtr<IWICBitmapFrameEncode> frame_;
  std::vector<uint8_t> swapped_;
  int32_t rowsWritten_ = 0;
};

}  // namespace

std::unique_ptr<RowWriter> OpenWicWriter(std::FILE* file, ImageFormat format, const ImageInfo& info,
                                         const WriteOptions& options, std::string* error) {
  return WicWriter::Open(file, format, info, options, error);
}
