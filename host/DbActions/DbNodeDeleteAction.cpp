#include <kestrelmodel/host/DbActions/DbNodeDeleteAction.h>

#include <algorithm>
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

DbNodeReattachAction::~DbNodeReattachAction() {
  if (owns_) delete &object();
}

bool DbNodeReattachAction::act() {
  DbDomain* d = object().domain();
  if (!d || !d->reattachChild(&object())) return false;
  owns_ = false;
  return true;
}

RTAutoPtr<KvExAction> DbNodeReattachAction::createUndoAction() {
  return RTAutoPtr<KvExAction>(new DbNodeDeleteAction(object()));
}
