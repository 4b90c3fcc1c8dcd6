#include <kestrelmodel/Modify/KvObjAppObserverMode.h>

#include <string>

#include <kestrelmodel/host/ApiBaseTools/ApiErrStream.h>

KvExObserverBaseExecuter* kvObjSelectObserverExecuter(ApiBaseAction::ObserverExecutionMode mode,
                                                      KvExObserverImmediateExecuter& immediate,
                                                      KvExObserverIgnoringExecuter& ignoring,
                                                      KvExObserverDelayingExecuter& delaying, const char* file,
                                                      const char* function, int line) {
  switch (mode) {
    case ApiBaseAction::kObserversImmediate: return &immediate;
    case ApiBaseAction::kObserversIgnored: return &ignoring;
    case ApiBaseAction::kObserversDelayed: return &delaying;
  }
  // An application's own value: observers are still told, as they would be
  // by default, rather than silently dropped or left to chance.
  apiReport("APIFUNCKV_UNKNOWN_OBSERVER_MODE", file, function, line,
            "observer execution mode " + std::to_string(static_cast<int>(mode)) + " told as immediate");
  return &immediate;
}
