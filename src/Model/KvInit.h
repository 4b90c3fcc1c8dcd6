// The library's entry point. The host calls kvInit once, before anything
// else: it starts the base libraries in a fixed order and registers the
// allocator of node type 4 (the model object) with the node factory. Later
// calls do nothing. Not synchronised: call it from one thread first.
#ifndef KV_SRC_MODEL_KVINIT_H
#define KV_SRC_MODEL_KVINIT_H

#include <kestrelmodel/Export/KvExport.h>

extern "C" {

KV_API void kvInit();

// The module entry point's job, kept for the platforms whose loader sends
// per-thread attach and detach notifications: there it turns them off for the
// module. This platform's loader sends none, so there is nothing to turn off.
// Answers success (1) for every reason.
KV_API int kvModuleEntryPoint(void* module, unsigned long reason, void* reserved);
}

// Whether a run of kvInit has completed.
KV_API bool kvIsInitialised();

// True when kvInit has run; otherwise writes the report KV_NOT_INITIALISED
// (naming `function`, "Class::operation") to apiErr and answers false. The
// readers and the front door ask it first, so that a forgotten kvInit is
// reported as such rather than as an unknown node type.
KV_API bool kvCheckInitialised(const char* function);

#endif
