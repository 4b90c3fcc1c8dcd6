#include "Modify/KvObjTextNormalization.h"

#include "ApiBaseTools/ApiSysStringConvertors.h"

RWClassicWString kvWidenNarrow(const RWClassicCString& narrow) {
  return narrow.isAscii() ? RWClassicWString(narrow, RWClassicWString::ascii)
                          : RWClassicWString(narrow, RWClassicWString::multiByte);
}

void kvNormalizeThroughNarrow(RWClassicWString& text) {
  RWClassicCString narrow;
  if (!ApiSysStringConvertors::UnicodeToRWCString(text, narrow)) return;
  text = kvWidenNarrow(narrow);
}
