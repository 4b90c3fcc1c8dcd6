// Showing nodes: `ls` (every node, or those of one object type found through
// KvApiTypeFilterTraverse) and `find` (the nodes that bear a display name,
// through the database's display-name index). Text or JSON; the forms are
// in docs/kvmodel.md. Output is built first (with a progress bar for large
// databases) and written in one go, so the bar never mixes with results.
#ifndef KV_TOOLS_KVMODEL_KVMLIST_H
#define KV_TOOLS_KVMODEL_KVMLIST_H

#include <string>

#include "KvmArgs.h"
#include "KvmEdit.h"

namespace kvmodel {

// Answers kExitOk (also for an empty database or no node of the type).
int listNodes(const Job& job, const LsArgs& args);
// Answers kExitFailed, with an error line, when no node bears `name`.
int findNodes(const Job& job, const std::string& name);

}  // namespace kvmodel

#endif
