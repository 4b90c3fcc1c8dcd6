// An instance manager: a domain (node type 5) that holds a document and
// stands for one instance of it; the document's contents are read into it
// (DbReadToDomain). Made by the node factory (registered by dbActionsInit)
// and placed by DbInstanceMgrAllocator with a DbInstanceMgrCreator.
#ifndef KV_HOST_DBACTIONS_DBINSTANCEMGR_H
#define KV_HOST_DBACTIONS_DBINSTANCEMGR_H

#include <kestrelmodel/host/KvHostExport.h>

#include <kestrelmodel/host/Database/DbDomain.h>

class KVHOST_API DbInstanceMgr : public DbDomain {
 public:
  DbInstanceMgr() = default;
  ~DbInstanceMgr() override;
  Type type() const override { return kInstanceMgrType; }

  // Registers the instance manager's allocator with the node factory.
  static void registerType();
};

#endif
