/*
 * Collects the ids of a node and everything below it, lets registered listeners refuse, then runs
 * the derived work and, if asked, the deletion. All steps share alerted_, which is filled before
 * the first listener is told and stays readable after the run. The listener list is one per
 * process and holds plain pointers.
 */
#include <kestrelmodel/host/DbActions/DbObjDeleteAlertingAction.h>

#include <algorithm>

#include <kestrelmodel/host/Database/DbDomain.h>
#include <kestrelmodel/host/DbActions/DbNodeDeleteAction.h>

namespace {
std::vector<DbDeleteAlertListener*>& listeners() {
  static std::vector<DbDeleteAlertListener*> v;
  return v;
}

// The ids of `n` and of every node below it, parents before children and
// children in key order, without recursion. Each id's key shares its
// components with its domain's, so the list grows with the number of nodes,
// not with their depth.
void collectIds(const DbNode& n, RWClassicTValSlist<ApiId>& ids) {
  // One domain on the current path and the index of its next child to visit; the stack of these
  // replaces recursion.
  struct Level {
    const DbDomain* domain;
    size_t next;
  };
  ids.insert(n.apiId());
  std::vector<Level> open;
  if (n.isDomainNode()) open.push_back({static_cast<const DbDomain*>(&n), 0});
  while (!open.empty()) {
    Level& level = open.back();
    if (level.next == level.domain->childCount()) {
      open.pop_back();
      continue;
    }
    // The index moves on before the push below, because push_back may move the vector's elements
    // and leave `level` dangling. For a domain A with children 1 (a domain holding 5) and 2, the
    // order is A, A/1, A/1/5, A/2.
    const DbNode* c = level.domain->children()[level.next++];
    ids.insert(c->apiId());
    if (c->isDomainNode()) open.push_back({static_cast<const DbDomain*>(c), 0});
  }
}
}  // namespace

void DbDeleteAlertListener::addListener(DbDeleteAlertListener* l) {
  // Null and an already registered listener are ignored, so one removal is enough.
  if (l && std::find(listeners().begin(), listeners().end(), l) == listeners().end()) listeners().push_back(l);
}

void DbDeleteAlertListener::removeListener(DbDeleteAlertListener* l) {
  auto& v = listeners();
  v.erase(std::remove(v.begin(), v.end(), l), v.end());
}

DbObjDeleteAlertingAction::DbObjDeleteAlertingAction(DbObj& object, bool deletesObject)
    : KvExNestedAction(object), deletesObject_(deletesObject) {}

DbObjDeleteAlertingAction::DbObjDeleteAlertingAction(const DbObjDeleteAlertingAction& other)
    : KvExNestedAction(other), deletesObject_(other.deletesObject_), alerted_(other.alerted_) {}

DbObjDeleteAlertingAction::~DbObjDeleteAlertingAction() = default;

// The domain must find this very object under its key; a mere match of keys with another node is
// not enough.
bool DbObjDeleteAlertingAction::preExecute() {
  if (!deletesObject_) return true;
  DbDomain* d = object().domain();
  return d && d->child(object().protoKey()) == &object();
}

bool DbObjDeleteAlertingAction::computeAlertRequisites(DbObj& object, RWClassicTValSlist<ApiId>& ids) {
  collectIds(object, ids);
  return true;
}

void DbObjDeleteAlertingAction::preComputeDeleteRequisites(ApiId, RWClassicTValSlist<ApiId>&) {}
void DbObjDeleteAlertingAction::postComputeDeleteRequisites(ApiId, RWClassicTValSlist<ApiId>&) {}

bool DbObjDeleteAlertingAction::act() {
  // The requisite steps add to the list, so without this a second run would repeat the first run's
  // ids.
  alerted_.clear();
  ApiId id = object().apiId();
  preComputeDeleteRequisites(id, alerted_);
  if (!computeAlertRequisites(object(), alerted_)) return false;
  postComputeDeleteRequisites(id, alerted_);
  // A snapshot: a listener may remove itself while told.
  std::vector<DbDeleteAlertListener*> told = listeners();
  for (auto* l : told)
    if (!l->deleteAlert(alerted_, deletesObject_)) return false;
  if (!deleteAlertingActionSpecificAct()) return false;
  if (deletesObject_) {
    // The deletion comes after every step that can refuse, so a refusal leaves the object in its
    // domain.
    DbNodeDeleteAction del(object());
    if (!del.execute()) return false;
  }
  setDeleteAlertingUndoActionData();
  return true;
}

KvExAspectActionList& DbActionsFacadeObjDeleteWithAlert::aspectActionTypeList() const {
  return KvExAspectActionsMap::the().dbObjDeleteList;
}
