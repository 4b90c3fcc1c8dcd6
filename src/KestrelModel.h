// The front door of KestrelModel: one header for an application that works
// with model files. KvModelFile opens, creates and saves a model file and
// changes it (add, rename, describe, remove, undo, redo, observe, find);
// KvModelNode names a node of it; errors come back as KvModelError values.
// kvInit is called by KvModelFile::create and KvModelFile::open.
//
// The library's own classes (KvObj, the actions, the readers) stay reachable
// under <kestrelmodel/...> for what the front door does not cover.
#ifndef KV_SRC_KESTRELMODEL_H
#define KV_SRC_KESTRELMODEL_H

#include <kestrelmodel/App/KvModelChange.h>
#include <kestrelmodel/App/KvModelError.h>
#include <kestrelmodel/App/KvModelFile.h>
#include <kestrelmodel/App/KvModelNode.h>
#include <kestrelmodel/App/KvModelResult.h>
#include <kestrelmodel/Model/KvInit.h>

#endif
