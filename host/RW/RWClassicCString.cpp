#include <kestrelmodel/host/RW/RWClassicCString.h>

bool RWClassicCString::isAscii() const {
  for (unsigned char c : s_)
    if (c >= 0x80) return false;
  return true;
}

void RWClassicCString::toLower() {
  for (char& c : s_)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}
