/*
 * Feeds DbObjAllocator with the domain to work in and the node type to make, then judges the
 * finished node. The approval follows the behaviour the node actually has, and takes a short way
 * when nothing is listening.
 */
#include <kestrelmodel/Create/KvObjAllocator.h>

#include <kestrelmodel/host/KvExecute/KvExNodeBehavior.h>
#include <kestrelmodel/host/KvExecute/KvExObserverMgr.h>
#include <kestrelmodel/Model/KvIdentifierHelpers.h>
#include <kestrelmodel/Model/KvObj.h>
#include <kestrelmodel/Modify/KvObjApprovePersistence.h>
#include <kestrelmodel/Modify/KvObjApproveTransience.h>

namespace {
DbDomain* domainOf(const ApiId& id) {
  DbObj* node = dbObj(id);
  if (!node) return nullptr;
  // Tested before domain() is asked, since an id that names a domain means that domain itself and
  // not the one holding it. The test also makes the static_cast valid.
  if (node->isDomain()) return static_cast<DbDomain*>(node);
  return node->domain();
}
}  // namespace

KvObjAllocator::KvObjAllocator(DbDomain& domain) : DbObjAllocator(domain) {}

KvObjAllocator::KvObjAllocator(DbDomain& domain, ApiProtoKey protoKey) : DbObjAllocator(domain, protoKey) {}

KvObjAllocator::KvObjAllocator(const ApiId& id) : DbObjAllocator(domainOf(id)) {}

KvObjAllocator::KvObjAllocator(const KvObjAllocator& other) : DbObjAllocator(other) {}

DbNode::Type KvObjAllocator::objType() const { return KvObj::kType; }

bool KvObjAllocator::approvePostCreate() {
  if (!node()) return false;  // asked outside a creation
  DbObj& made = *node();
  // Where no observer and no aspect action would hear the approval run, its
  // answer is all it gives (its undo, a KvExNullAction, is never kept).
  auto& lists = KvExAspectActionsMap::the();
  // Half of the condition for the short way; the other half is an empty action list for the
  // approval concerned. One observer or one registered action is enough to have the approval run
  // as a full action.
  const bool unheard = !KvExObserverMgr::the().hasObservers();
  if (made.getBehavior()->isPersistent()) {
    if (unheard && lists.kvObjApprovePersistenceList.isEmpty()) return KvObjApprovePersistence::approves(made);
    KvObjApprovePersistence approval(made);
    return approval.execute();
  }
  if (unheard && lists.kvObjApproveTransienceList.isEmpty()) return KvObjApproveTransience::approves(made);
  KvObjApproveTransience approval(made);
  return approval.execute();
}
