// Stand-ins for the BMP, TGA and PNM codecs until they are built.
#include "relief/image_codecs.h"

namespace {

std::nullptr_t NotBuilt(std::string* error) {
  *error = "not built yet";
  return nullptr;
}

}  // namespace

std::unique_ptr<RowReader> OpenBmpReader(std::FILE*, const ReadLimits&, std::string* error) {
  return NotBuilt(error);
}
std::unique_ptr<RowReader> OpenTgaReader(std::FILE*, const ReadLimits&, std::string* error) {
  return NotBuilt(error);
}
std::unique_ptr<RowReader> OpenPnmReader(std::FILE*, const ReadLimits&, std::string* error) {
  return NotBuilt(error);
}
std::unique_ptr<RowWriter> OpenBmpWriter(std::FILE*, const ImageInfo&, std::string* error) {
  return NotBuilt(error);
}
std::unique_ptr<RowWriter> OpenTgaWriter(std::FILE*, const ImageInfo&, std::string* error) {
  return NotBuilt(error);
}
std::unique_ptr<RowWriter> OpenPnmWriter(std::FILE*, const ImageInfo&, std::string* error) {
  return NotBuilt(error);
}
