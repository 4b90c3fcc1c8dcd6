// The behaviour manager of the action framework: it hands out the behaviours
// of the database layer's table (DbBehaviorTable.h, where the tags are listed)
// and gives them to nodes.
#ifndef KV_HOST_KVEXECUTE_KVEXNODEBEHAVIOR_H
#define KV_HOST_KVEXECUTE_KVEXNODEBEHAVIOR_H

#include <kestrelmodel/host/Database/DbBehaviorTable.h>
#include <kestrelmodel/host/KvHostExport.h>

class DbNode;

class KVHOST_API KvExNodeBehaviorMgr {
 public:
  static KvExNodeBehaviorMgr& the();

  // The behaviour of `tag`; an unknown tag gives the persistent behaviour.
  // Tag 2 gives the one that becomes persistent at the commit.
  const KvExNodeBehavior& getBehavior(ApiObjBehaviorTag tag) const;
  // The tag-2 behaviour of a node created in the open transaction that is to
  // have the behaviour of `atCommit` once it commits: persistent exactly
  // when that one is.
  const KvExNodeBehavior& newInTransaction(ApiObjBehaviorTag atCommit) const;
  // Gives `node` the behaviour of `tag`. False for an unknown tag.
  bool setNodeBehavior(ApiObjBehaviorTag tag, DbNode& node) const;
  bool isKnownTag(ApiObjBehaviorTag tag) const { return dbIsKnownBehaviorTag(tag); }

 private:
  KvExNodeBehaviorMgr() = default;
};

#endif
