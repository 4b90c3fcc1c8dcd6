// Start-up initialisers of the application's base libraries. Each may be
// called any number of times; only the first call does anything.
#ifndef KV_HOST_APIBASE_APIBASEINIT_H
#define KV_HOST_APIBASE_APIBASEINIT_H

#include <kestrelmodel/host/KvHostExport.h>

KVHOST_API void apiBaseKvInit();
KVHOST_API void apiBaseFtInit();
KVHOST_API void apiBaseDmsInit();
KVHOST_API void apiBaseCadInit();
KVHOST_API void apiBaseWmInit();
KVHOST_API void apiBaseMechanicsInit();
KVHOST_API void apiBaseGeoInit();
KVHOST_API void apiBaseInterfacesInit();
KVHOST_API void apiBaseGraphicsInit();

// How often each initialiser has run its first-call work, in the order above
// (nine entries, each 0 or 1); lets a check see that start-up ran once.
KVHOST_API const int* apiBaseInitCounts();

#endif
