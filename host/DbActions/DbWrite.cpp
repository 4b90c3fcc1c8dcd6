#include <kestrelmodel/host/DbActions/DbWrite.h>

#include <kestrelmodel/host/ApiBaseTools/ApiErrStream.h>
#include <kestrelmodel/host/Attributes/AttrMgr.h>
#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/Database/DbDatabaseVersion.h>
#include <kestrelmodel/host/DbActions/DbFileLayout.h>
#include <kestrelmodel/host/Idx/IdxSpecificObject.h>
#include <kestrelmodel/host/KvExecute/KvExNodeBehavior.h>
#include <kestrelmodel/host/KvExecute/KvExObserverMgr.h>
#include <kestrelmodel/host/Platform/PlatformFile.h>

namespace {
constexpr const char* kSourceFile = "host/DbActions/DbWrite.cpp";

// The tag a node is written with: the behaviour it has, or for a node made in
// the open transaction the one it will have at the commit. A file never
// holds tag 2.
ApiObjBehaviorTag tagInFile(const KvExNodeBehavior& b) {
  if (b.tag() != kBehaviorNewInTransaction) return b.tag();
  return b.isPersistent() ? kBehaviorPersistent : kBehaviorTransient;
}
}  // namespace

DbWrite::DbWrite(DbDatabase& database, const ApiDocumentRef& document, const DbDomain& domain)
    : KvExAction(const_cast<DbDomain&>(domain)), database_(&database), document_(document), domain_(&domain),
      stockWriter_(domain, *this) {}

DbWrite::~DbWrite() = default;

KvExObserverBaseExecuter* DbWrite::nestedObserversExecuter() {
  static KvExObserverIgnoringExecuter ignoring;
  return &ignoring;
}

void DbWrite::report(const char* code, int line, const std::string& detail) {
  apiReport(code, kSourceFile, "DbWrite::execute", line, detail);
}

bool DbWrite::act() {
  std::string path = dbDocumentFilePath(document_);
  if (path.empty()) {
    report("DB_DOCUMENT_HAS_NO_FILE", __LINE__, "the document to write has no file");
    return false;
  }
  std::string bytes;
  if (!writeToBytes(bytes)) return false;
  std::string error;
  if (!platformWriteFileAtomically(path, bytes, error)) {
    report("DB_FILE_NOT_WRITTEN", __LINE__, error);
    return false;
  }
  return true;
}

bool DbWrite::writeToBytes(std::string& out) {
  out.clear();
  commands_.clear();
  failure_.clear();
  nodeCount_ = 0;
  file_ = IdxOFile();

  // Depth first without recursion: each level is a domain and the index of
  // its next child.
  struct Level {
    const DbDomain* domain;
    size_t next;
  };
  std::vector<Level> levels{{domain_, 0}};
  while (!levels.empty()) {
    Level& level = levels.back();
    const auto& children = level.domain->children();
    if (level.next == children.size()) {
      levels.pop_back();
      continue;
    }
    DbNode* node = children[level.next++];
    if (!node->mayBeWritten()) continue;  // transient: left out with its subtree
    auto* obj = const_cast<DbObj*>(node->asDbObj());
    if (!obj) {
      report("DB_NODE_NOT_WRITTEN", __LINE__, "the node with key " + node->key().toShortString() + " is no database object");
      return false;
    }
    const size_t depth = levels.size();
    if (depth > dbfile::kMaxDepth) {
      report("DB_NODE_NOT_WRITTEN", __LINE__,
             "the node with key " + node->key().toShortString() + " lies deeper than " + std::to_string(dbfile::kMaxDepth) +
                 " levels below the domain written");
      return false;
    }
    const ApiGlobalUniqueId& guid = obj->globalUniqueId();
    bool hasGuid = !guid.isNull();
    file_.putVarint(depth);
    file_.putVarint(static_cast<uint64_t>(node->type()));
    file_.putVarint(node->protoKey().value);
    file_.putVarint(static_cast<uint64_t>(tagInFile(*node->getBehavior())));
    file_.putSignedVarint(obj->objType());
    file_.putVarint(hasGuid ? dbfile::kFlagGlobalUniqueId : 0);
    if (hasGuid) file_.putBytes(guid.bytes.data(), guid.bytes.size());
    writeAttributes(*obj, depth);
    writeAppObjects(*obj);

    RTAutoPtr<DbAction> own = node->createWriter(*this);
    KvExAction* writer = writerCast_(own.get());
    if (!writer) {
      stockWriter_.setObject(*obj);
      stockWriter_.setWriter(*this);
      writer = &stockWriter_;
    }
    if (!writer->execute() || !file_.good()) {
      report("DB_NODE_NOT_WRITTEN", __LINE__,
             failure_.empty() ? "the writer of the node with key " + node->key().toShortString() + " failed" : failure_);
      file_ = IdxOFile();
      return false;
    }
    ++nodeCount_;
    if (node->isDomain()) levels.push_back(Level{static_cast<const DbDomain*>(node), 0});
  }
  DbDatabaseVersion v = DbDatabaseVersion::current();
  out = file_.finish(v.major, v.minor, nodeCount_);
  return true;
}

void DbWrite::writeAttributes(const DbObj& obj, size_t depth) {
  // The levels from the owning domain (0) up to the domain written
  // (depth - 1); levels above that belong to a context the file does not
  // hold.
  std::vector<std::pair<uint32_t, const AttrMgr*>> levels;
  size_t count = 0;
  const DbDomain* level = obj.domain();
  for (uint32_t k = 0; k < depth && level; ++k, level = level->domain()) {
    const AttrMgr* mgr = obj.getLevelAttrMgr(*level);
    if (mgr && !mgr->isEmpty()) {
      levels.emplace_back(k, mgr);
      count += mgr->size();
    }
  }
  file_.putVarint(count);
  for (const auto& [k, mgr] : levels) {
    for (const AttrObj* a : mgr->attributes()) {
      file_.putVarint(k);
      file_.putVarint(a->name().length());
      file_.putBytes(a->name().data(), a->name().length());
      file_.putSignedVarint(a->type());
      RWClassicWString value = a->value();
      file_ << IdxSpecificObject<RWClassicWString>(value);
    }
  }
}

void DbWrite::writeAppObjects(const DbObj& obj) {
  const std::vector<DbAppObj>& appObjs = obj.appObjs();
  file_.putVarint(appObjs.size());
  for (const DbAppObj& a : appObjs) {
    file_.putVarint(a.name().length());
    file_.putBytes(a.name().data(), a.name().length());
    file_.putVarint(a.data().size());
    file_.putBytes(a.data().data(), a.data().size());
  }
}

IdxCommandVector& DbWrite::commandsFor(DbNode& node) {
  DbNode::Type t = node.type();
  for (auto& [type, commands] : commands_)
    if (type == t) return *commands;
  auto commands = std::make_unique<IdxCommandVector>();
  node.getDerivedCommands(*commands);
  commands_.emplace_back(t, std::move(commands));
  return *commands_.back().second;
}
