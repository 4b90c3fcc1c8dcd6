#include <kestrelmodel/host/ApiBase/ApiBaseInit.h>

#include <kestrelmodel/host/ApiBaseKv/ApiObjType.h>
#include <kestrelmodel/host/DbActions/DbInstanceMgr.h>

namespace {
int counts[10];
std::vector<int>& calls() {
  static auto* v = new std::vector<int>;  // never ends: a check may look at exit
  return *v;
}
// Notes the call of initialiser `i`; runs `work` on its first call only.
template <class F>
void once(int i, F work) {
  calls().push_back(i);
  if (counts[i]) return;
  counts[i] = 1;
  work();
}
}  // namespace

// The object type catalogue is built on first use; touching it here makes the
// built-in types exist before any module registers its own.
void apiBaseKvInit() { once(0, [] { (void)ApiObjTypeCatalogue::the(); }); }
void apiBaseFtInit() { once(1, [] {}); }
void apiBaseDmsInit() { once(2, [] {}); }
void apiBaseCadInit() { once(3, [] {}); }
void apiBaseWmInit() { once(4, [] {}); }
void apiBaseMechanicsInit() { once(5, [] {}); }
void apiBaseGeoInit() { once(6, [] {}); }
void apiBaseInterfacesInit() { once(7, [] {}); }
void apiBaseGraphicsInit() { once(8, [] {}); }
// The database actions bring the instance manager (node type 5) to the node
// factory, so that files holding instance managers can be read.
void dbActionsInit() { once(9, [] { DbInstanceMgr::registerType(); }); }

const int* apiBaseInitCounts() { return counts; }

const std::vector<int>& apiBaseInitCalls() { return calls(); }
