#include <kestrelmodel/host/KvExecute/KvExNodeBehavior.h>

#include <kestrelmodel/host/Database/DbNode.h>

namespace {
// A slot's number is the tag for the first three (so a node keeping slot 0
// is persistent), then the transient-at-commit variant of tag 2.
constexpr KvExNodeBehavior kBehaviors[] = {
    KvExNodeBehavior(kBehaviorPersistent, true),
    KvExNodeBehavior(kBehaviorTransient, false),
    KvExNodeBehavior(kBehaviorNewInTransaction, true),
    KvExNodeBehavior(kBehaviorNewInTransaction, false),
};
constexpr uint8_t kSlots = sizeof kBehaviors / sizeof kBehaviors[0];
constexpr uint8_t kNewTransientSlot = 3;
}  // namespace

KvExNodeBehaviorMgr& KvExNodeBehaviorMgr::the() {
  static KvExNodeBehaviorMgr m;
  return m;
}

const KvExNodeBehavior& KvExNodeBehaviorMgr::getBehavior(ApiObjBehaviorTag tag) const {
  return isKnownTag(tag) ? kBehaviors[tag] : kBehaviors[0];
}

const KvExNodeBehavior& KvExNodeBehaviorMgr::newInTransaction(ApiObjBehaviorTag atCommit) const {
  return getBehavior(atCommit).isPersistent() ? kBehaviors[kBehaviorNewInTransaction] : kBehaviors[kNewTransientSlot];
}

bool KvExNodeBehaviorMgr::setNodeBehavior(ApiObjBehaviorTag tag, DbNode& node) const {
  if (!isKnownTag(tag)) return false;
  node.setBehavior(&kBehaviors[tag]);
  return true;
}

uint8_t KvExNodeBehaviorMgr::slotOf(const KvExNodeBehavior* b) const {
  for (uint8_t i = 0; i < kSlots; ++i)
    if (b == &kBehaviors[i]) return i;
  return 0;
}

const KvExNodeBehavior& KvExNodeBehaviorMgr::atSlot(uint8_t slot) const {
  return slot < kSlots ? kBehaviors[slot] : kBehaviors[0];
}
