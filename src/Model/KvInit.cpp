#include <kestrelmodel/Model/KvInit.h>

#include <kestrelmodel/host/ApiBase/ApiBaseInit.h>
#include <kestrelmodel/host/ApiBaseTools/ApiErrStream.h>
#include <kestrelmodel/host/Database/DbNode.h>
#include <kestrelmodel/host/DbActions/DbActionsInit.h>
#include <kestrelmodel/Model/KvObj.h>
#include <kestrelmodel/host/RT/RTObjAllocator.h>

namespace {
// Set at load, cleared once a run of kvInit has completed. A plain byte:
// the host calls kvInit from one thread before any other uses the library.
unsigned char initPending = 1;
}  // namespace

extern "C" void kvInit() {
  if (!initPending) return;
  apiBaseKvInit();
  apiBaseFtInit();
  apiBaseDmsInit();
  apiBaseCadInit();
  apiBaseWmInit();
  apiBaseMechanicsInit();
  apiBaseGeoInit();
  apiBaseInterfacesInit();
  apiBaseGraphicsInit();
  dbActionsInit();
  {
    // Registers a clone of itself with the node factory; ends here.
    RTObjAllocator<DbNode, KvObj> allocator(KvObj::kType);
  }
  initPending = 0;
}

extern "C" int kvModuleEntryPoint(void*, unsigned long, void*) { return 1; }

bool kvIsInitialised() { return initPending == 0; }

bool kvCheckInitialised(const char* function) {
  if (kvIsInitialised()) return true;
  apiReport("KV_NOT_INITIALISED", "src/Model/KvInit.cpp", function, __LINE__,
            "kvInit() was not called: call it once, before anything else of the library");
  return false;
}
