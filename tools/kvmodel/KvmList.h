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
// The nodes whose display name is `args.name` exactly (through the
// display-name index), begins with `args.prefix`, or matches `args.glob`.
// Answers kExitFailed, with an error line, when there is none.
int findNodes(const Job& job, const FindArgs& args);

// Whether `text` matches the pattern: * any run, ? any one character,
// [...] one of a set (a-z ranges, ! or ^ first for none of them), \ takes
// the next character as it is.
bool globMatches(const std::wstring& pattern, const std::wstring& text);

}  // namespace kvmodel

#endif
