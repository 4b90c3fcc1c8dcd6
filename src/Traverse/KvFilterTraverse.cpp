/*
 * Runs a depth-first walk from the start domain and gives the base class its two decision points:
 * actOnNode picks the nodes to work on, createIterator the children to visit. The filters are
 * independent, so a node refused for work can still have its children visited.
 */
#include <kestrelmodel/Traverse/KvFilterTraverse.h>

KvFilterTraverse::KvFilterTraverse(DbDomain& domain)
    : DbDomainTraverse(domain), nodeFilter_(&DbVoidFilter::theFilter_), iterationFilter_(&DbVoidFilter::theFilter_) {}

KvFilterTraverse::KvFilterTraverse(DbDomain& domain, const DbNodeFilter& nodeFilter)
    : DbDomainTraverse(domain), nodeFilter_(&nodeFilter), iterationFilter_(&DbVoidFilter::theFilter_) {}

KvFilterTraverse::KvFilterTraverse(DbDomain& domain, const DbNodeFilter& nodeFilter, const DbNodeFilter& iterationFilter)
    : DbDomainTraverse(domain), nodeFilter_(&nodeFilter), iterationFilter_(&iterationFilter) {}

KvFilterTraverse::KvFilterTraverse(const KvFilterTraverse& other)
    : DbDomainTraverse(other), nodeFilter_(other.nodeFilter_), iterationFilter_(other.iterationFilter_) {}

// The base move sees only the base part of `other`, so its filter pointers are still intact to
// copy.
KvFilterTraverse::KvFilterTraverse(KvFilterTraverse&& other)
    : DbDomainTraverse(std::move(other)), nodeFilter_(other.nodeFilter_), iterationFilter_(other.iterationFilter_) {}

KvFilterTraverse::~KvFilterTraverse() = default;

bool KvFilterTraverse::traverse() { return dfsIterate(domain()); }

bool KvFilterTraverse::actOnNode(DbNode& node) {
  // The void filter passes every node: no call to ask it.
  if (nodeFilter_ == &DbVoidFilter::theFilter_ || nodeFilter_->accept(node)) action(node);
  // What action answered is dropped, so a false from a derived class does not show here.
  return true;
}

DbIterator* KvFilterTraverse::createIterator(DbNode& node) { return node.createIterator(iterationFilter_); }

RTAutoPtr<KvExAction> KvFilterTraverse::createUndoAction() { return RTAutoPtr<KvExAction>(); }
