// A domain walk with two node filters: the node filter decides on which nodes
// `action` runs, the iteration filter which children the walk goes on to (a
// child it refuses is left out with its whole subtree). Both default to the
// shared void filter. Filters are not owned and must outlive the traversal.
// Derived classes supply `action`.
#ifndef KV_SRC_TRAVERSE_KVFILTERTRAVERSE_H
#define KV_SRC_TRAVERSE_KVFILTERTRAVERSE_H

#include <kestrelmodel/host/DbActions/DbDomainTraverse.h>
#include <kestrelmodel/Export/KvExport.h>

class KV_API KvFilterTraverse : public DbDomainTraverse {
 public:
  explicit KvFilterTraverse(DbDomain& domain);
  KvFilterTraverse(DbDomain& domain, const DbNodeFilter& nodeFilter);
  KvFilterTraverse(DbDomain& domain, const DbNodeFilter& nodeFilter, const DbNodeFilter& iterationFilter);
  KvFilterTraverse(const KvFilterTraverse& other);
  KvFilterTraverse(KvFilterTraverse&& other);
  ~KvFilterTraverse() override;

  // Work on one node that passed the node filter; its answer is not used.
  virtual bool action(DbNode& node) = 0;

 protected:
  DbDomain& domain() { return startDomain(); }
  const DbDomain& domain() const { return startDomain(); }

  RTAutoPtr<KvExAction> createUndoAction() override;
  bool actOnNode(DbNode& node) override;
  DbIterator* createIterator(DbNode& node) override;
  bool traverse() override;

 private:
  const DbNodeFilter* nodeFilter_;       // not owned
  const DbNodeFilter* iterationFilter_;  // not owned
};

#endif
