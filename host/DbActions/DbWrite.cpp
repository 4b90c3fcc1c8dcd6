#include <kestrelmodel/host/DbActions/DbWrite.h>


#include <kestrelmodel/host/ApiBaseTools/ApiErrStream.h>
#include <kestrelmodel/host/Attributes/AttrMgr.h>
#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/Database/DbDatabaseVersion.h>
#include <kestrelmodel/host/DbActions/DbDocumentStore.h>
#include <kestrelmodel/host/DbActions/DbFileLayout.h>
#include <kestrelmodel/host/DbActions/DbFileLock.h>
#include <kestrelmodel/host/Idx/IdxSpecificObject.h>
#include <kestrelmodel/host/KvExecute/KvExNodeBehavior.h>
#include <kestrelmodel/host/KvExecute/KvExObserverMgr.h>
#include <kestrelmodel/host/KvExecute/KvExTransactionMgr.h>
#include <kestrelmodel/host/Platform/PlatformFile.h>

#include <algorithm>

namespace {
constexpr const char* kSourceFile = "host/DbActions/DbWrite.cpp";

// A file streamed into a string.
class StringSink : public IdxOSink {
 public:
  explicit StringSink(std::string& out) : out_(out) {}
  void put(const void* bytes, size_t n) override { out_.append(static_cast<const char*>(bytes), n); }

 private:
  std::string& out_;
};

// A file streamed into a new file, in buffers of about a megabyte that the
// file's thread writes while the next ones fill.
class FileSink : public IdxOSink {
 public:
  static constexpr size_t kBuffer = size_t{1} << 20;
  explicit FileSink(PlatformAtomicFile& file) : file_(file) { buffer_.reserve(kBuffer + 1024); }
  void put(const void* bytes, size_t n) override {
    buffer_.append(static_cast<const char*>(bytes), n);
    if (buffer_.size() >= kBuffer) flush();
  }
  void flush() {
    if (buffer_.empty()) return;
    buffer_ = file_.writeInBackground(std::move(buffer_));
    if (buffer_.capacity() < kBuffer) buffer_.reserve(kBuffer + 1024);
  }

 private:
  PlatformAtomicFile& file_;
  std::string buffer_;
};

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
  if (const DbLocationDocument* location = dbLocationDocument(document_)) return dbDocumentStoreWrite(*this, *location);
  std::string path = dbDocumentFilePath(document_);
  if (path.empty()) {
    report("DB_DOCUMENT_HAS_NO_FILE", __LINE__, "the document to write has no file");
    return false;
  }
  // The file's lock is held from the check of the file on disk until the
  // new file is in place; a caller holding it already (a change that read
  // the file under it) keeps it.
  DbFileLock lock(path);
  if (!DbFileLock::heldByThisProcess(path)) {
    PlatformResult locked = lock.acquire(lockWaitSeconds_);
    if (!locked) {
      report(locked.code == Platform::kBusy ? "DB_FILE_LOCKED" : "DB_FILE_NOT_WRITTEN", __LINE__,
             locked.code == Platform::kBusy ? path + " is being changed by another process" : locked.text);
      return false;
    }
  }

  // No blind overwrite: the file must be the one this database read or
  // wrote last, unless the caller forces the write.
  Platform& platform = Platform::current();
  const DbFileState& known = database_->fileState();
  PlatformFileInfo now;
  bool exists = platform.fileInfo(path, now).ok();
  uint64_t onDisk = exists ? generationOf(path) : 0;
  if (mode_ == Mode::kCreateNew && exists) {
    report("DB_FILE_EXISTS", __LINE__, "cannot make " + path + ": it exists already");
    return false;
  }
  if (mode_ == Mode::kReplaceKnown && exists && known.known() && known.path == path &&
      (!now.sameFileAs(PlatformFileInfo{.device = known.device, .inode = known.inode}) ||
       onDisk != known.generation)) {
    report("DB_FILE_CHANGED_ELSEWHERE", __LINE__,
           path + " was replaced by another process since it was read; nothing was written (reload it, or save "
                  "elsewhere, or force the write)");
    return false;
  }

  uint64_t generation = std::max(onDisk, known.path == path ? known.generation : 0) + 1;
  PlatformWriteOptions options;
  options.mustCreate = mode_ == Mode::kCreateNew;
  // The file is written as it is made: the new file beside the old one
  // first, then the blocks while the next ones are made (on a thread of
  // the new file's), then its flush and rename. A node that cannot be
  // written abandons the new file.
  PlatformAtomicFile out(platform);
  PlatformResult written = out.create(path, options);
  if (written) {
    FileSink sink(out);
    if (!writeStreamed(sink, generation)) return false;
    sink.flush();
    written = out.commit();
  }
  // The database's own file, once in place, is the one it knows from now
  // on; a copy written elsewhere changes nothing of that.
  PlatformFileInfo after;
  bool ownFile = path == dbDocumentFilePath(database_->documentRef());
  if (ownFile && platform.fileInfo(path, after).ok() && generationOf(path) == generation)
    database_->setFileState(DbFileState{path, after.device, after.inode, generation});
  if (!written) {
    report(written.code == Platform::kNoAccess ? "DB_FILE_NOT_PERMITTED"
           : written.code == Platform::kExists && options.mustCreate ? "DB_FILE_EXISTS"
                                                                     : "DB_FILE_NOT_WRITTEN",
           __LINE__, written.text);
    return false;
  }
  // The whole database in its own file: it is now what the file holds.
  if (domain_ == database_ && ownFile) KvExTransactionMgr::the().markSaved(*database_);
  return true;
}

