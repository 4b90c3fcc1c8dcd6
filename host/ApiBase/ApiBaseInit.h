// Start-up initialisers of the application's base libraries. Each may be
// called any number of times; only the first call does anything.
#ifndef KV_HOST_APIBASE_APIBASEINIT_H
#define KV_HOST_APIBASE_APIBASEINIT_H

#include <vector>

void apiBaseKvInit();
void apiBaseFtInit();
void apiBaseDmsInit();
void apiBaseCadInit();
void apiBaseWmInit();
void apiBaseMechanicsInit();
void apiBaseGeoInit();
void apiBaseInterfacesInit();
void apiBaseGraphicsInit();
void dbActionsInit();

// How often each initialiser has run its first-call work, in the order above
// (each is 0 or 1); lets a check see that start-up ran once.
const int* apiBaseInitCounts();
// Every call of an initialiser since the process started, first-call or
// not, as its number in the order above: lets a check see how often and in
// which order start-up called them.
const std::vector<int>& apiBaseInitCalls();

#endif
