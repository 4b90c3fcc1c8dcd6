#include "ApiBaseTools/ApiSysStringConvertors.h"

bool ApiSysStringConvertors::UnicodeToRWCString(const RWClassicWString& in, RWClassicCString& out) {
  for (size_t i = 0; i < in.length(); ++i) {
    auto c = static_cast<uint32_t>(in[i]);
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
  }
  out = in.toUtf8();
  return true;
}
