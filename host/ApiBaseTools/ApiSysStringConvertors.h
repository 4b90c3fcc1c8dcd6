// Conversions between wide text and the narrow encoding (UTF-8).
#ifndef KV_HOST_APIBASETOOLS_APISYSSTRINGCONVERTORS_H
#define KV_HOST_APIBASETOOLS_APISYSSTRINGCONVERTORS_H

#include <kestrelmodel/host/KvHostExport.h>

#include <kestrelmodel/host/RW/RWClassicCString.h>
#include <kestrelmodel/host/RW/RWClassicWString.h>

class KVHOST_API ApiSysStringConvertors {
 public:
  // Encodes `in` as UTF-8 into `out`. Answers false, with `out` unspecified,
  // when a unit is no Unicode scalar value (a lone surrogate, or above U+10FFFF).
  static bool UnicodeToRWCString(const RWClassicWString& in, RWClassicCString& out);
};

#endif
