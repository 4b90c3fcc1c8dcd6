// kvmodel's own creators and allocator, as an application built on the
// library writes them.
//
// KvmObjCreator fills a new model object (KvObjAllocator makes the node):
// KvObjCreator gives it its name and global unique id; what is left to a
// derived class is answered here. It runs the aspect actions that modules
// register for new objects and copies (DbObjCreator's lists), and has no
// undo of its own: undoing the creation step deletes the node, and its name
// and id with it.
//
// KvmDomainAllocator makes a plain domain (node type 2) through the same
// road, with DbObjCreator as its creator.
#ifndef KV_TOOLS_KVMODEL_KVMOBJCREATOR_H
#define KV_TOOLS_KVMODEL_KVMOBJCREATOR_H

#include <string>

#include <kestrelmodel/Create/KvObjCreator.h>
#include <kestrelmodel/host/DbActions/DbObjAllocator.h>

namespace kvmodel {

class KvmObjCreator : public KvObjCreator {
 public:
  // A creator for an object named `utf8Name` with the given id (all zero:
  // none). No object yet: the allocator points the creator at the new node.
  KvmObjCreator(const std::string& utf8Name, const ApiGlobalUniqueId& id);
  KvmObjCreator(const KvmObjCreator& other) = default;
  ~KvmObjCreator() override;

  KvExAspectActionList& aspectActionTypeList() const override;
  RTAutoPtr<KvExAction> createUndoAction() override;
};

class KvmDomainAllocator : public DbObjAllocator {
 public:
  // Makes domains in `domain`, which must outlive the allocator.
  explicit KvmDomainAllocator(DbDomain& domain) : DbObjAllocator(domain) {}
  DbNode::Type objType() const override { return DbNode::kDomainType; }
};

// A new random global unique id (random bits, with the version and variant
// bits of a random UUID).
ApiGlobalUniqueId newGlobalUniqueId();

}  // namespace kvmodel

#endif
