// Node behaviours: a behaviour is named by a tag and says whether nodes that
// have it are persistent (written to files):
//   tag 0  persistent                          flag set
//   tag 1  transient (never written)           flag clear
//   tag 2  created in the open transaction;    flag set; undoing a switch away
//          persistent until it commits         from it deletes the node
// The table lives with the nodes that point into it; the action framework's
// behaviour manager (KvExNodeBehaviorMgr) hands its entries out. Entries are
// process-lifetime objects: nodes keep pointers to them.
#ifndef KV_HOST_DATABASE_DBBEHAVIORTABLE_H
#define KV_HOST_DATABASE_DBBEHAVIORTABLE_H

#include <kestrelmodel/host/ApiBaseKv/ApiObjBehaviorTag.h>
#include <kestrelmodel/host/KvHostExport.h>

class KVHOST_API KvExNodeBehavior {
 public:
  constexpr KvExNodeBehavior(ApiObjBehaviorTag tag, bool persistent) : tag_(tag), persistent_(persistent) {}
  ApiObjBehaviorTag tag() const { return tag_; }
  bool isPersistent() const { return persistent_; }

 private:
  ApiObjBehaviorTag tag_;
  bool persistent_;
};

// True for the tags the table holds (0, 1, 2).
constexpr bool dbIsKnownBehaviorTag(ApiObjBehaviorTag tag) { return tag >= 0 && tag <= 2; }
// The table's behaviour of `tag`; null for an unknown tag.
KVHOST_API const KvExNodeBehavior* dbBehaviorOfTag(ApiObjBehaviorTag tag);

#endif
