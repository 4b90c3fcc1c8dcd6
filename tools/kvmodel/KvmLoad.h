// Making a database back from its dump (KvmDump.h): each node line becomes
// a node made through the library's road, an allocator under the line's key
// component (KvObjAllocator for model objects) and a creator that fills the
// node with what the line holds. A display name or description that is no
// Unicode goes through the wide actions afterwards, which keep it as it is.
#ifndef KV_TOOLS_KVMODEL_KVMLOAD_H
#define KV_TOOLS_KVMODEL_KVMLOAD_H

#include <istream>
#include <string>

#include "KvmDump.h"
#include "KvmEdit.h"

namespace kvmodel {

// Makes the node `content` describes in the database of `job` (its parent
// must be there already). Null, with `why` set, when it cannot be made.
DbObj* createNodeOf(const Job& job, const NodeContent& content, std::string& why);

// Reads a whole dump from `in` into the database of `job`, inside the
// transaction the caller opened. `source` names the text in errors.
// Answers the exit code; sets `nodes` to the number made.
int loadDump(const Job& job, std::istream& in, const std::string& source, uint64_t& nodes);

}  // namespace kvmodel

#endif
