#include <kestrelmodel/host/DbActions/DbCopyToDomain.h>

#include <climits>

#include <kestrelmodel/host/ApiBaseTools/ApiErrStream.h>
#include <kestrelmodel/host/Attributes/AttrMgr.h>
#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/Database/DbNodeFactory.h>
#include <kestrelmodel/host/DbActions/DbDiscardNodes.h>
#include <kestrelmodel/host/Idx/IdxIOCommand.h>
#include <kestrelmodel/host/KvExecute/KvExNodeBehavior.h>

namespace {

constexpr const char* kSourceFile = "host/DbActions/DbCopyToDomain.cpp";

size_t countBelow(const DbDomain& d) {
  size_t n = d.childCount();
  for (const DbNode* c : d.children())
    if (c->isDomainNode()) n += countBelow(*static_cast<const DbDomain*>(c));
  return n;
}

// The `k`th enclosing domain of `n` (0: its owning domain); null above the top.
const DbDomain* enclosing(const DbNode& n, size_t k) {
  const DbDomain* d = n.domain();
  for (; k > 0 && d; --k) d = d->domain();
  return d;
}

}  // namespace

DbCopyToDomain::DbCopyToDomain(const DbDomain& source, DbDomain& target, KeyMap& keyMap)
    : KvExAction(target), source_(source), keyMap_(keyMap) {}

DbCopyToDomain::~DbCopyToDomain() = default;

void DbCopyToDomain::report(const char* code, int line, const std::string& detail) {
  apiReport(code, kSourceFile, "DbCopyToDomain::execute", line, detail);
}

bool DbCopyToDomain::canExecute() {
  DbDomain& t = target();
  for (const DbNode* d = &t; d; d = d->domain()) {
    if (d == &source_) {
      report("DBACTIONS_COPY_INTO_ITSELF", __LINE__, "the domain copied into is the source or lies below it");
      return false;
    }
  }
  if (!t.database()) {
    report("DBACTIONS_COPY_WITHOUT_DATABASE", __LINE__, "the domain copied into is in no database");
    return false;
  }
  const uint64_t first = t.nextFreeComponent().value;
  if (source_.childCount() && (first == 0 || first + source_.childCount() - 1 > UINT32_MAX)) {
    report("DBACTIONS_COPY_NO_KEYS_LEFT", __LINE__, "the domain copied into has no free key components left");
    return false;
  }
  nodeCount_ = countBelow(source_);
  return true;
}

RTAutoPtr<KvExAction> DbCopyToDomain::createUndoAction() {
  if (!source_.childCount()) return RTAutoPtr<KvExAction>();  // nothing will be copied
  undo_ = new DbCopiedNodesRemoveAction(target());
  return RTAutoPtr<KvExAction>(undo_);
}

bool DbCopyToDomain::act() {
  DbDomain& t = target();
  DbDisplayNamesToNodeListsMap& index = t.database()->displayNameMap();
  index.reserve(index.nameCount() + nodeCount_);
  // The copies' names go into the index together, whichever way act ends.
  struct Bulk {
    DbDisplayNamesToNodeListsMap& index;
    explicit Bulk(DbDisplayNamesToNodeListsMap& i) : index(i) { index.beginBulk(); }
    ~Bulk() { index.endBulk(); }
  } bulk(index);
  const uint32_t first = t.nextFreeComponent().value;
  const ApiKey targetKey = t.key();
  std::vector<DbNode*> made;
  made.reserve(source_.childCount());
  uint32_t i = 0;
  for (const DbNode* origin : source_.children()) {
    ApiKey key = targetKey;
    key.push(first + i++);
    DbNode* copy = DbNodeFactory::the().create(origin->type());
    if (!copy) {
      dbDiscardDetachedNodes(t, made);
      report("DBACTIONS_COPY_NOT_COPYABLE", __LINE__, "the node factory makes no node of type " + std::to_string(origin->type()));
      return false;
    }
    copy->setData(key, &t);  // known to the target, not yet in its child list
    made.push_back(copy);
    if (!copyData(*origin, *copy, 1)) {
      dbDiscardDetachedNodes(t, made);
      return false;
    }
  }
  // Whole: the copies join the target in key order, and the map learns them.
  for (DbNode* n : made) t.reattachChild(n);
  keyMap_.reserve(keyMap_.entries() + made.size());
  for (size_t k = 0; k < made.size(); ++k) keyMap_.insertKeyAndValue(source_.children()[k]->protoKey(), made[k]->key());
  if (undo_) undo_->setNodes(made);
  top_ = std::move(made);
  undo_ = nullptr;
  return true;
}

