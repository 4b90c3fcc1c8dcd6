#include <kestrelmodel/host/ApiBase/ApiBaseInit.h>

#include <kestrelmodel/host/ApiBaseKv/ApiInitJournal.h>
#include <kestrelmodel/host/ApiBaseKv/ApiObjType.h>

namespace {
int counts[9];
// Notes the call of initialiser `i` in the journal; runs `work` on its
// first call only.
template <class F>
void once(int i, const char* name, F work) {
  apiInitJournalNote(name);
  if (counts[i]) return;
  counts[i] = 1;
  work();
}
}  // namespace

// The object type catalogue is built on first use; touching it here makes the
// built-in types exist before any module registers its own.
void apiBaseKvInit() { once(0, "apiBaseKvInit", [] { (void)ApiObjTypeCatalogue::the(); }); }
void apiBaseFtInit() { once(1, "apiBaseFtInit", [] {}); }
void apiBaseDmsInit() { once(2, "apiBaseDmsInit", [] {}); }
void apiBaseCadInit() { once(3, "apiBaseCadInit", [] {}); }
void apiBaseWmInit() { once(4, "apiBaseWmInit", [] {}); }
void apiBaseMechanicsInit() { once(5, "apiBaseMechanicsInit", [] {}); }
void apiBaseGeoInit() { once(6, "apiBaseGeoInit", [] {}); }
void apiBaseInterfacesInit() { once(7, "apiBaseInterfacesInit", [] {}); }
void apiBaseGraphicsInit() { once(8, "apiBaseGraphicsInit", [] {}); }

const int* apiBaseInitCounts() { return counts; }
