#include <kestrelmodel/host/Database/DbBehaviorTable.h>

namespace {
constexpr KvExNodeBehavior kBehaviors[] = {
    KvExNodeBehavior(kBehaviorPersistent, true),
    KvExNodeBehavior(kBehaviorTransient, false),
    KvExNodeBehavior(kBehaviorNewInTransaction, true),
};
}  // namespace

const KvExNodeBehavior* dbBehaviorOfTag(ApiObjBehaviorTag tag) {
  return dbIsKnownBehaviorTag(tag) ? &kBehaviors[tag] : nullptr;
}
