#include <kestrelmodel/host/DbActions/DbReader.h>

#include <algorithm>
#include <climits>

#include <kestrelmodel/host/ApiBaseTools/ApiErrStream.h>
#include <kestrelmodel/host/Attributes/AttrMgr.h>
#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/Database/DbNodeFactory.h>
#include <kestrelmodel/host/DbActions/DbDatabasePostReadersExecuter.h>
#include <kestrelmodel/host/DbActions/DbDiscardNodes.h>
#include <kestrelmodel/host/DbActions/DbDocumentStore.h>
#include <kestrelmodel/host/DbActions/DbFileLayout.h>
#include <kestrelmodel/host/Idx/IdxSpecificObject.h>
#include <kestrelmodel/host/KvExecute/KvExNodeBehavior.h>
#include <kestrelmodel/host/KvExecute/KvExObserverMgr.h>
#include <kestrelmodel/host/KvExecute/KvExTransactionMgr.h>
#include <kestrelmodel/host/Platform/PlatformFile.h>

namespace {

constexpr const char* kSourceFile = "host/DbActions/DbReader.cpp";

}  // namespace

struct DbReader::Open {
  DbDomain* domain;
  uint32_t lastChild;  // the component of the child read last; 0 before the first
};

DbReader::DbReader(DbDatabase& database, const ApiDocumentRef& document, DbDomain& domain)
    : KvExAction(domain), database_(&database), document_(document), domain_(&domain), stockReader_(domain, *this) {}

DbReader::~DbReader() = default;

KvExObserverBaseExecuter* DbReader::nestedObserversExecuter() {
  static KvExObserverIgnoringExecuter ignoring;
  return &ignoring;
}

void DbReader::report(const char* code, int line, const std::string& detail) {
  apiReport(code, kSourceFile, "DbReader::execute", line, detail);
}

bool DbReader::act() {
  if (const DbLocationDocument* location = dbLocationDocument(document_)) return dbDocumentStoreRead(*this, *location);
  std::string path = dbDocumentFilePath(document_);
  if (path.empty()) {
    report("DB_DOCUMENT_HAS_NO_FILE", __LINE__, "the document to read has no file");
    return false;
  }
  std::string bytes;
  PlatformFileInfo info;
  if (!readFile(path, bytes, info)) return false;
  // The bytes are the reader's own: the body is joined in place.
  bool opened = file_.openInPlace(bytes);
  uint64_t generation = file_.generation();
  if (!readOpened(opened, path)) return false;
  // The database's own file: kept, so that a later save can tell whether
  // another process replaced it meanwhile.
  if (path == dbDocumentFilePath(database_->documentRef()))
    database_->setFileState(DbFileState{path, info.device, info.inode, generation});
  return true;
}

bool DbReader::readFile(const std::string& path, std::string& bytes, PlatformFileInfo& info) {
  // Both ends are checked before the whole file is read: what is no
  // database file, or claims a size it does not have, is refused at once.
  Platform& platform = Platform::current();
  Platform::Handle h = Platform::kNoHandle;
  PlatformResult r = platform.openForReading(path, h);
  if (!r) {
    report(r.code == Platform::kNoAccess ? "DB_FILE_NOT_PERMITTED" : "DB_FILE_UNREADABLE", __LINE__, r.text);
    return false;
  }
  struct Closer {
    Platform& platform;
    Platform::Handle h;
    ~Closer() { (void)platform.close(h); }
  } closer{platform, h};
  auto unreadable = [&](const PlatformResult& failure) {
    report("DB_FILE_UNREADABLE", __LINE__, path + ": " + failure.text);
    return false;
  };
  auto damaged = [&](const std::string& problem) {
    report("DB_FILE_DAMAGED", __LINE__, path + ": " + problem);
    return false;
  };
  if (r = platform.handleInfo(h, info); !r) return unreadable(r);
  dbfile::Ends ends = dbfile::readEnds(platform, h, info.size);
  switch (ends.outcome) {
    case dbfile::Ends::Outcome::kSound: break;
    case dbfile::Ends::Outcome::kUnreadable: return unreadable(ends.io);
    case dbfile::Ends::Outcome::kDamaged: return damaged(ends.problem);
    case dbfile::Ends::Outcome::kUnsupported:
      report("DB_FILE_VERSION_UNSUPPORTED", __LINE__,
             path + ": the file is of version " + ends.version.toString() + "; this build reads " +
                 dbfile::kOldestReadable.toString() + " to " + DbDatabaseVersion::current().toString());
      return false;
  }
  if (r = platformReadAll(h, info.size, bytes, platform); !r) return unreadable(r);
  return true;
}

