// Marks the public API of kestrelmodel_pg. The library is built with hidden
// symbols; only what carries KVPG_API is exported.
#ifndef KV_PG_KVPGEXPORT_H
#define KV_PG_KVPGEXPORT_H

#if defined(_WIN32)
#  if defined(KVPG_BUILDING)
#    define KVPG_API __declspec(dllexport)
#  else
#    define KVPG_API __declspec(dllimport)
#  endif
#else
#  define KVPG_API __attribute__((visibility("default")))
#endif

#endif
