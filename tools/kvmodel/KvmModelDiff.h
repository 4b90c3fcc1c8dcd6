// The differences between two databases for the page of `kvmodel serve`:
// nodes paired by key as `kvmodel diff` pairs them (pairByKey), each node's
// fields as nodeDetail gives them, the added (in B only), removed (in A
// only) and changed ones in key order.
#ifndef KV_TOOLS_KVMODEL_KVMMODELDIFF_H
#define KV_TOOLS_KVMODEL_KVMMODELDIFF_H

#include <cstddef>

#include "KvmServeModel.h"

class DbDomain;

namespace kvmodel {

// {"equal", "added": [summary...], "removed": [summary...], "changed":
// [{"key", "fields": [{"field", "before", "after"}]}], "counts": {...}}.
// Each list holds at most `most` entries; the counts are whole.
ServeJson diffModels(const DbDomain& a, const DbDomain& b, size_t most);

}  // namespace kvmodel

#endif
