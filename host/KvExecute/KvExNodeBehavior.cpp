#include <kestrelmodel/host/KvExecute/KvExNodeBehavior.h>

#include <kestrelmodel/host/Database/DbNode.h>

namespace {
constexpr KvExNodeBehavior kBehaviors[] = {
    KvExNodeBehavior(kBehaviorPersistent, true),
    KvExNodeBehavior(kBehaviorTransient, false),
    KvExNodeBehavior(kBehaviorNewInTransaction, true),
};
}  // namespace

KvExNodeBehaviorMgr& KvExNodeBehaviorMgr::the() {
  static KvExNodeBehaviorMgr m;
  return m;
}

const KvExNodeBehavior& KvExNodeBehaviorMgr::getBehavior(ApiObjBehaviorTag tag) const {
  return isKnownTag(tag) ? kBehaviors[tag] : kBehaviors[0];
}

bool KvExNodeBehaviorMgr::setNodeBehavior(ApiObjBehaviorTag tag, DbNode& node) const {
  if (!isKnownTag(tag)) return false;
  node.setBehavior(&kBehaviors[tag]);
  return true;
}
