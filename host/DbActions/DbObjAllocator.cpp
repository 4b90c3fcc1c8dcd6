#include <kestrelmodel/host/DbActions/DbObjAllocator.h>

#include <kestrelmodel/host/ApiBaseTools/ApiErrStream.h>
#include <kestrelmodel/host/Database/DbDatabaseMgr.h>
#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/Database/DbNodeFactory.h>
#include <kestrelmodel/host/DbActions/DbNodeDeleteAction.h>
#include <kestrelmodel/host/DbActions/DbObjCreationRecord.h>
#include <kestrelmodel/host/KvExecute/KvExNodeBehavior.h>
#include <kestrelmodel/host/KvExecute/KvExObserverMgr.h>
#include <kestrelmodel/host/KvExecute/KvExTransactionMgr.h>

namespace {
constexpr const char* kFile = "host/DbActions/DbObjAllocator.cpp";

DbObj& objectOf(DbDomain* domain) { return domain ? static_cast<DbObj&>(*domain) : dbActionsNoObject(); }

}  // namespace

DbObjAllocator::DbObjAllocator(DbDomain& domain, ApiProtoKey protoKey)
    : KvExAction(domain), domain_(&domain), protoKey_(protoKey) {}

DbObjAllocator::DbObjAllocator(DbDomain* domain, ApiProtoKey protoKey)
    : KvExAction(objectOf(domain)), domain_(domain), protoKey_(protoKey) {}

DbObjAllocator::DbObjAllocator(const DbObjAllocator& other)
    : KvExAction(other), domain_(other.domain_), protoKey_(other.protoKey_) {}

DbNode::Type DbObjAllocator::objType() const { return DbNode::kObjType; }

bool DbObjAllocator::approvePostCreate() { return true; }

DbObj* DbObjAllocator::create(DbObjCreator& creator) {
  node_ = nullptr;
  if (!domain_) {
    apiReport("DBACTIONS_ALLOCATOR_WITHOUT_DOMAIN", kFile, "DbObjAllocator::create", __LINE__,
              "the allocator was given no domain to make the object in");
    return nullptr;
  }
  creator_ = &creator;
  bool ok;
  {
    // The node and the texts its creator makes lie in the database's storage.
    DbDatabase* db = domain_->database();
    DbNodeArenaScope storage(db ? &db->nodeArena() : nullptr);
    // execute() with the allocator's own protocol operations (see the header).
    ok = executeFixedProtocol(invoker_);
  }
  creator_ = nullptr;
  std::vector<RTAutoPtr<KvExAction>> inner;
  inner.swap(innerUndos_);
  if (!ok) {
    node_ = nullptr;
    creator.setObject(dbActionsNoObject());
    return nullptr;
  }
  // Recorded where this run's undo goes: the creation first, so that what
  // the creator did to other nodes is undone before the node goes.
  dbObjRecordCreation(*node_, finalTag_, std::move(inner));
  return node_;
}

KvExObserverBaseExecuter* DbObjAllocator::nestedObserversExecuter() {
  static KvExObserverIgnoringExecuter ignoring;
  return &ignoring;
}

bool DbObjAllocator::canExecute() { return domain_ && creator_; }

RTAutoPtr<KvExAction> DbObjAllocator::createUndoAction() { return RTAutoPtr<KvExAction>(); }

KvExAspectActionList& DbObjAllocator::aspectActionTypeList() const { return KvExAspectActionsMap::the().emptyList; }

bool DbObjAllocator::act() {
  auto& behaviors = KvExNodeBehaviorMgr::the();
  ApiObjBehaviorTag finalTag = creator_->behaviorTag();
  if (!behaviors.isKnownTag(finalTag)) {
    apiReport("DBACTIONS_ALLOCATOR_UNKNOWN_BEHAVIOR", kFile, "DbObjAllocator::act", __LINE__,
              "behaviour tag " + std::to_string(finalTag));
    return false;
  }
  const DbNode::Type type = objType();
  DbNodeFactory& factory = DbNodeFactory::the();
  // One look-up for the node, in the database's storage that create made
  // current; the factory is asked why only when it made none.
  DbNode* made = factory.create(type);
  if (!made && !factory.hasAllocator(type)) {
    apiReport("DBACTIONS_ALLOCATOR_TYPE_NOT_REGISTERED", kFile, "DbObjAllocator::act", __LINE__,
              "node type " + std::to_string(type) +
                  " has no allocator registered with the node factory: the library that makes this type was not "
                  "started (for model objects, call kvInit() first)");
    return false;
  }
  auto* obj = made ? const_cast<DbObj*>(made->asDbObj()) : nullptr;
  if (!obj) {
    delete made;
    apiReport("DBACTIONS_ALLOCATOR_NO_NODE", kFile, "DbObjAllocator::act", __LINE__,
              "node type " + std::to_string(type) + " makes no database object");
    return false;
  }
  if (!domain_->addChild(obj, protoKey_)) {
    delete obj;
    if (protoKey_.value == 0)
      apiReport("DBACTIONS_ALLOCATOR_KEYS_EXHAUSTED", kFile, "DbObjAllocator::act", __LINE__,
                "the domain has handed out its last key component, 4294967295");
    else
      apiReport("DBACTIONS_ALLOCATOR_KEY_TAKEN", kFile, "DbObjAllocator::act", __LINE__,
                "prototype key " + std::to_string(protoKey_.value) + " is in use in the domain");
    return false;
  }
  bool inTransaction = KvExTransactionMgr::the().isOpen();
  // Inside a transaction, tag 2 with the persistence of the behaviour asked
  // for: approvals and writers then treat the node as what it will be.
  if (inTransaction) obj->setBehavior(&behaviors.newInTransaction(finalTag));
  else behaviors.setNodeBehavior(finalTag, *obj);
  node_ = obj;
  finalTag_ = finalTag;

  creator_->setObject(*obj);
  // What the creator and the approval record: a change to the new node alone
  // comes and goes with the node (where no one could hear of it, the
  // framework does not even make its undo: see setMadeNode).
  invoker_.setMadeNode(obj);
  bool madeOk = creator_->execute() && approvePostCreate();
  invoker_.setMadeNode(nullptr);
  if (!madeOk) {
    discardNode();
    return false;
  }
  // Of what they recorded, a change to the new node alone is dropped; the
  // others are kept for create to record after the creation. The invoker is
  // left empty, so the framework records nothing for this run.
  for (auto& u : invoker_.take())
    if (!(u->changesOnlyItsObject() && &u->object() == obj)) innerUndos_.push_back(u);
  return true;
}

void DbObjAllocator::discardNode() {
  auto& tm = KvExTransactionMgr::the();
  std::vector<RTAutoPtr<KvExAction>> undos = invoker_.take();
  // What these record is of no use; the node's deletion's undo, kept there
  // too, owns the node and ends it with `discard`.
  KvExNestedInvoker discard;
  tm.pushCapture(&discard);
  for (size_t i = undos.size(); i-- > 0;) undos[i]->execute();
  KvExObserverMgr::the().silence();
  DbNodeDeleteAction del(*node_);
  bool deleted = del.execute();
  KvExObserverMgr::the().unsilence();
  tm.popCapture();
  if (!deleted) domain_->deleteChild(node_);
  node_ = nullptr;
}
