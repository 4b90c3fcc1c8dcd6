// What a new object is to be made with: a display name (narrow, UTF-8), the
// behaviour tag it starts with, and its global unique id. A plain value.
#ifndef KV_HOST_APIBASEKV_APIOBJECTCREATIONDATA_H
#define KV_HOST_APIBASEKV_APIOBJECTCREATIONDATA_H

#include "ApiBaseKv/ApiKey.h"
#include "ApiBaseKv/ApiObjBehaviorTag.h"
#include "RW/RWClassicCString.h"

struct ApiObjectCreationData {
  RWClassicCString name;
  ApiObjBehaviorTag behaviorTag = kBehaviorPersistent;
  ApiGlobalUniqueId globalUniqueId;
};

#endif
