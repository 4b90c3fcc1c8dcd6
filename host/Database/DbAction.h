// The root of every action of the framework. Actions are run through
// KvExAction::execute (see KvExAction.h); DbAction only lets the database
// hand actions around (readers, writers, index actions) without knowing their
// classes.
#ifndef KV_HOST_DATABASE_DBACTION_H
#define KV_HOST_DATABASE_DBACTION_H

#include <kestrelmodel/host/KvHostExport.h>

class KVHOST_API DbAction {
 public:
  virtual ~DbAction() = default;
};

#endif
