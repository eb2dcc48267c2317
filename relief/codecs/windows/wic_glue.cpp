#include "relief/codecs/windows/wic_glue.h"

std::string WicError(const std::string& what, HRESULT result) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
  return what + " (WIC error " + code + ")";
}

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