bool DbReader::readFromBytes(std::string_view bytes, const std::string& source) {
  bool opened = file_.open(bytes);
  return readOpened(opened, source);
}

bool DbReader::readOpened(bool opened, const std::string& source) {
  // The nodes read and their texts are made in the database's storage.
  DbDatabase* into = domain_->database();
  DbNodeArenaScope storage(into ? &into->nodeArena() : nullptr);
  commands_.clear();
  currentRecord_ = -1;
  if (!opened) {
    report("DB_FILE_DAMAGED", __LINE__, source + ": " + file_.errorText());
    return false;
  }
  DbDatabaseVersion version(file_.majorVersion(), file_.minorVersion());
  if (!dbfile::isReadable(version)) {
    report("DB_FILE_VERSION_UNSUPPORTED", __LINE__,
           source + ": the file is of version " + version.toString() + "; this build reads " +
               dbfile::kOldestReadable.toString() + " to " + DbDatabaseVersion::current().toString());
    return false;
  }

  // The name records will name up to one node each: the index makes room
  // for them at once rather than doubling all the way (a node takes at
  // least 9 bytes, which bounds what a lying trailer can ask for).
  // The names read go into the index together (see beginBulk).
  DbDisplayNamesToNodeListsMap* index = nullptr;
  if (DbDatabase* db = domain_->database()) {
    index = &db->displayNameMap();
    uint64_t nodes = std::min<uint64_t>(file_.entryCount(), file_.remaining() / 9);
    index->reserve(index->nameCount() + static_cast<size_t>(nodes));
    index->beginBulk();
  }

  std::vector<std::pair<uint32_t, DbNode*>> top;
  uint64_t nodeIndex = 0;
  std::string where;
  const bool read = readNodes(top, nodeIndex, where);
  if (index) index->endBulk();
  if (!read) {
    discard(top);
    report("DB_FILE_DAMAGED", __LINE__, source + ": " + file_.errorText() + " (" + where + ")");
    file_.open({});
    return false;
  }

  // The whole file checked out. Every top node's key is checked free before
  // the first one joins the domain, so that a clash leaves the domain whole.
  for (size_t i = 0; i < top.size(); ++i) {
    uint32_t c = top[i].second->protoKey().value;
    if (c == 0 || domain_->child(c) || (i > 0 && top[i - 1].second->protoKey().value >= c)) {
      const std::string what = source + ": the key " + top[i].second->key().toShortString() + " given to node " +
                               std::to_string(i + 1) + " at the top is not free in the domain read into";
      discard(top);
      report("DB_FILE_KEY_CLASH", __LINE__, what);
      file_.open({});
      return false;
    }
  }
  for (auto& entry : top) domain_->reattachChild(entry.second);
  topNodesAttached(top);
  if (oldest_.isNull() || version < oldest_) oldest_ = version;
  file_.open({});

  if (postReaders_ && !postReaders_->execute(*domain_)) {
    report("DB_POST_READ_FAILED", __LINE__, source + ": " + postReaders_->failure());
    return false;
  }
  // A database read whole from its own file is what the file holds; nodes
  // read into one otherwise are a change that no step records.
  if (marksSaved() && domain_ == database_ && document_ == database_->documentRef())
    KvExTransactionMgr::the().markSaved(*database_);
  else if (DbDatabase* into = domain_->database())
    KvExTransactionMgr::the().markChanged(*into);
  return true;
}

