// A depth-first walk over a domain's tree, as an action on that domain.
// execute runs: preExecuteTraverse; when shouldTraverse, traverse (by default
// dfsIterate from the domain); postExecuteTraverse. The walk hands every node
// below the start to actOnNode, parents before children, children in key
// order; it goes into a domain met on the way only when shouldIterateDomain
// says so (the start domain is always walked), over the children that the
// iterator from createIterator gives. actOnNode answering false stops the walk.
#ifndef KV_HOST_DBACTIONS_DBDOMAINTRAVERSE_H
#define KV_HOST_DBACTIONS_DBDOMAINTRAVERSE_H

#include <kestrelmodel/host/KvHostExport.h>

#include <kestrelmodel/host/Database/DbDomain.h>
#include <kestrelmodel/host/Database/DbNodeFilter.h>
#include <kestrelmodel/host/KvExecute/KvExAction.h>

class KVHOST_API DbDomainTraverse : public KvExAction {
 public:
  // `domain` must outlive the traversal.
  explicit DbDomainTraverse(DbDomain& domain) : KvExAction(domain) {}
  DbDomainTraverse(const DbDomainTraverse& other) = default;
  ~DbDomainTraverse() override;

  bool act() override;
  KvExAspectActionList& aspectActionTypeList() const override;
  bool isDatabaseModifyingAction() const override { return false; }

  // Walks below `node`: actOnNode on each child, then into it, down to the
  // bottom of the subtree (without recursion: it does not call dfs again for
  // the domains below).
  virtual void dfs(DbNode& node);
  virtual bool actOnNode(DbNode& node);
  // The children of `node` to walk, owned by the caller; null: none.
  virtual DbIterator* createIterator(DbNode& node);
  virtual bool shouldIterateDomain(DbDomain& domain);
  virtual bool preExecuteTraverse() { return true; }
  virtual bool postExecuteTraverse() { return true; }
  virtual bool shouldTraverse() { return true; }
  virtual bool traverse();

 protected:
  // Walks from `node`; false when actOnNode stopped the walk.
  bool dfsIterate(DbNode& node);
  DbDomain& startDomain() const { return static_cast<DbDomain&>(object()); }

 private:

  bool stopped_ = false;
};

#endif
