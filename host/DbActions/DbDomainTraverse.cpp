#include <kestrelmodel/host/DbActions/DbDomainTraverse.h>

#include <memory>

DbDomainTraverse::~DbDomainTraverse() = default;

bool DbDomainTraverse::act() {
  if (!preExecuteTraverse()) return false;
  bool ok = shouldTraverse() ? traverse() : true;
  return postExecuteTraverse() && ok;
}

KvExAspectActionList& DbDomainTraverse::aspectActionTypeList() const { return KvExAspectActionsMap::the().emptyList; }

bool DbDomainTraverse::traverse() { return dfsIterate(startDomain()); }

bool DbDomainTraverse::dfsIterate(DbNode& node) {
  stopped_ = false;
  dfs(node);
  return !stopped_;
}

void DbDomainTraverse::dfs(DbNode& node) {
  std::unique_ptr<DbIterator> it(createIterator(node));
  // The database's own child iterator is walked without virtual calls per child.
  if (auto* children = dynamic_cast<DbChildIterator*>(it.get())) {
    while (!stopped_ && children->step()) visit(*children->current());
    return;
  }
  while (!stopped_ && it->next()) visit(*it->current());
}

void DbDomainTraverse::visit(DbNode& child) {
  if (!actOnNode(child)) {
    stopped_ = true;
    return;
  }
  if (child.isDomainNode() && shouldIterateDomain(static_cast<DbDomain&>(child))) dfs(child);
}

bool DbDomainTraverse::actOnNode(DbNode&) { return true; }

DbIterator* DbDomainTraverse::createIterator(DbNode& node) { return node.createIterator(nullptr); }

bool DbDomainTraverse::shouldIterateDomain(DbDomain&) { return true; }
