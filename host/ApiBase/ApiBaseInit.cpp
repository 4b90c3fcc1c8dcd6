#include <kestrelmodel/host/ApiBase/ApiBaseInit.h>

#include <kestrelmodel/host/ApiBaseKv/ApiObjType.h>

namespace {
int counts[9];
// Runs `work` on the first call of initialiser `i` only.
template <class F>
void once(int i, F work) {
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

const int* apiBaseInitCounts() { return counts; }
