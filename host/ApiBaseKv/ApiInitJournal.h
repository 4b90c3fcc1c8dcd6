// The journal of the start-up initialisers (ApiBaseInit.h, DbActionsInit.h):
// each call of one, whether it does its work or not, adds the initialiser's
// name, in the order of the calls since the process started. It lets a check
// see that start-up called each initialiser once and in its order.
#ifndef KV_HOST_APIBASEKV_APIINITJOURNAL_H
#define KV_HOST_APIBASEKV_APIINITJOURNAL_H

#include <string>
#include <vector>

#include <kestrelmodel/host/KvHostExport.h>

// Called by each initialiser with its own name.
KVHOST_API void apiInitJournalNote(const char* initialiser);
KVHOST_API const std::vector<std::string>& apiInitJournal();

#endif
