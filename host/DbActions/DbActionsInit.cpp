/*
 * Journals every call, but registers the type only on the first.
 */
#include <kestrelmodel/host/DbActions/DbActionsInit.h>

#include <kestrelmodel/host/ApiBaseKv/ApiInitJournal.h>
#include <kestrelmodel/host/DbActions/DbInstanceMgr.h>

namespace {
int runs = 0;
}  // namespace

void dbActionsInit() {
  apiInitJournalNote("dbActionsInit");
  if (runs) return;
  // Set before registering, so a nested call returns early.
  runs = 1;
  DbInstanceMgr::registerType();
}

int dbActionsInitCount() { return runs; }
