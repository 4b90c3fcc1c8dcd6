/*
 * Gathers identifiers by plugging into the filtered walk: the base class applies the type filter,
 * and action appends the identifier of each node it is given.
 */
#include <kestrelmodel/Traverse/KvApiTypeFilterTraverse.h>

KvApiTypeFilterTraverse::KvApiTypeFilterTraverse(DbDomain& domain, const DbApiTypeFilter& filter,
                                                 RWClassicTValOrderedVector<ApiId>& ids, bool iterateDomains)
    : KvFilterTraverse(domain, filter), ids_(&ids), iterateDomains_(iterateDomains) {
  // Done here and not in the copy constructor, so copying a traversal keeps what was already
  // collected.
  ids_->clear();
}

KvApiTypeFilterTraverse::KvApiTypeFilterTraverse(const KvApiTypeFilterTraverse& other)
    : KvFilterTraverse(other), ids_(other.ids_), iterateDomains_(other.iterateDomains_) {}

KvApiTypeFilterTraverse::~KvApiTypeFilterTraverse() = default;

bool KvApiTypeFilterTraverse::shouldIterateDomain(DbDomain&) { return iterateDomains_; }

bool KvApiTypeFilterTraverse::action(DbNode& node) {
  ApiId id;
  node.getApiId(id);
  ids_->insert(std::move(id));
  return true;
}
