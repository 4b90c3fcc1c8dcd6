/*
 * Tests and lower-cases narrow text byte by byte, independent of locale, so UTF-8 sequences and
 * the length stay intact.
 */
#include <kestrelmodel/host/RW/RWClassicCString.h>

#include <kestrelmodel/host/RW/RWAsciiScan.h>

bool RWClassicCString::isAscii() const {
  return rwBytesAreAscii(reinterpret_cast<const unsigned char*>(s_.data()), s_.size());
}

void RWClassicCString::toLower() {
  for (char& c : s_)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}
