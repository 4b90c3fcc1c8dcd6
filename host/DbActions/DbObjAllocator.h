// DbObjAllocator: the allocator side of making a database object, as an
// action on the domain the node is made in. create(creator) runs it: the
// node of type objType() is made through the node factory, added to the
// domain (under the prototype key when one was given, else the next free
// component), given the creator's behaviour, filled by the creator (pointed
// at the node and run with execute), and approved (approvePostCreate). When
// a step fails the node is taken out again (display-name index entries
// included) and destroyed, and create answers null.
//
// This is the small base the readers need: creation records no undo step
// (undoing it is for the creation of model objects to add), and observers
// are not told by the allocator (DbObjCreateWithAlert tells them).
// Refers to its domain and owns nothing: the node belongs to the domain.
#ifndef KV_HOST_DBACTIONS_DBOBJALLOCATOR_H
#define KV_HOST_DBACTIONS_DBOBJALLOCATOR_H

#include "Database/DbDomain.h"
#include "KvExecute/KvExAction.h"

class DbObjCreator;

class DbObjAllocator : public KvExAction {
 public:
  // `domain` must outlive the allocator. `protoKey` 0: the next free
  // component of the domain.
  explicit DbObjAllocator(DbDomain& domain, ApiProtoKey protoKey = 0)
      : KvExAction(domain), domain_(&domain), protoKey_(protoKey) {}
  DbObjAllocator(const DbObjAllocator& other) = default;
  ~DbObjAllocator() override;

  DbDomain& domain() const { return *domain_; }
  ApiProtoKey protoKey() const { return protoKey_; }
  // The node the last create made; null when it failed or none ran.
  DbNode* node() const { return node_; }

  // Makes, places, fills and approves a new node (see above). The node, or
  // null when a step failed (nothing is left behind then).
  DbNode* create(DbObjCreator& creator);

  // The node type to make.
  virtual DbNode::Type objType() const = 0;
  // Called once the node is made and filled; false refuses it. The base
  // approves every node.
  virtual bool approvePostCreate() { return true; }

 protected:
  // The creation itself, run by create through execute.
  bool act() override;
  KvExObserverBaseExecuter* nestedObserversExecuter() override;

 private:
  DbDomain* domain_;                 // not owned
  ApiProtoKey protoKey_;
  DbNode* node_ = nullptr;           // owned by the domain
  DbObjCreator* creator_ = nullptr;  // set while create runs
};

#endif
