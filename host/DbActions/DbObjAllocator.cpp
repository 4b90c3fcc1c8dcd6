#include "DbActions/DbObjAllocator.h"

#include <vector>

#include "ApiBaseTools/ApiErrStream.h"
#include "Database/DbNodeFactory.h"
#include "DbActions/DbObjCreator.h"
#include "KvExecute/KvExNestedAction.h"
#include "KvExecute/KvExNodeBehavior.h"
#include "KvExecute/KvExObserverMgr.h"
#include "KvExecute/KvExTransactionMgr.h"

namespace {

constexpr const char* kSourceFile = "host/DbActions/DbObjAllocator.cpp";

void collect(DbNode* n, std::vector<DbNode*>& out) {
  if (n->isDomain())
    for (DbNode* c : static_cast<DbDomain*>(n)->children()) collect(c, out);
  out.push_back(n);
}

// Takes a node that was just made out of its domain and destroys it, with
// the display-name index entries its filling may have made. The removers'
// undo actions are dropped: the node never existed for anyone.
void discardNew(DbDomain& domain, DbNode* node) {
  {
    std::vector<DbNode*> nodes;
    collect(node, nodes);
    KvExNestedInvoker dropped;
    KvExTransactionMgr::the().pushCapture(&dropped);
    for (DbNode* n : nodes) {
      RTAutoPtr<DbAction> remover = n->createDbDisplayNameMapRemover();
      if (remover) dbActionExecute(remover.get());
    }
    KvExTransactionMgr::the().popCapture();
  }
  domain.detachChild(node);
  delete node;
}

}  // namespace

DbObjAllocator::~DbObjAllocator() = default;

KvExObserverBaseExecuter* DbObjAllocator::nestedObserversExecuter() {
  static KvExObserverIgnoringExecuter ignoring;
  return &ignoring;
}

DbNode* DbObjAllocator::create(DbObjCreator& creator) {
  node_ = nullptr;
  creator_ = &creator;
  bool ok = execute();
  creator_ = nullptr;
  if (!ok) node_ = nullptr;
  return node_;
}

bool DbObjAllocator::act() {
  node_ = nullptr;
  if (!creator_) return false;
  DbNode* node = DbNodeFactory::the().create(objType());
  if (!node) {
    apiReport("DB_NODE_NOT_MADE", kSourceFile, "DbObjAllocator::create", __LINE__,
              "no allocator for node type " + std::to_string(objType()));
    return false;
  }
  auto* obj = const_cast<DbObj*>(node->asDbObj());
  if (!obj || !domain_->addChild(node, protoKey_)) {
    apiReport("DB_NODE_NOT_MADE", kSourceFile, "DbObjAllocator::create", __LINE__,
              obj ? "key component " + std::to_string(protoKey_.value) + " is taken in the domain"
                  : "node type " + std::to_string(objType()) + " is no database object");
    delete node;
    return false;
  }
  if (!KvExNodeBehaviorMgr::the().setNodeBehavior(creator_->behaviorTag(), *node)) {
    apiReport("DB_NODE_NOT_MADE", kSourceFile, "DbObjAllocator::create", __LINE__,
              "unknown behaviour tag " + std::to_string(creator_->behaviorTag()));
    discardNew(*domain_, node);
    return false;
  }
  creator_->setObject(*obj);
  node_ = node;
  if (!creator_->execute() || !approvePostCreate()) {
    node_ = nullptr;
    discardNew(*domain_, node);
    return false;
  }
  return true;
}
