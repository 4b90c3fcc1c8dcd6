/*
 * Looks up node behaviours by tag in the database layer's table and attaches them to nodes,
 * holding no state of its own.
 */
#include <kestrelmodel/host/KvExecute/KvExNodeBehavior.h>

#include <kestrelmodel/host/Database/DbNode.h>

KvExNodeBehaviorMgr& KvExNodeBehaviorMgr::the() {
  static KvExNodeBehaviorMgr m;
  return m;
}

const KvExNodeBehavior& KvExNodeBehaviorMgr::getBehavior(ApiObjBehaviorTag tag) const {
  const KvExNodeBehavior* b = dbBehaviorOfTag(tag);
  // The fallback is dereferenced unchecked, so the table must keep an entry for
  // kBehaviorPersistent.
  return b ? *b : *dbBehaviorOfTag(kBehaviorPersistent);
}

const KvExNodeBehavior& KvExNodeBehaviorMgr::newInTransaction(ApiObjBehaviorTag atCommit) const {
  return *dbNewInTransactionBehavior(getBehavior(atCommit).isPersistent());
}

bool KvExNodeBehaviorMgr::setNodeBehavior(ApiObjBehaviorTag tag, DbNode& node) const {
  const KvExNodeBehavior* b = dbBehaviorOfTag(tag);
  // No fallback here, unlike getBehavior: the node keeps the behaviour it had.
  if (!b) return false;
  node.setBehavior(b);
  return true;
}
