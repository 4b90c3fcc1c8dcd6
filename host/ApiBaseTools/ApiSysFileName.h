// A file-system path as callers give it: narrow (UTF-8) text in which both
// '\' and '/' separate the parts, as on Windows. The path is kept as given;
// the platform layer makes it native when it calls the system.
#ifndef KV_HOST_APIBASETOOLS_APISYSFILENAME_H
#define KV_HOST_APIBASETOOLS_APISYSFILENAME_H

#include <kestrelmodel/host/KvHostExport.h>

#include <string>

#include <kestrelmodel/host/RW/RWClassicCString.h>

class KVHOST_API ApiSysFileName {
 public:
  explicit ApiSysFileName(const RWClassicCString& path) : path_(path) {}

  // The path as given.
  const RWClassicCString& path() const { return path_; }
  // The path in this system's form (each '\' a '/'), for comparing and showing.
  std::string nativePath() const;

 private:
  RWClassicCString path_;
};

#endif