bool DbReader::readNodes(std::vector<std::pair<uint32_t, DbNode*>>& top, uint64_t& nodeIndex, std::string& where) {
  IdxIFile& f = file_;
  const KvExNodeBehaviorMgr& behaviors = KvExNodeBehaviorMgr::the();
  std::vector<Open> open{{domain_, 0}};
  const uint64_t count = f.entryCount();
  const ApiKey domainKey = domain_->key();

  // What is known of the node being read, for the report.
  uint64_t type = 0, component = 0;
  const DbDomain* parentDomain = nullptr;
  auto failed = [&](size_t at, const std::string& what) {
    if (f.good()) f.failAtPosition(at, what);
    where = "node " + std::to_string(nodeIndex) + " of " + std::to_string(count);
    if (type) where += ", type " + std::to_string(type);
    if (parentDomain && component) {
      where += ", key component " + std::to_string(component);
      where += parentDomain == domain_ ? std::string(" at the top") : " below key " + parentDomain->key().toString();
    }
    if (currentRecord_ >= 0) where += ", record " + std::to_string(currentRecord_);
    return false;
  };

  for (nodeIndex = 0; nodeIndex < count; ++nodeIndex) {
    const size_t start = f.position();
    type = component = 0;
    parentDomain = nullptr;
    uint64_t depth, tag, flags;
    int64_t objType;
    if (!f.getVarint(depth)) return failed(start, {});
    if (depth == 0 || depth > open.size() || depth > dbfile::kMaxDepth) {
      return failed(start, "a node at depth " + std::to_string(depth) + " where the deepest open domain is at depth " +
                               std::to_string(open.size() - 1) + " (at most " + std::to_string(dbfile::kMaxDepth) + ")");
    }
    if (!f.getVarint(type) || !f.getVarint(component) || !f.getVarint(tag) || !f.getSignedVarint(objType) ||
        !f.getVarint(flags))
      return failed(start, {});
    open.resize(depth);  // domains deeper than this node are complete
    Open& parent = open.back();
    parentDomain = parent.domain;
    if (component == 0 || component > UINT32_MAX)
      return failed(start, "key component " + std::to_string(component) + " out of range");
    if (component <= parent.lastChild)
      return failed(start, "key component " + std::to_string(component) + " not above " +
                               std::to_string(parent.lastChild) + ", the one before it in the same domain");
    if (!behaviors.isKnownTag(tag > INT_MAX ? -1 : static_cast<ApiObjBehaviorTag>(tag)))
      return failed(start, "unknown behaviour tag " + std::to_string(tag));
    if (objType < INT_MIN || objType > INT_MAX) return failed(start, "object type " + std::to_string(objType) + " out of range");
    if (flags & ~dbfile::kKnownFlags) return failed(start, "unknown node flags " + std::to_string(flags));
    ApiGlobalUniqueId guid;
    if ((flags & dbfile::kFlagGlobalUniqueId) && !f.getBytes(guid.bytes.data(), guid.bytes.size())) return failed(start, {});

    DbNode* node = type <= LONG_MAX ? DbNodeFactory::the().create(static_cast<DbNode::Type>(type), domain_) : nullptr;
    if (!node) return failed(start, "unknown node type " + std::to_string(type));
    auto* obj = const_cast<DbObj*>(node->asDbObj());
    if (!obj) {
      delete node;
      return failed(start, "node type " + std::to_string(type) + " is no database object");
    }
    if (depth == 1) {
      uint32_t c;
      std::string why;
      if (!topComponent(static_cast<uint32_t>(component), static_cast<uint32_t>(top.size()), c, why)) {
        delete node;
        return failed(start, why);
      }
      ApiKey key = domainKey;
      key.push(c);
      node->setData(key, domain_);  // known to the domain, not yet in it
      top.emplace_back(static_cast<uint32_t>(component), node);
    } else if (!parent.domain->addChild(node, static_cast<uint32_t>(component))) {
      delete node;
      return failed(start, "key component " + std::to_string(component) + " taken");
    }
    parent.lastChild = static_cast<uint32_t>(component);
    obj->setObjType(static_cast<ApiObjType::Type>(objType));
    if (flags & dbfile::kFlagGlobalUniqueId) obj->setGlobalUniqueId(guid);
    // Tag 2 (made in a transaction still open when the file was written, by
    // a writer of old) is read as persistent: such nodes were written as
    // persistent ones, and no transaction of this process made them.
    behaviors.setNodeBehavior(tag == kBehaviorNewInTransaction ? kBehaviorPersistent : static_cast<ApiObjBehaviorTag>(tag),
                              *node);

    std::string why;
    if (!readAttributes(*obj, depth, why) || !readAppObjects(*obj, why)) return failed(f.position(), why);

    // The records, through the node's own reader or the stock one.
    RTAutoPtr<DbAction> own = node->createReader(*this);
    KvExAction* reader = readerCast_(own.get());
    if (!reader) {
      stockReader_.setObject(*obj);
      stockReader_.setReader(*this);
      stockReader_.resetAspectBufferList();
      reader = &stockReader_;
    }
    const size_t recordsStart = f.position();
    if (!reader->execute() || !f.good()) return failed(recordsStart, "the node's reader failed");
    currentRecord_ = -1;
    if (node->isDomain()) open.push_back(Open{static_cast<DbDomain*>(node), 0});
  }
  type = component = 0;
  parentDomain = nullptr;
  if (!f.atEnd())
    return failed(f.position(), std::to_string(f.remaining()) + " bytes after the last of the " + std::to_string(count) +
                                    " nodes the trailer counts");
  return true;
}