uint64_t DbWrite::generationOf(const std::string& path) {
  // Only the two ends are read; a file that is no database file has none.
  Platform& platform = Platform::current();
  Platform::Handle h = Platform::kNoHandle;
  if (!platform.openForReading(path, h)) return 0;
  PlatformFileInfo info;
  uint64_t generation = 0;
  if (platform.handleInfo(h, info)) {
    dbfile::Ends ends = dbfile::readEnds(platform, h, info.size);
    if (ends.outcome == dbfile::Ends::Outcome::kSound) generation = ends.generation;
  }
  (void)platform.close(h);
  return generation;
}

bool DbWrite::writeToBytes(std::string& out, uint64_t generation) {
  out.clear();
  StringSink sink(out);
  if (writeStreamed(sink, generation)) return true;
  out.clear();
  return false;
}

bool DbWrite::writeStreamed(IdxOSink& sink, uint64_t generation) {
  DbDatabaseVersion v = DbDatabaseVersion::current();
  file_ = IdxOFile();
  file_.beginStream(sink, v.major, v.minor);
  bool ok = writeBody(nullptr);
  if (ok) file_.endStream(nodeCount_, generation);
  file_ = IdxOFile();
  return ok;
}

bool DbWrite::writeEntries(std::string& body, std::vector<Entry>& entries) {
  body.clear();
  entries.clear();
  file_ = IdxOFile();
  bool ok = writeBody(&entries);
  if (ok) body = file_.body();
  else entries.clear();
  file_ = IdxOFile();
  return ok;
}

bool DbWrite::writeBody(std::vector<Entry>* entries) {
  commands_.clear();
  failure_.clear();
  nodeCount_ = 0;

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
    const size_t begin = file_.bodySize();
    file_.putVarint(static_cast<uint64_t>(node->type()));
    file_.putVarint(node->protoKey().value);
    file_.putVarint(static_cast<uint64_t>(tagInFile(*node->getBehavior())));
    file_.putSignedVarint(obj->objType());
    file_.putVarint(hasGuid ? dbfile::kFlagGlobalUniqueId : 0);
    if (hasGuid) file_.putBytes(guid.bytes.data(), guid.bytes.size());
    writeAttributes(*obj, depth);
    writeAppObjects(*obj);

    if (!writeNodeRecords(*obj) || !file_.good()) {
      report("DB_NODE_NOT_WRITTEN", __LINE__,
             failure_.empty() ? "the writer of the node with key " + node->key().toShortString() + " failed" : failure_);
      file_ = IdxOFile();
      return false;
    }
    ++nodeCount_;
    file_.entryDone();
    if (entries) entries->push_back(Entry{node, static_cast<uint32_t>(depth), begin, file_.bodySize()});
    if (node->isDomain()) levels.push_back(Level{static_cast<const DbDomain*>(node), 0});
  }
  return true;
}

bool DbWrite::writeNodeRecords(DbObj& obj) {
  // A writer action of the stock kind with no aspect action to run would
  // only write the records: they are written here, without the action.
  const KvExAspectActionList* aspects = obj.stockWriterAspects();
  if (aspects && aspects->isEmpty()) return writeRecords(obj);
  RTAutoPtr<DbAction> own = obj.createWriter(*this);
  KvExAction* writer = writerCast_(own.get());
  if (!writer) {
    if (KvExAspectActionsMap::the().dbWriteList.isEmpty()) return writeRecords(obj);
    stockWriter_.setObject(obj);
    stockWriter_.setWriter(*this);
    writer = &stockWriter_;
  }
  return writer->execute();
}

bool DbWrite::writeRecords(DbNode& node) {
  IdxCommandVector& commands = commandsFor(node);
  for (size_t tag = 0; tag < commands.length(); ++tag) {
    IdxIOCommand* command = commands[tag].get();
    if (!command || !command->appliesTo(node, nullptr)) continue;
    file_.beginRecord(static_cast<uint32_t>(tag));
    bool ok = command->writeTo(node, nullptr, file_);
    file_.endRecord();
    if (!ok || !file_.good()) {
      setFailure("record " + std::to_string(tag) + " of the node with key " + node.key().toString() +
                 " could not be written");
      return false;
    }
  }
  file_.endRecords();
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
