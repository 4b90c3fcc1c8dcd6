#include <kestrelmodel/host/DbActions/DbDomainTraverse.h>

#include <memory>
#include <typeinfo>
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
  // deepest last, so a chain of any depth costs no stack. A domain's own
  // child iterator that lets every child pass is walked over its list here,
  // by position, fetching the nodes a few places ahead: a walk is mostly
  // waiting for each node's first touch.
  struct Level {
    std::unique_ptr<DbIterator> it;
    const std::vector<DbNode*>* list;  // the iterator's list when it lets every child pass
    size_t pos;                        // in `list`
  };
  constexpr size_t kAhead = 8;
  std::vector<Level> open;
  auto enter = [&](DbNode& n) {
    DbIterator* it = createIterator(n);
    if (!it) return;  // nothing to walk there
    auto* children = typeid(*it) == typeid(DbChildIterator) ? static_cast<DbChildIterator*>(it) : nullptr;
    open.push_back(Level{std::unique_ptr<DbIterator>(it), children ? children->unfiltered() : nullptr, 0});
  };
  // Whether the walk goes into `child`.
  auto goesInto = [&](DbNode& child) {
    return child.isDomainNode() && shouldIterateDomain(static_cast<DbDomain&>(child));
  };
  enter(node);
  while (!open.empty()) {
    Level& level = open.back();
    if (const std::vector<DbNode*>* list = level.list) {
      bool entered = false;
      for (size_t pos = level.pos; pos < list->size();) {
        if (pos + kAhead < list->size()) __builtin_prefetch((*list)[pos + kAhead]);
        DbNode& child = *(*list)[pos++];
        if (!actOnNode(child)) {
          stopped_ = true;
          return;
        }
        if (goesInto(child)) {
          level.pos = pos;  // where this level goes on; `level` moves once another is entered
          enter(child);
          entered = true;
          break;
        }
      }
      if (!entered) open.pop_back();
      continue;
    }
    DbNode* child = level.it->next() ? level.it->current() : nullptr;
    if (!child) {
      open.pop_back();
      continue;
    }
    if (!actOnNode(*child)) {
      stopped_ = true;
      return;
    }
    if (goesInto(*child)) enter(*child);
  }
}

bool DbDomainTraverse::actOnNode(DbNode&) { return true; }

DbIterator* DbDomainTraverse::createIterator(DbNode& node) { return node.createIterator(nullptr); }

bool DbDomainTraverse::shouldIterateDomain(DbDomain&) { return true; }
