// Internal to the application action bridge: turns an application action's
// observer execution mode into one of the bridge action's own executers.
#ifndef KV_SRC_MODIFY_KVOBJAPPOBSERVERMODE_H
#define KV_SRC_MODIFY_KVOBJAPPOBSERVERMODE_H

#include <kestrelmodel/host/ApiBaseKv/ApiBaseAction.h>
#include <kestrelmodel/host/KvExecute/KvExObserverMgr.h>

// The executer for `mode`: 0 `immediate`, 1 `ignoring`, 2 `delaying`. Any other
// value gets `immediate`, after one "APIFUNCKV_UNKNOWN_OBSERVER_MODE" report to
// apiErr naming the value, with `file`, `function` ("Class::operation") and
// `line` as its position (the caller's). Never null.
KvExObserverBaseExecuter* kvObjSelectObserverExecuter(ApiBaseAction::ObserverExecutionMode mode,
                                                      KvExObserverImmediateExecuter& immediate,
                                                      KvExObserverIgnoringExecuter& ignoring,
                                                      KvExObserverDelayingExecuter& delaying, const char* file,
                                                      const char* function, int line);

#endif
