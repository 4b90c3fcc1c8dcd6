#include <kestrelmodel/host/DbActions/DbObjCreationRecord.h>

#include <typeinfo>

#include <kestrelmodel/host/Database/DbDatabase.h>

#include <kestrelmodel/host/DbActions/DbObjDeleteAlertingAction.h>
#include <kestrelmodel/host/KvExecute/KvExHistory.h>
#include <kestrelmodel/host/KvExecute/KvExMemory.h>
#include <kestrelmodel/host/KvExecute/KvExNestedAction.h>
#include <kestrelmodel/host/KvExecute/KvExNodeBehavior.h>
#include <kestrelmodel/host/KvExecute/KvExObserverMgr.h>

namespace {

// Tells a node's observers (through objModified) that it went or came back.
class DbObjCreationNotice : public KvExAction {
 public:
  explicit DbObjCreationNotice(DbObj& node) : KvExAction(node) {}
  bool act() override { return true; }
};

void tellNodeObservers(DbObj& node) {
  if (!KvExObserverMgr::the().hasObservers()) return;
  DbObjCreationNotice notice(node);
  notice.execute();
}

// Runs the display-name index action of each node of the subtree of `n`
// (without recursion: subtrees may be deep); what they record is dropped
// (the record itself puts entries back).
void indexSubtree(DbNode& n, bool add) {
  std::vector<DbNode*> nodes{&n};
  for (size_t i = 0; i < nodes.size(); ++i)
    if (nodes[i]->isDomainNode()) {
      const auto& children = static_cast<DbDomain*>(nodes[i])->children();
      nodes.insert(nodes.end(), children.begin(), children.end());
    }
  for (DbNode* node : nodes) {
    RTAutoPtr<DbAction> a = add ? node->createDbDisplayNameMapAdder() : node->createDbDisplayNameMapRemover();
    if (a) dbActionExecute(a.get());
  }
}

}  // namespace

DbObjCreationRecord::DbObjCreationRecord(DbDomain& anchor, bool made)
    : KvExAction(anchor), made_(made), database_(anchor.database()) {}

DbObjCreationRecord::~DbObjCreationRecord() {
  KvExTransactionMgr::the().removeOpenStepListener(this);
  // Dropped before its step ended (a failed nested action's records): its
  // database is still open, as closing one ends the steps that refer to it.
  if (bulkIndex_) bulkIndex_->endBulk();
  if (owns_)
    for (size_t i = nodes_.size(); i-- > 0;) delete nodes_[i];
}

void DbObjCreationRecord::add(DbObj& node, ApiObjBehaviorTag finalTag) {
  auto& tm = KvExTransactionMgr::the();
  nodes_.push_back(&node);
  if (tm.isOpen() && node.getBehavior()->tag() == kBehaviorNewInTransaction) {
    // The first node to wait for the commit registers the record (until
    // the step ends, when the tags waited for go).
    const size_t at = nodes_.size() - 1;
    if (finalTags_.empty()) {
      tm.addOpenStepListener(this);
      if (at) finalTags_.push_back(TagRun{0, static_cast<uint8_t>(kBehaviorNewInTransaction)});
    }
    if (finalTags_.empty() || finalTags_.back().tag != finalTag)
      finalTags_.push_back(TagRun{at, static_cast<uint8_t>(finalTag)});
    // A run of creations names its nodes into the index together.
    if (!bulkIndex_ && database_) {
      bulkIndex_ = &database_->displayNameMap();
      bulkIndex_->beginBulk();
    }
  } else if (!finalTags_.empty() && finalTags_.back().tag != kBehaviorNewInTransaction) {
    finalTags_.push_back(TagRun{nodes_.size() - 1, static_cast<uint8_t>(kBehaviorNewInTransaction)});
  }
}

bool DbObjCreationRecord::inPlace(const DbObj& n) {
  DbDomain* d = n.domain();
  return d && d->child(n.protoKey()) == &n;
}

RTAutoPtr<KvExAction> DbObjCreationRecord::createUndoAction() {
  auto* undo = new DbObjCreationRecord(static_cast<DbDomain&>(object()), !made_);
  undo->nodes_.reserve(nodes_.size());
  for (DbObj* n : nodes_)
    if (!made_ || inPlace(*n)) undo->nodes_.push_back(n);
  opposite_ = undo;
  return RTAutoPtr<KvExAction>(undo);
}

bool DbObjCreationRecord::act() {
  DbObjCreationRecord* opposite = opposite_;
  opposite_ = nullptr;
  bool ok = made_ ? deleteNodes() : putNodesBack();
  // The nodes change hands: out of their domains they belong to the record
  // that can put them back.
  if (ok && opposite) opposite->owns_ = made_;
  if (ok && !made_) owns_ = false;
  return ok;
}

