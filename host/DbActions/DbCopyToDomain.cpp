#include <kestrelmodel/host/DbActions/DbCopyToDomain.h>

#include <climits>

#include <kestrelmodel/host/ApiBaseTools/ApiErrStream.h>
#include <kestrelmodel/host/Attributes/AttrMgr.h>
#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/Database/DbNodeArena.h>
#include <kestrelmodel/host/Database/DbNodeFactory.h>
#include <kestrelmodel/host/DbActions/DbDiscardNodes.h>
#include <kestrelmodel/host/Idx/IdxIOCommand.h>
#include <kestrelmodel/host/KvExecute/KvExNodeBehavior.h>

namespace {

constexpr const char* kSourceFile = "host/DbActions/DbCopyToDomain.cpp";

// The nodes below `d` (without recursion: trees may be deep).
size_t countBelow(const DbDomain& d) {
  size_t n = 0;
  std::vector<const DbDomain*> open{&d};
  while (!open.empty()) {
    const DbDomain* at = open.back();
    open.pop_back();
    n += at->childCount();
    for (const DbNode* c : at->children())
      if (c->isDomainNode()) open.push_back(static_cast<const DbDomain*>(c));
  }
  return n;
}

}  // namespace

DbCopyToDomain::DbCopyToDomain(const DbDomain& source, DbDomain& target, KeyMap& keyMap)
    : KvExAction(target), source_(source), keyMap_(keyMap) {}

DbCopyToDomain::~DbCopyToDomain() = default;

const std::vector<DbNode*> DbCopyToDomain::none_;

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
  return true;
}

RTAutoPtr<KvExAction> DbCopyToDomain::createUndoAction() {
  if (!source_.childCount()) return RTAutoPtr<KvExAction>();  // nothing will be copied
  undo_ = new DbCopiedNodesRemoveAction(target());
  return RTAutoPtr<KvExAction>(undo_);
}

