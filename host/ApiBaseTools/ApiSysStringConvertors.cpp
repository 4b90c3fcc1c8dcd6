#include <kestrelmodel/host/ApiBaseTools/ApiSysStringConvertors.h>

bool ApiSysStringConvertors::UnicodeToRWCString(const RWClassicWString& in, RWClassicCString& out) {
  // ASCII is its own UTF-8: one pass, no checks per unit.
  if (in.isAscii()) {
    out = in.toAscii();
    return true;
  }
  for (size_t i = 0; i < in.length(); ++i) {
    auto c = static_cast<uint32_t>(in[i]);
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
  }
  out = in.toUtf8();
  return true;
}
