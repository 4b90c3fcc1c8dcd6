// Node behaviours: a behaviour is named by a tag and says whether nodes that
// have it are persistent (written to files):
//   tag 0  persistent                          flag set
//   tag 1  transient (never written)           flag clear
//   tag 2  created in the open transaction     the flag of the behaviour the
//          (the commit gives it the behaviour  creation asked for: a node
//          its creation asked for)             made persistent is written as
//                                              persistent, one made transient
//                                              is not written
// Tag 2 thus comes in two entries, one for each flag; the entry of tag 2 is
// the persistent one. The table lives with the nodes that point into it; the
// action framework's behaviour manager (KvExNodeBehaviorMgr) hands its
// entries out. Entries are process-lifetime objects: nodes keep pointers to
// them.
#ifndef KV_HOST_DATABASE_DBBEHAVIORTABLE_H
#define KV_HOST_DATABASE_DBBEHAVIORTABLE_H

#include <cstdint>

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
// The entries, numbered: the first three by their tag, then the tag-2
// entry that becomes transient at the commit. Read through the functions
// below, which are inline: every node's behaviour is asked through them.
inline constexpr uint8_t kDbBehaviorEntries = 4;
extern KVHOST_API const KvExNodeBehavior dbBehaviorTable[kDbBehaviorEntries];

// A node keeps its behaviour as the entry's number: the number of an entry
// (0, the persistent one, for anything else), and the entry of a number
// (the persistent one for an unknown number).
inline uint8_t dbBehaviorSlot(const KvExNodeBehavior* b) {
  // Compared as addresses: `b` may lie outside the table.
  const uintptr_t at = reinterpret_cast<uintptr_t>(b) - reinterpret_cast<uintptr_t>(dbBehaviorTable);
  return at < sizeof dbBehaviorTable && at % sizeof(KvExNodeBehavior) == 0
             ? static_cast<uint8_t>(at / sizeof(KvExNodeBehavior))
             : 0;
}
inline const KvExNodeBehavior* dbBehaviorAtSlot(uint8_t slot) {
  return &dbBehaviorTable[slot < kDbBehaviorEntries ? slot : 0];
}

// The table's behaviour of `tag`; null for an unknown tag.
inline const KvExNodeBehavior* dbBehaviorOfTag(ApiObjBehaviorTag tag) {
  return dbIsKnownBehaviorTag(tag) ? &dbBehaviorTable[tag] : nullptr;
}
// The tag-2 entry whose persistence flag is `persistent`.
inline const KvExNodeBehavior* dbNewInTransactionBehavior(bool persistent) {
  return &dbBehaviorTable[persistent ? kBehaviorNewInTransaction : kBehaviorNewInTransaction + 1];
}

#endif
