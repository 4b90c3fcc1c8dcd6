// Collects, in walk order, the identifiers of the nodes below a domain whose
// object type passes a type filter, into a caller's vector. The vector is
// emptied when the traversal is built (not when it runs), so a second run
// appends. A copy fills the same vector.
#ifndef KV_SRC_TRAVERSE_KVAPITYPEFILTERTRAVERSE_H
#define KV_SRC_TRAVERSE_KVAPITYPEFILTERTRAVERSE_H

#include <kestrelmodel/Export/KvExport.h>
#include <kestrelmodel/host/RW/RWCollections.h>
#include <kestrelmodel/Traverse/KvFilterTraverse.h>

class KV_API KvApiTypeFilterTraverse : public KvFilterTraverse {
 public:
  // `filter` and `ids` must outlive the traversal. `iterateDomains`: whether
  // the walk goes into the domains it meets below the start domain.
  KvApiTypeFilterTraverse(DbDomain& domain, const DbApiTypeFilter& filter, RWClassicTValOrderedVector<ApiId>& ids,
                          bool iterateDomains);
  KvApiTypeFilterTraverse(const KvApiTypeFilterTraverse& other);
  ~KvApiTypeFilterTraverse() override;

  bool isDatabaseModifyingAction() const override { return false; }
  bool canExecute() override { return true; }
  bool shouldIterateDomain(DbDomain& domain) override;
  bool action(DbNode& node) override;

 private:
  RWClassicTValOrderedVector<ApiId>* ids_;  // not owned
  bool iterateDomains_;
};

#endif
