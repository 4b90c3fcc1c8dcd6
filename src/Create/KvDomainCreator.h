// A ready creator of domains (with KvDomainAllocator): gives the new domain
// its global unique id through DbObjSetGlobalUniqueId. Its aspect actions are
// DbObjCreator's (those modules register for new objects); it has no undo of
// its own (undoing the creation deletes the domain).
#ifndef KV_SRC_CREATE_KVDOMAINCREATOR_H
#define KV_SRC_CREATE_KVDOMAINCREATOR_H

#include <kestrelmodel/Export/KvExport.h>
#include <kestrelmodel/host/DbActions/DbObjCreator.h>

class KV_API KvDomainCreator : public DbObjCreator {
 public:
  // No object yet: the allocator points the creator at the new domain.
  explicit KvDomainCreator(const ApiGlobalUniqueId& id = {});
  KvDomainCreator(const KvDomainCreator& other);
  ~KvDomainCreator() override;

  const ApiGlobalUniqueId& globalUniqueId() const { return globalUniqueId_; }

  // Sets the id (also an all-zero one). False when the object is no domain.
  bool specificAct() override;

 private:
  ApiGlobalUniqueId globalUniqueId_;
};

#endif
