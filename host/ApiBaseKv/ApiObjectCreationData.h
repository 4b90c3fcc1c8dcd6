// What a new object is to be made with: a display name (narrow, UTF-8), the
// behaviour tag it starts with, and its global unique id. A plain value.
#ifndef KV_HOST_APIBASEKV_APIOBJECTCREATIONDATA_H
#define KV_HOST_APIBASEKV_APIOBJECTCREATIONDATA_H

#include <kestrelmodel/host/KvHostExport.h>

#include <kestrelmodel/host/ApiBaseKv/ApiKey.h>
#include <kestrelmodel/host/ApiBaseKv/ApiObjBehaviorTag.h>
#include <kestrelmodel/host/RW/RWClassicCString.h>

struct KVHOST_API ApiObjectCreationData {
  RWClassicCString name;
  ApiObjBehaviorTag behaviorTag = kBehaviorPersistent;
  ApiGlobalUniqueId globalUniqueId;
};

#endif