bool DbCopyToDomain::act() {
  DbDomain& t = target();
  DbDatabase& db = *t.database();
  DbDisplayNamesToNodeListsMap& index = db.displayNameMap();
  // Room for the names the copies bring: a whole database's are in its own
  // index (so no walk over its nodes is needed to count them).
  const DbDatabase* from = source_.database();
  const size_t names = from && static_cast<const DbDomain*>(from) == &source_ ? from->displayNameMap().nameCount()
                                                                             : countBelow(source_);
  index.reserve(index.nameCount() + names);
  // The copies' names go into the index together, whichever way act ends.
  struct Bulk {
    DbDisplayNamesToNodeListsMap& index;
    Bulk(DbDisplayNamesToNodeListsMap& i, size_t expected) : index(i) { index.beginBulk(expected); }
    ~Bulk() { index.endBulk(); }
  } bulk(index, names);
  // Every copy is made in the target database's storage, beside the others.
  DbNodeArenaScope storage(&db.nodeArena());
  const DbNodeFactory& factory = DbNodeFactory::the();
  const uint32_t first = t.nextFreeComponent().value;
  const ApiKey targetKey = t.key();
  const size_t count = source_.childCount();
  auto made = std::make_shared<std::vector<DbNode*>>();
  made->reserve(count);
  // Each top node's component in the source, kept for the key map, so that
  // filling it touches no node again.
  std::vector<uint32_t> originComponents;
  originComponents.reserve(count);
  uint32_t i = 0;
  for (const DbNode* origin : source_.children()) {
    ApiKey key = targetKey;
    key.push(first + i++);
    originComponents.push_back(origin->protoKey().value);
    DbNode* copy = factory.create(origin->type());
    if (!copy) {
      dbDiscardDetachedNodes(t, *made);
      report("DBACTIONS_COPY_NOT_COPYABLE", __LINE__, "the node factory makes no node of type " + std::to_string(origin->type()));
      return false;
    }
    copy->setData(key, &t);  // known to the target, not yet in its child list
    made->push_back(copy);
    if (!copySubtree(*origin, *copy)) {
      dbDiscardDetachedNodes(t, *made);
      return false;
    }
  }
  // Whole: the copies join the target in key order, and the map learns them.
  t.reserveChildren(t.childCount() + count);
  for (DbNode* n : *made) t.reattachChild(n);
  keyMap_.insertUnder(targetKey, originComponents.data(), originComponents.size(), first);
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
    const DbDomain* fromLevel = origin.domain();
    const DbDomain* toLevel = copy.domain();
    for (size_t k = 0; k < depth && fromLevel && toLevel && from->hasLevelAttrMgrs(); ++k) {
      const AttrMgr* attrs = from->getLevelAttrMgr(*fromLevel);
      if (attrs && !attrs->isEmpty()) *to->levelAttrMgr(*toLevel) = *attrs;
      fromLevel = fromLevel->domain();
      toLevel = toLevel->domain();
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

  if (origin.isDomainNode() && !copy.isDomainNode()) {
    report("DBACTIONS_COPY_NOT_COPYABLE", __LINE__, "the copy of domain " + origin.key().toString() + " is no domain");
    return false;
  }
  return true;
}

bool DbCopyToDomain::copySubtree(const DbNode& origin, DbNode& copy) {
  // Without recursion: trees may be deep. Each entry is a node copied
  // already whose children are still to copy, with its depth below the target.
  struct Open {
    const DbNode* origin;
    DbNode* copy;
    size_t depth;
  };
  if (!copyData(origin, copy, 1)) return false;
  if (!origin.isDomainNode()) return true;  // most nodes: nothing below
  std::vector<Open> open{{&origin, &copy, 1}};
  while (!open.empty()) {
    Open at = open.back();
    open.pop_back();
    if (!at.origin->isDomainNode()) continue;
    auto& parent = static_cast<DbDomain&>(*at.copy);
    for (const DbNode* child : static_cast<const DbDomain*>(at.origin)->children()) {
      DbNode* c = DbNodeFactory::the().create(child->type());  // in the storage act made current
      if (!c || !parent.addChild(c, child->protoKey())) {
        delete c;
        report("DBACTIONS_COPY_NOT_COPYABLE", __LINE__,
               "the node factory makes no node of type " + std::to_string(child->type()));
        return false;
      }
      if (!copyData(*child, *c, at.depth + 1)) return false;
      open.push_back(Open{child, c, at.depth + 1});
    }
  }
  return true;
}

namespace {
// `n` and every node below it, parents first (without recursion).
void collect(DbNode* n, std::vector<DbNode*>& out) {
  const size_t start = out.size();
  out.push_back(n);
  for (size_t i = start; i < out.size(); ++i)
    if (out[i]->isDomainNode()) {
      const auto& children = static_cast<DbDomain*>(out[i])->children();
      out.insert(out.end(), children.begin(), children.end());
    }
}
}  // namespace

bool DbCopiedNodesRemoveAction::preExecute() {
  auto& target = static_cast<DbDomain&>(object());
  if (!nodes_) return true;
  for (DbNode* n : *nodes_)
    if (n->domain() != &target || target.child(n->protoKey()) != n) return false;
  return true;
}

bool DbCopiedNodesRemoveAction::act() {
  auto& target = static_cast<DbDomain&>(object());
  if (!nodes_) return true;
  std::vector<DbNode*> all;
  for (DbNode* n : *nodes_) collect(n, all);
  for (DbNode* n : all) {
    RTAutoPtr<DbAction> remover = n->createDbDisplayNameMapRemover();
    if (remover && !dbActionExecute(remover.get())) return false;
  }
  for (DbNode* n : *nodes_) target.detachChild(n);
  if (undo_) undo_->takeNodes();
  undo_ = nullptr;
  return true;
}

RTAutoPtr<KvExAction> DbCopiedNodesRemoveAction::createUndoAction() {
  undo_ = new DbCopiedNodesReattachAction(static_cast<DbDomain&>(object()), nodes_);
  return RTAutoPtr<KvExAction>(undo_);
}

DbCopiedNodesReattachAction::~DbCopiedNodesReattachAction() {
  if (owns_ && nodes_)
    for (DbNode* n : *nodes_) delete n;
}

bool DbCopiedNodesReattachAction::act() {
  auto& target = static_cast<DbDomain&>(object());
  if (!nodes_) return true;
  const std::vector<DbNode*>& nodes = *nodes_;
  target.reserveChildren(target.childCount() + nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (!target.reattachChild(nodes[i])) {
      for (size_t j = i; j-- > 0;) target.detachChild(nodes[j]);  // a key taken meanwhile: all or none
      return false;
    }
  }
  owns_ = false;
  return true;
}

RTAutoPtr<KvExAction> DbCopiedNodesReattachAction::createUndoAction() {
  return RTAutoPtr<KvExAction>(new DbCopiedNodesRemoveAction(static_cast<DbDomain&>(object()), nodes_));
}
