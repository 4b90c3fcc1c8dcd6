// Marks the host framework's public API. kvhost is built with hidden
// symbols; only what carries KVHOST_API is exported from the shared library.
#ifndef KV_HOST_KVHOSTEXPORT_H
#define KV_HOST_KVHOSTEXPORT_H

#if defined(_WIN32)
#  if defined(KVHOST_BUILDING)
#    define KVHOST_API __declspec(dllexport)
#  else
#    define KVHOST_API __declspec(dllimport)
#  endif
#else
#  define KVHOST_API __attribute__((visibility("default")))
#endif

#endif
