// Node behaviours and their manager. A behaviour is named by a tag and says
// whether nodes that have it are persistent (written to files):
//   tag 0  persistent                          flag set
//   tag 1  transient (never written)           flag clear
//   tag 2  created in the open transaction;    flag set; undoing a switch away
//          persistent until it commits         from it deletes the node
// Behaviours are process-lifetime objects: nodes keep pointers to them.
#ifndef KV_HOST_KVEXECUTE_KVEXNODEBEHAVIOR_H
#define KV_HOST_KVEXECUTE_KVEXNODEBEHAVIOR_H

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
  const KvExNodeBehavior& getBehavior(ApiObjBehaviorTag tag) const;
  // Gives `node` the behaviour of `tag`. False for an unknown tag.
  bool setNodeBehavior(ApiObjBehaviorTag tag, DbNode& node) const;
  bool isKnownTag(ApiObjBehaviorTag tag) const { return tag >= 0 && tag <= 2; }

 private:
  KvExNodeBehaviorMgr() = default;
};

#endif
