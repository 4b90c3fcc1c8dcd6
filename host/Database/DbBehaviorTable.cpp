#include <kestrelmodel/host/Database/DbBehaviorTable.h>

namespace {
// An entry's number is its tag for the first three, so a node keeping number
// 0 is persistent; then the tag-2 entry that becomes transient at the commit.
constexpr KvExNodeBehavior kBehaviors[] = {
    KvExNodeBehavior(kBehaviorPersistent, true),
    KvExNodeBehavior(kBehaviorTransient, false),
    KvExNodeBehavior(kBehaviorNewInTransaction, true),
    KvExNodeBehavior(kBehaviorNewInTransaction, false),
};
constexpr uint8_t kEntries = sizeof kBehaviors / sizeof kBehaviors[0];
constexpr uint8_t kNewTransient = 3;
}  // namespace

const KvExNodeBehavior* dbBehaviorOfTag(ApiObjBehaviorTag tag) {
  return dbIsKnownBehaviorTag(tag) ? &kBehaviors[tag] : nullptr;
}

const KvExNodeBehavior* dbNewInTransactionBehavior(bool persistent) {
  return persistent ? &kBehaviors[kBehaviorNewInTransaction] : &kBehaviors[kNewTransient];
}

uint8_t dbBehaviorSlot(const KvExNodeBehavior* b) {
  for (uint8_t i = 0; i < kEntries; ++i)
    if (b == &kBehaviors[i]) return i;
  return 0;
}

const KvExNodeBehavior* dbBehaviorAtSlot(uint8_t slot) { return &kBehaviors[slot < kEntries ? slot : 0]; }