bool DbCopyToDomain::copyData(const DbNode& origin, DbNode& copy, size_t depth) {
  const DbObj* from = origin.asDbObj();
  auto* to = const_cast<DbObj*>(copy.asDbObj());
  if (from && to) {
    to->setObjType(from->objType());
    to->setGlobalUniqueId(from->globalUniqueId());
    for (const DbAppObj& a : from->appObjs()) to->setAppObj(a);
    // The levels the copy shares with the source: its own enclosing domains
    // up to the target (depth - 1 above its owning domain).
    for (size_t k = 0; k < depth; ++k) {
      const DbDomain* fromLevel = enclosing(origin, k);
      const DbDomain* toLevel = enclosing(copy, k);
      const AttrMgr* attrs = fromLevel ? from->getLevelAttrMgr(*fromLevel) : nullptr;
      if (attrs && !attrs->isEmpty() && toLevel) *to->levelAttrMgr(*toLevel) = *attrs;
    }
  }
  const KvExNodeBehaviorMgr& behaviors = KvExNodeBehaviorMgr::the();
  // A node made in the open transaction is copied as what it will be at
  // the commit, as a file holds it: the copy is this action's, not that
  // transaction's creation.
  const KvExNodeBehavior& b = *origin.getBehavior();
  ApiObjBehaviorTag tag = b.tag();
  if (tag == kBehaviorNewInTransaction) tag = b.isPersistent() ? kBehaviorPersistent : kBehaviorTransient;
  copy.setBehavior(&behaviors.getBehavior(tag));

  // The class's own data, when its records carry any (asked once per type).
  const DbNode::Type type = origin.type();
  bool hasRecords = false, known = false;
  for (const auto& [t, records] : types_)
    if (t == type) {
      hasRecords = records;
      known = true;
      break;
    }
  if (!known) {
    IdxCommandVector commands;
    const_cast<DbNode&>(origin).getDerivedCommands(commands);
    for (size_t c = 0; c < commands.length() && !hasRecords; ++c) hasRecords = static_cast<bool>(commands[c]);
    types_.emplace_back(type, hasRecords);
  }
  if (hasRecords && !copy.copySpecificData(origin)) {
    report("DBACTIONS_COPY_NOT_COPYABLE", __LINE__,
           "node " + origin.key().toString() + " of type " + std::to_string(type) + " cannot be copied in memory");
    return false;
  }

  if (!origin.isDomainNode()) return true;
  if (!copy.isDomainNode()) {
    report("DBACTIONS_COPY_NOT_COPYABLE", __LINE__, "the copy of domain " + origin.key().toString() + " is no domain");
    return false;
  }
  auto& parent = static_cast<DbDomain&>(copy);
  for (const DbNode* child : static_cast<const DbDomain&>(origin).children()) {
    DbNode* c = DbNodeFactory::the().create(child->type());
    if (!c || !parent.addChild(c, child->protoKey())) {
      delete c;
      report("DBACTIONS_COPY_NOT_COPYABLE", __LINE__, "the node factory makes no node of type " + std::to_string(child->type()));
      return false;
    }
    if (!copyData(*child, *c, depth + 1)) return false;
  }
  return true;
}

namespace {
// Every node of the subtree below and including `n`.
void collect(DbNode* n, std::vector<DbNode*>& out) {
  out.push_back(n);
  if (n->isDomain())
    for (DbNode* c : static_cast<DbDomain*>(n)->children()) collect(c, out);
}
}  // namespace

bool DbCopiedNodesRemoveAction::preExecute() {
  auto& target = static_cast<DbDomain&>(object());
  for (DbNode* n : nodes_)
    if (n->domain() != &target || target.child(n->protoKey()) != n) return false;
  return true;
}

bool DbCopiedNodesRemoveAction::act() {
  auto& target = static_cast<DbDomain&>(object());
  std::vector<DbNode*> all;
  for (DbNode* n : nodes_) collect(n, all);
  for (DbNode* n : all) {
    RTAutoPtr<DbAction> remover = n->createDbDisplayNameMapRemover();
    if (remover && !dbActionExecute(remover.get())) return false;
  }
  for (DbNode* n : nodes_) target.detachChild(n);
  if (undo_) undo_->takeNodes();
  undo_ = nullptr;
  return true;
}

RTAutoPtr<KvExAction> DbCopiedNodesRemoveAction::createUndoAction() {
  undo_ = new DbCopiedNodesReattachAction(static_cast<DbDomain&>(object()), nodes_);
  return RTAutoPtr<KvExAction>(undo_);
}

DbCopiedNodesReattachAction::~DbCopiedNodesReattachAction() {
  if (owns_)
    for (DbNode* n : nodes_) delete n;
}

bool DbCopiedNodesReattachAction::act() {
  auto& target = static_cast<DbDomain&>(object());
  for (size_t i = 0; i < nodes_.size(); ++i) {
    if (!target.reattachChild(nodes_[i])) {
      for (size_t j = i; j-- > 0;) target.detachChild(nodes_[j]);  // a key taken meanwhile: all or none
      return false;
    }
  }
  owns_ = false;
  return true;
}

RTAutoPtr<KvExAction> DbCopiedNodesReattachAction::createUndoAction() {
  return RTAutoPtr<KvExAction>(new DbCopiedNodesRemoveAction(static_cast<DbDomain&>(object()), nodes_));
}
