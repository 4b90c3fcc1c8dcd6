// Start-up of the database's stock actions. May be called any number of
// times; only the first call does anything.
#ifndef KV_HOST_DBACTIONS_DBACTIONSINIT_H
#define KV_HOST_DBACTIONS_DBACTIONSINIT_H

#include <kestrelmodel/host/KvHostExport.h>

// Brings the instance manager (node type 5) to the node factory, so that
// files holding instance managers can be read.
KVHOST_API void dbActionsInit();

// How often dbActionsInit has run its first-call work (0 or 1).
KVHOST_API int dbActionsInitCount();

#endif