bool DbObjCreationRecord::deleteNodes() {
  std::vector<DbObj*> present;
  present.reserve(nodes_.size());
  for (size_t i = nodes_.size(); i-- > 0;)
    if (inPlace(*nodes_[i])) present.push_back(nodes_[i]);
  RWClassicTValSlist<ApiId> ids;
  for (DbObj* n : present) DbDeleteAlertListener::collectIds(*n, ids);
  if (!present.empty() && !DbDeleteAlertListener::alertAll(ids, true)) return false;
  auto& tm = KvExTransactionMgr::the();
  KvExNestedInvoker discard;
  tm.pushCapture(&discard);
  for (DbObj* n : present) {
    n->setCreatedInOpenStep(false);
    indexSubtree(*n, false);
    n->domain()->detachChild(n);
  }
  tm.popCapture();
  for (DbObj* n : present) tellNodeObservers(*n);
  return true;
}

bool DbObjCreationRecord::putNodesBack() {
  for (DbObj* n : nodes_) {
    DbDomain* d = n->domain();
    if (!d || d->child(n->protoKey())) return false;  // its key is taken
  }
  auto& tm = KvExTransactionMgr::the();
  KvExNestedInvoker discard;
  tm.pushCapture(&discard);
  for (DbObj* n : nodes_) {
    n->domain()->reattachChild(n);
    indexSubtree(*n, true);
  }
  tm.popCapture();
  for (DbObj* n : nodes_) tellNodeObservers(*n);
  return true;
}

KvExObserverBaseExecuter* DbObjCreationRecord::nestedObserversExecuter() {
  static KvExObserverIgnoringExecuter ignoring;
  return &ignoring;
}

size_t DbObjCreationRecord::historyBytes() const {
  size_t n = KvExAction::historyBytes() + (nodes_.capacity() ? kvExBlockBytes(nodes_.data()) : 0) +
             (finalTags_.capacity() ? kvExBlockBytes(finalTags_.data()) : 0);
  // Out of their domains the nodes are kept by the history alone.
  if (owns_)
    for (const DbObj* node : nodes_) n += kvExObjectBytes(node);
  return n;
}

std::string DbObjCreationRecord::historyLabel(bool) const {
  if (nodes_.size() == 1) return "create " + kvExKeyText(*nodes_[0]);
  std::string in = kvExKeyText(object());
  return "create " + std::to_string(nodes_.size()) + " objects" + (in.empty() ? "" : " in " + in);
}

void DbObjCreationRecord::openStepEnded(bool committed) {
  if (bulkIndex_) {
    bulkIndex_->endBulk();
    bulkIndex_ = nullptr;
  }
  auto& behaviors = KvExNodeBehaviorMgr::the();
  size_t run = 0;
  for (size_t i = 0; i < nodes_.size(); ++i) {
    DbObj* n = nodes_[i];
    while (run + 1 < finalTags_.size() && finalTags_[run + 1].from <= i) ++run;
    const uint8_t tag = run < finalTags_.size() ? finalTags_[run].tag : uint8_t{kBehaviorNewInTransaction};
    // The flag is cleared when a node leaves its domain: while it is set the
    // node is in place without looking.
    bool flagged = n->isCreatedInOpenStep();
    n->setCreatedInOpenStep(false);
    if (committed && tag != kBehaviorNewInTransaction && n->getBehavior()->tag() == kBehaviorNewInTransaction &&
        (flagged || inPlace(*n)))
      behaviors.setNodeBehavior(tag, *n);
  }
  std::vector<TagRun>().swap(finalTags_);
  // The record is kept as it is: its slack goes unless it is small, which
  // spares a large record's copy at the commit.
  if (nodes_.capacity() - nodes_.size() > nodes_.size() / 8) nodes_.shrink_to_fit();
}

void dbObjRecordCreation(DbObj& node, ApiObjBehaviorTag finalTag, std::vector<RTAutoPtr<KvExAction>> after) {
  auto& tm = KvExTransactionMgr::the();
  // No cast through the class tree: nothing derives from the record.
  KvExAction* lastAction = tm.lastRecorded();
  auto* last = lastAction && typeid(*lastAction) == typeid(DbObjCreationRecord)
                   ? static_cast<DbObjCreationRecord*>(lastAction)
                   : nullptr;
  if (after.empty() && last && last->isMade() && last->database() == node.database()) {
    last->add(node, finalTag);
  } else {
    auto* r = new DbObjCreationRecord(*node.domain(), true);
    r->add(node, finalTag);
    RTAutoPtr<KvExAction> undo(r);
    if (!after.empty()) {
      auto* group = new KvExNestedUndoAction(*node.domain());
      after.insert(after.begin(), undo);
      group->setUndos(std::move(after));
      undo = RTAutoPtr<KvExAction>(group);
    }
    tm.record(undo);
  }
  if (tm.recordsIntoOpenStep()) node.setCreatedInOpenStep(true);
}
