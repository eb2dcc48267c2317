// GIF through giflib: the first frame, a line at a time (an interlaced frame needs all its lines
// first). The picture is the frame itself, as libvips and the Windows imaging component read
// it: the logical screen around it is what a header claims, and a 43-byte file may claim a
// 65535 x 65535 screen around a frame of four pixels.
#include <gif_lib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "relief/codecs/codec_base.h"
#include "relief/codecs/codec_openers.h"

namespace {

// LZW's 12-bit codes stand for at most 4096 pixels each: an interlaced frame larger than that
// many times its file is refused before its memory is taken.
constexpr int64_t kMaxLzwRatio = 2731;
constexpr int kGraphicsControl = GRAPHICS_EXT_FUNC_CODE;

int ReadFromFile(GifFileType* gif, GifByteType* data, int length) {
  return static_cast<int>(
      std::fread(data, 1, static_cast<size_t>(length), static_cast<std::FILE*>(gif->UserData)));
}

std::string Cause(int code) {
  // giflib says it found no screen descriptor when the file ends before one.
  if (code == D_GIF_ERR_READ_FAILED || code == D_GIF_ERR_EOF_TOO_SOON ||
      code == D_GIF_ERR_NO_SCRN_DSCR) {
    return "cut short";
  }
  if (code == D_GIF_ERR_NOT_GIF_FILE) return "not a GIF file";
  const char* text = GifErrorString(code);
  return std::string("damaged: ") + (text ? text : "giflib error " + std::to_string(code));
}

class GifReader final : public RowReader {
 public:
  ~GifReader() override {
    int code = 0;
    if (gif_) DGifCloseFile(gif_, &code);
  }

  bool Open(std::FILE* file, const ReadLimits& limits, std::string* error) {
    const int64_t fileBytes = FileSize(file);
    int code = 0;
    file_ = file;
    gif_ = DGifOpen(file, ReadFromFile, &code);
    if (!gif_) return Fail(code, error);
    if (!FindFirstFrame(error)) return false;
    const GifImageDesc& frame = gif_->Image;
    if (!CheckPictureSize(frame.Width, frame.Height, limits, error)) return false;
    colours_ = frame.ColorMap ? frame.ColorMap : gif_->SColorMap;
    if (!colours_) {
      *error = "damaged: the frame has no colour table";
      return false;
    }
    info_.width = frame.Width;
    info_.height = frame.Height;
    info_.channels = transparent_ != NO_TRANSPARENT_COLOR ? 4 : 3;
    line_.resize(static_cast<size_t>(frame.Width));
    if (!frame.Interlace) return true;
    info_.wholePicture = true;
    const int64_t pixels = static_cast<int64_t>(frame.Width) * frame.Height;
    if (fileBytes >= 0 && pixels / kMaxLzwRatio > fileBytes) {
      *error = "cut short: the file is too small for the picture its header gives";
      return false;
    }
    if (!frameLines_.Reserve(line_.size(), static_cast<size_t>(frame.Height))) {
      *error = "out of memory";
      return false;
    }
    // Adam7's GIF cousin: every 8th line from 0, every 8th from 4, every 4th from 2, then odd.
    const int starts[] = {0, 4, 2, 1};
    const int steps[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
      for (int y = starts[pass]; y < frame.Height; y += steps[pass]) {
        if (DGifGetLine(gif_, frameLines_.Row(static_cast<size_t>(y)), frame.Width) != GIF_OK) {
          return Fail(gif_->Error, error);
        }
      }
    }
    frameLines_.Filled(static_cast<size_t>(frame.Height));
    return true;
  }

  bool ReadRow(uint8_t* row, std::string* error) override {
    if (y_ == info_.height) {
      *error = "no rows left";
      return false;
    }
    const GifImageDesc& frame = gif_->Image;
    ++y_;
    std::memset(row, 0, info_.RowBytes());
    const GifPixelType* line = nullptr;
    if (frame.Interlace) {
      line = frameLines_.NextRow();
    } else if (DGifGetLine(gif_, line_.data(), frame.Width) == GIF_OK) {
      line = line_.data();
    }
    if (!line) {
      y_ = info_.height;
      return Fail(gif_->Error, error);
    }
    for (int32_t x = 0; x < info_.width; ++x) {
      const int index = line[x];
      uint8_t* out = row + static_cast<size_t>(x) * info_.channels;
      if (index < colours_->ColorCount) {
        const GifColorType& colour = colours_->Colors[index];
        out[0] = colour.Red;
        out[1] = colour.Green;
        out[2] = colour.Blue;
      }
      if (info_.channels == 4) out[3] = index == transparent_ ? 0 : 255;
    }
    return true;
  }

 private:
  static bool Fail(int code, std::string* error) {
    *error = Cause(code);
    return false;
  }

  // giflib takes LZW code sizes up to 8, as the format has them, and calls a larger one a
  // failed read; the file is whole when it goes on past that byte.
  bool FailAtDescriptor(std::string* error) {
    if (gif_->Error == D_GIF_ERR_READ_FAILED && !std::feof(file_) && !std::ferror(file_) &&
        std::fseek(file_, -1, SEEK_CUR) == 0) {
      const int codeSize = std::fgetc(file_);
      if (codeSize > 8) {
        *error = "not supported: GIF of LZW code size " + std::to_string(codeSize) +
                 " (giflib reads up to 8)";
        return false;
      }
    }
    return Fail(gif_->Error, error);
  }

  // Reads up to the first frame's descriptor, noting its transparent colour.
  bool FindFirstFrame(std::string* error) {
    for (;;) {
      GifRecordType record = UNDEFINED_RECORD_TYPE;
      if (DGifGetRecordType(gif_, &record) != GIF_OK) return Fail(gif_->Error, error);
      if (record == IMAGE_DESC_RECORD_TYPE) {
        if (DGifGetImageDesc(gif_) != GIF_OK) return FailAtDescriptor(error);
        if (gif_->Image.Width < 1 || gif_->Image.Height < 1) {
          *error = "damaged: a frame of no pixels";
          return false;
        }
        return true;
      }
      if (record == TERMINATE_RECORD_TYPE) {
        *error = "damaged: no frame";
        return false;
      }
      if (record != EXTENSION_RECORD_TYPE) continue;
      int function = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif_, &function, &block) != GIF_OK) return Fail(gif_->Error, error);
      if (function == kGraphicsControl && block) {
        GraphicsControlBlock control;
        if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) {
          transparent_ = control.TransparentColor;
        }
      }
      while (block) {
        if (DGifGetExtensionNext(gif_, &block) != GIF_OK) return Fail(gif_->Error, error);
      }
    }
  }

  std::FILE* file_ = nullptr;
  GifFileType* gif_ = nullptr;
  const ColorMapObject* colours_ = nullptr;
  int transparent_ = NO_TRANSPARENT_COLOR;
  std::vector<GifPixelType> line_;
  RowBand frameLines_;
  int32_t y_ = 0;
};

}  // namespace

std::unique_ptr<RowReader> OpenGifReader(std::FILE* file, const ReadLimits& limits,
                                         std::string* error) {
  return OpenCodec<GifReader>(file, limits, error);
}
