#include <kestrelmodel/host/Database/DbBehaviorTable.h>

// An entry's number is its tag for the first three, so a node keeping number
// 0 is persistent; then the tag-2 entry that becomes transient at the commit.
const KvExNodeBehavior dbBehaviorTable[kDbBehaviorEntries] = {
    KvExNodeBehavior(kBehaviorPersistent, true),
    KvExNodeBehavior(kBehaviorTransient, false),
    KvExNodeBehavior(kBehaviorNewInTransaction, true),
    KvExNodeBehavior(kBehaviorNewInTransaction, false),
};
