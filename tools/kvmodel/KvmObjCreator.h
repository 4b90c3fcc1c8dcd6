// kvmodel makes its objects and domains with the library's ready parts:
// KvmObjCreator is KvObjBasicCreator for a persistent object without a
// description (KvObjCreator gives it its name and global unique id; the
// aspect actions are those modules register for new objects; undoing the
// creation step deletes the node), KvmDomainAllocator is KvDomainAllocator,
// and the ids come from KvGlobalUniqueIdGenerator.
#ifndef KV_TOOLS_KVMODEL_KVMOBJCREATOR_H
#define KV_TOOLS_KVMODEL_KVMOBJCREATOR_H

#include <string>

#include <kestrelmodel/Create/KvDomainAllocator.h>
#include <kestrelmodel/Create/KvObjBasicCreator.h>

namespace kvmodel {

class KvmObjCreator : public KvObjBasicCreator {
 public:
  // A creator for an object named `utf8Name` with the given id (all zero:
  // none). No object yet: the allocator points the creator at the new node.
  KvmObjCreator(const std::string& utf8Name, const ApiGlobalUniqueId& id)
      : KvObjBasicCreator(utf8Name, {}, kBehaviorPersistent, id) {}
};

using KvmDomainAllocator = KvDomainAllocator;

// A new random global unique id (version 4).
ApiGlobalUniqueId newGlobalUniqueId();

}  // namespace kvmodel

#endif
