// Node behaviours and their manager. A behaviour is named by a tag and says
// whether nodes that have it are persistent (written to files):
//   tag 0  persistent                          flag set
//   tag 1  transient (never written)           flag clear
//   tag 2  created in the open transaction     the flag of the behaviour the
//          (the commit gives it the behaviour  creation asked for: a node
//          its creation asked for)             made persistent is written as
//                                              persistent, one made transient
//                                              is not written
// Tag 2 thus comes in two behaviours, one for each flag; getBehavior(2) is
// the persistent one. Behaviours are process-lifetime objects: nodes keep
// pointers to them.
#ifndef KV_HOST_KVEXECUTE_KVEXNODEBEHAVIOR_H
#define KV_HOST_KVEXECUTE_KVEXNODEBEHAVIOR_H

#include <cstdint>

#include <kestrelmodel/host/ApiBaseKv/ApiObjBehaviorTag.h>

class DbNode;

class KvExNodeBehavior {
 public:
  constexpr KvExNodeBehavior(ApiObjBehaviorTag tag, bool persistent) : tag_(tag), persistent_(persistent) {}
  ApiObjBehaviorTag tag() const { return tag_; }
  bool isPersistent() const { return persistent_; }

 private:
  ApiObjBehaviorTag tag_;
  bool persistent_;
};

class KvExNodeBehaviorMgr {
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
  bool isKnownTag(ApiObjBehaviorTag tag) const { return tag >= 0 && tag <= 2; }

  // --- Used by DbNode, which keeps a behaviour as a small number. ---
  // The number of one of the manager's behaviours (0 for anything else), and
  // the behaviour of a number.
  uint8_t slotOf(const KvExNodeBehavior* b) const;
  const KvExNodeBehavior& atSlot(uint8_t slot) const;

 private:
  KvExNodeBehaviorMgr() = default;
};

#endif
