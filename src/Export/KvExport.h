// Marks the library's public API. The library is built with hidden symbols;
// only what carries KV_API is exported from the shared library.
#ifndef KV_SRC_EXPORT_KVEXPORT_H
#define KV_SRC_EXPORT_KVEXPORT_H

#if defined(_WIN32)
#  if defined(KESTRELMODEL_BUILDING)
#    define KV_API __declspec(dllexport)
#  else
#    define KV_API __declspec(dllimport)
#  endif
#else
#  define KV_API __attribute__((visibility("default")))
#endif

#endif
