#include <kestrelmodel/Modify/KvObjTextNormalization.h>

#include <kestrelmodel/host/ApiBaseTools/ApiSysStringConvertors.h>

RWClassicWString kvWidenNarrow(const RWClassicCString& narrow) {
  return narrow.isAscii() ? RWClassicWString(narrow, RWClassicWString::ascii)
                          : RWClassicWString(narrow, RWClassicWString::multiByte);
}

void kvNormalizeThroughNarrow(RWClassicWString& text) {
  // ASCII is its own narrow form and comes back unit for unit: the round
  // trip would only make two copies and throw them away.
  if (text.isAscii()) return;
  RWClassicCString narrow;
  if (!ApiSysStringConvertors::UnicodeToRWCString(text, narrow)) return;
  RWClassicWString back = kvWidenNarrow(narrow);
  // Text that comes back equal keeps its own block, still shared with the
  // caller's copy, rather than being held twice.
  if (back != text) text = back;
}
