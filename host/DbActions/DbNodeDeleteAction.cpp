#include <kestrelmodel/host/DbActions/DbNodeDeleteAction.h>

#include <algorithm>
#include <unordered_map>
#include <vector>

#include <kestrelmodel/host/Database/DbDomain.h>

namespace {
// Every node of the subtree below and including `n`, each domain's nodes
// before the domain (without recursion: subtrees may be deep).
void collect(DbNode* n, std::vector<DbNode*>& out) {
  // Parents before children, then reversed.
  out.push_back(n);
  for (size_t i = 0; i < out.size(); ++i)
    if (out[i]->isDomainNode()) {
      const auto& children = static_cast<DbDomain*>(out[i])->children();
      out.insert(out.end(), children.begin(), children.end());
    }
  std::reverse(out.begin(), out.end());
}
}  // namespace

bool DbNodeDeleteAction::preExecute() {
  DbDomain* d = object().domain();
  return d && d->child(object().protoKey()) == &object();
}

bool DbNodeDeleteAction::act() {
  std::vector<DbNode*> nodes;
  collect(&object(), nodes);
  for (DbNode* n : nodes) {
    RTAutoPtr<DbAction> remover = n->createDbDisplayNameMapRemover();
    if (remover && !dbActionExecute(remover.get())) return false;
  }
  if (!object().domain()->detachChild(&object())) return false;
  if (undo_) undo_->takeNode();
  undo_ = nullptr;
  return true;
}

RTAutoPtr<KvExAction> DbNodeDeleteAction::createUndoAction() {
  undo_ = new DbNodeReattachAction(object());
  return RTAutoPtr<KvExAction>(undo_);
}

namespace {
// Reattach actions that have put their node back and are still kept, by the
// node. Such an action undoes the deletion again when its step is replayed,
// so the node must still exist then: when the action holding a deleted node
// ends (dropped by a failed run's taking back, say) while one of these is
// kept, that one takes the node over instead of the node ending. Entries are
// short-lived: a step that ran is mostly dropped or replaced at once.
std::unordered_multimap<const DbObj*, DbNodeReattachAction*>& putBack() {
  static auto* m = new std::unordered_multimap<const DbObj*, DbNodeReattachAction*>;  // never ends: actions may end at exit
  return *m;
}

void forget(std::unordered_multimap<const DbObj*, DbNodeReattachAction*>& m, const DbObj* node, DbNodeReattachAction* a) {
  auto [from, to] = m.equal_range(node);
  for (auto it = from; it != to; ++it)
    if (it->second == a) {
      m.erase(it);
      return;
    }
}
}  // namespace

DbNodeReattachAction::DbNodeReattachAction(const DbNodeReattachAction& other) : KvExAction(other) {}

DbNodeReattachAction::~DbNodeReattachAction() {
  auto& m = putBack();
  if (putBack_) forget(m, &object(), this);
  if (!owns_) return;
  auto it = m.find(&object());
  if (it == m.end()) {
    delete &object();
    return;
  }
  DbNodeReattachAction* heir = it->second;
  m.erase(it);
  heir->putBack_ = false;
  heir->owns_ = true;
}

bool DbNodeReattachAction::act() {
  DbDomain* d = object().domain();
  if (!d || !d->reattachChild(&object())) return false;
  owns_ = false;
  if (!putBack_) putBack().emplace(&object(), this);
  putBack_ = true;
  return true;
}

RTAutoPtr<KvExAction> DbNodeReattachAction::createUndoAction() {
  return RTAutoPtr<KvExAction>(new DbNodeDeleteAction(object()));
}
