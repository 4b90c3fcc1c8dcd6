#include <kestrelmodel/host/DbActions/DbNodeDeleteAction.h>

#include <vector>

#include <kestrelmodel/host/Database/DbDomain.h>
#include <kestrelmodel/host/KvExecute/KvExHistory.h>
#include <kestrelmodel/host/KvExecute/KvExMemory.h>

namespace {
// Every node of the subtree below and including `n`, children first.
void collect(DbNode* n, std::vector<DbNode*>& out) {
  if (n->isDomain())
    for (DbNode* c : static_cast<DbDomain*>(n)->children()) collect(c, out);
  out.push_back(n);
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

size_t DbNodeReattachAction::historyBytes() const {
  return KvExAction::historyBytes() + (owns_ ? kvExObjectBytes(&object()) : 0);
}

// A deletion's undo puts the node back; as a redo, the deletion again.
std::string DbNodeReattachAction::historyLabel(bool redoing) const {
  return redoing ? std::string() : "delete " + kvExKeyText(object());
}

std::string DbNodeDeleteAction::historyLabel(bool redoing) const {
  return redoing ? "delete " + kvExKeyText(object()) : std::string();
}
