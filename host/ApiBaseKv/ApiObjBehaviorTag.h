// Tags of node behaviours: 0 persistent, 1 transient, 2 newly created in the
// open transaction (it takes its creation's behaviour when the transaction
// commits).
#ifndef KV_HOST_APIBASEKV_APIOBJBEHAVIORTAG_H
#define KV_HOST_APIBASEKV_APIOBJBEHAVIORTAG_H

using ApiObjBehaviorTag = int;
constexpr ApiObjBehaviorTag kBehaviorPersistent = 0;
constexpr ApiObjBehaviorTag kBehaviorTransient = 1;
constexpr ApiObjBehaviorTag kBehaviorNewInTransaction = 2;

#endif
