// Placeholders for the BMP, TGA and PNM codecs until their own files land.
#include "relief/image_codecs.h"

namespace {

constexpr char kNotBuilt[] = "this format's codec is not built yet";

// Codec appears only in the return type, so it cannot be deduced and each caller names it. `error`
// is written without a check and must not be null.
template <typename Codec>
std::unique_ptr<Codec> NotBuilt(std::string* error) {
  *error = kNotBuilt;
  return nullptr;
}

}  // namespace

// OpenRowReader returns this null as it is, without trying stb.
std::unique_ptr<RowReader> OpenBmpReader(std::FILE*, const ReadLimits&, std::string* error) {
  return NotBuilt<RowReader>(error);
}
// OpenRowReader answers this null by rewinding and trying stb, so a file without a known signature
// can still open.
std::unique_ptr<RowReader> OpenTgaReader(std::FILE*, const ReadLimits&, std::string* error) {
  return NotBuilt<RowReader>(error);
}
std::unique_ptr<RowReader> OpenPnmReader(std::FILE*, const ReadLimits&, std::string* error) {
  return NotBuilt<RowReader>(error);
}
std::unique_ptr<RowWriter> OpenBmpWriter(std::FILE*, const ImageInfo&, std::string* error) {
  return NotBuilt<RowWriter>(error);
}
std::unique_ptr<RowWriter> OpenTgaWriter(std::FILE*, const ImageInfo&, std::string* error) {
  return NotBuilt<RowWriter>(error);
}
std::unique_ptr<RowWriter> OpenPnmWriter(std::FILE*, const ImageInfo&, std::string* error) {
  return NotBuilt<RowWriter>(error);
}
