#include <kestrelmodel/host/DbActions/DbDomainTraverse.h>

#include <memory>
#include <vector>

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
  // Depth first without recursion: one iterator per open domain, the
  // deepest last, so a chain of any depth costs no stack. The database's own
  // child iterator is walked without virtual calls per child.
  struct Level {
    std::unique_ptr<DbIterator> it;
    DbChildIterator* children;  // the same iterator when it is the database's own
  };
  std::vector<Level> open;
  auto enter = [&](DbNode& n) {
    DbIterator* it = createIterator(n);
    open.push_back(Level{std::unique_ptr<DbIterator>(it), dynamic_cast<DbChildIterator*>(it)});
  };
  enter(node);
  while (!open.empty()) {
    Level& level = open.back();
    DbNode* child = nullptr;
    if (level.children ? level.children->step() : level.it->next())
      child = level.children ? level.children->current() : level.it->current();
    if (!child) {
      open.pop_back();
      continue;
    }
    if (!actOnNode(*child)) {
      stopped_ = true;
      return;
    }
    if (child->isDomainNode() && shouldIterateDomain(static_cast<DbDomain&>(*child))) enter(*child);
  }
}

bool DbDomainTraverse::actOnNode(DbNode&) { return true; }

DbIterator* DbDomainTraverse::createIterator(DbNode& node) { return node.createIterator(nullptr); }

bool DbDomainTraverse::shouldIterateDomain(DbDomain&) { return true; }