bool DbReader::readAttributes(DbObj& obj, uint64_t depth, std::string& why) {
  IdxIFile& f = file_;
  uint64_t count;
  if (!f.getVarint(count)) return false;
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t level, length;
    int64_t type;
    if (!f.getVarint(level)) return false;
    if (level >= depth) {
      why = "attribute at level " + std::to_string(level) + ", above the domain read into (" +
            std::to_string(depth - 1) + ")";
      return false;
    }
    if (!f.getVarint(length)) return false;
    if (length > f.remaining()) {
      why = "attribute name of " + std::to_string(length) + " bytes runs past the end";
      return false;
    }
    std::string name(static_cast<size_t>(length), '\0');
    if (!f.getBytes(name.data(), name.size()) || !f.getSignedVarint(type)) return false;
    if (type < INT_MIN || type > INT_MAX) {
      why = "attribute type " + std::to_string(type) + " out of range";
      return false;
    }
    RWClassicWString value;
    IdxSpecificObject<RWClassicWString> frame(value);
    f >> frame;
    if (!f.good()) return false;
    const DbDomain* at = obj.domain();
    for (uint64_t k = 0; k < level && at; ++k) at = at->domain();
    AttrMgr* mgr = at ? obj.levelAttrMgr(*at) : nullptr;
    if (!mgr || !mgr->add(AttrObj(RWClassicCString(name), static_cast<AttrObj::Type>(type), value))) {
      why = "attribute \"" + name + "\" at level " + std::to_string(level) + " empty-named or there twice";
      return false;
    }
  }
  return true;
}

bool DbReader::readAppObjects(DbObj& obj, std::string& why) {
  IdxIFile& f = file_;
  uint64_t count;
  if (!f.getVarint(count)) return false;
  for (uint64_t i = 0; i < count; ++i) {
    std::string parts[2];  // the name, then the data
    for (std::string& part : parts) {
      uint64_t length;
      if (!f.getVarint(length)) return false;
      if (length > f.remaining()) {
        why = "application object part of " + std::to_string(length) + " bytes runs past the end";
        return false;
      }
      part.resize(static_cast<size_t>(length));
      if (!f.getBytes(part.data(), part.size())) return false;
    }
    RWClassicCString name(std::move(parts[0]));
    if (obj.findAppObj(name)) {
      why = "application object \"" + name.str() + "\" there twice";
      return false;
    }
    obj.setAppObj(DbAppObj(name, std::move(parts[1])));
  }
  return true;
}

void DbReader::discard(const std::vector<std::pair<uint32_t, DbNode*>>& top) {
  std::vector<DbNode*> nodes;
  nodes.reserve(top.size());
  for (const auto& entry : top) nodes.push_back(entry.second);
  dbDiscardDetachedNodes(*domain_, nodes);
}

IdxCommandVector& DbReader::commandsFor(DbNode& node) {
  DbNode::Type t = node.type();
  for (auto& [type, commands] : commands_)
    if (type == t) return *commands;
  auto commands = std::make_unique<IdxCommandVector>();
  node.getDerivedCommands(*commands);
  commands_.emplace_back(t, std::move(commands));
  return *commands_.back().second;
}

bool DbReader::topComponent(uint32_t fileComponent, uint32_t, uint32_t& component, std::string& why) {
  if (domain_->child(fileComponent)) {
    why = "key component " + std::to_string(fileComponent) + " is taken in the domain read into";
    return false;
  }
  component = fileComponent;
  return true;
}

void DbReader::topNodesAttached(const std::vector<std::pair<uint32_t, DbNode*>>&) {}
