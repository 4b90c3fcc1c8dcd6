#include <kestrelmodel/host/DbActions/DbReader.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include <kestrelmodel/host/Attributes/AttrMgr.h>
#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/Database/DbNodeFactory.h>
#include <kestrelmodel/host/DbActions/DbDatabasePostReadersExecuter.h>
#include <kestrelmodel/host/DbActions/DbDiscardNodes.h>
#include <kestrelmodel/host/DbActions/DbDocumentStore.h>
#include <kestrelmodel/host/DbActions/DbFileLayout.h>
#include <kestrelmodel/host/Idx/IdxParallel.h>
#include <kestrelmodel/host/Idx/IdxSpecificObject.h>
#include <kestrelmodel/host/KvExecute/KvExNodeBehavior.h>
#include <kestrelmodel/host/KvExecute/KvExObserverMgr.h>
#include <kestrelmodel/host/KvExecute/KvExTransactionMgr.h>
#include <kestrelmodel/host/Platform/PlatformFile.h>

namespace {

std::atomic<unsigned> defaultThreadCount{0};
// Files from this size on are read piece by piece, never held whole in
// memory; smaller ones are read whole at once, each block checked once.
std::atomic<uint64_t> streamFromBytes{DbReader::kDefaultStreamFrom};

// Files from this size on are read on several threads when the read may use them.
constexpr size_t kParallelReadBytes = size_t{8} << 20;
// On at most this many: the copy from the page cache and the pages' first
// touch contend in the system, so that more threads have been seen to read
// a large file in twice the time that these take.
constexpr unsigned kReadThreads = 4;
// Files from this size on are read whole when the read may use several
// threads, so that their nodes may be built side by side; and from this
// many nodes on they are (fewer cost less than the threads would).
constexpr size_t kSideBySideBytes = size_t{1} << 20;
constexpr uint64_t kSideBySideNodes = 16384;
// At least this many nodes a thread.
constexpr uint64_t kNodesPerPart = 8192;
// The parts come in rounds of one a thread, each round's parts half the
// size of the one's before, taken by the threads in turn: with more rounds
// the threads finish closer together however fast each one goes, but each
// part's notes of names leave freed memory resident after the read (some
// 8 bytes a node at 3 rounds), more than the closer finish has been seen
// to save.
constexpr unsigned kRounds = 1;

// A varint of at most five bytes (up to 2^35 - 1) at `p`, before `end`,
// into `v` and `p` moved past it; false when there is none such. Inline and
// into locals: the fields of a node are decoded in registers.
inline bool shortVarint(const unsigned char*& p, const unsigned char* end, uint64_t& v) {
  uint64_t r = 0;
  for (int i = 0; i < 5; ++i) {
    if (p + i >= end) return false;
    const uint64_t b = p[i];
    r |= (b & 0x7F) << (7 * i);
    if (!(b & 0x80)) {
      v = r;
      p += i + 1;
      return true;
    }
  }
  return false;
}

// A node's fields before its records, as the file has them.
struct Head {
  uint64_t depth, type, component, tag, flags, attributes, appObjects;
  int64_t objType;
  ApiGlobalUniqueId guid;  // when flags say there is one
};

// A node's head decoded from the bytes [p, end), each varint at most five
// bytes long: the byte after it; null when it is not all there so.
inline const unsigned char* decodeHead(const unsigned char* p, const unsigned char* end, Head& h) {
  uint64_t zigzag;
  if (!shortVarint(p, end, h.depth) || !shortVarint(p, end, h.type) || !shortVarint(p, end, h.component) ||
      !shortVarint(p, end, h.tag) || !shortVarint(p, end, zigzag) || !shortVarint(p, end, h.flags))
    return nullptr;
  h.objType = static_cast<int64_t>(zigzag >> 1) ^ -static_cast<int64_t>(zigzag & 1);
  if (h.flags & dbfile::kFlagGlobalUniqueId) {
    if (end - p < static_cast<std::ptrdiff_t>(sizeof(ApiGlobalUniqueId::bytes))) return nullptr;
    std::memcpy(h.guid.bytes.data(), p, sizeof(ApiGlobalUniqueId::bytes));
    p += sizeof(ApiGlobalUniqueId::bytes);
  }
  if (!shortVarint(p, end, h.attributes) || !shortVarint(p, end, h.appObjects)) return nullptr;
  return p;
}

}  // namespace

// A buffer for a whole file, not zero-filled first: every byte of it is
// read into. A large one is mapped from the system with its pages made at
// once, rather than one page fault at a time as the read fills them. (Not
// on huge pages: it lives for one read, and a huge page's first touch can
// cost the system a compaction.)
struct DbReader::FileBytes {
  static constexpr size_t kMapFrom = size_t{8} << 20;
  FileBytes() = default;
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;
  ~FileBytes() { release(); }

  // Room for `n` bytes, the old ones gone; false when there is none. With
  // `populate` false, a large buffer's pages are left to be made by
  // populate() (on the threads that fill it, range by range).
  bool allocate(size_t n, bool populate = true) {
    release();
#if defined(__linux__) && defined(MAP_POPULATE)
    if (n >= kMapFrom) {
      void* p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | (populate ? MAP_POPULATE : 0),
                     -1, 0);
      if (p == MAP_FAILED) return false;
      data = static_cast<char*>(p);
      capacity = n;
      mapped = true;
      return true;
    }
#endif
    data = new (std::nothrow) char[n];
    capacity = n;
    return data != nullptr;
  }
  // Makes the pages of [begin, end) at once (a mapped buffer made without).
  void populate(size_t begin, size_t end) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    constexpr size_t kPage = 4096;
    begin = begin / kPage * kPage;
    if (mapped && end > begin) (void)madvise(data + begin, end - begin, MADV_POPULATE_WRITE);
#else
    (void)begin;
    (void)end;
#endif
  }
  void swap(FileBytes& o) {
    std::swap(data, o.data);
    std::swap(capacity, o.capacity);
    std::swap(size, o.size);
    std::swap(mapped, o.mapped);
  }
  void release() {
#if defined(__linux__)
    if (mapped) munmap(data, capacity);
    else
#endif
      delete[] data;
    data = nullptr;
    capacity = size = 0;
    mapped = false;
  }

  char* data = nullptr;
  size_t capacity = 0;
  size_t size = 0;  // the bytes read
  bool mapped = false;
};

struct DbReader::Open {
  DbDomain* domain;
  uint32_t lastChild;  // the component of the child read last; 0 before the first
};

// What the file says of a node before its attributes: the fields of
// docs/object-file-format.md, "Nodes".
struct DbReader::NodeFields {
  size_t start = 0;  // its first byte in the body
  uint64_t depth = 0;
  uint64_t type = 0;
  uint64_t component = 0;
  uint64_t tag = 0;
  int64_t objType = 0;
  uint64_t flags = 0;
  ApiGlobalUniqueId guid;
};

DbReader::DbReader(DbDatabase& database, const ApiDocumentRef& document, DbDomain& domain)
    : KvExAction(domain), database_(&database), document_(document), domain_(&domain), stockReader_(domain, *this) {}

DbReader::~DbReader() = default;

void DbReader::setDefaultThreads(unsigned threads) { defaultThreadCount = threads; }
unsigned DbReader::defaultThreads() { return defaultThreadCount; }
void DbReader::setStreamFrom(uint64_t bytes) { streamFromBytes = bytes; }
uint64_t DbReader::streamFrom() { return streamFromBytes; }

KvExObserverBaseExecuter* DbReader::nestedObserversExecuter() {
  static KvExObserverIgnoringExecuter ignoring;
  return &ignoring;
}

bool DbReader::act() {
  if (const DbLocationDocument* location = dbLocationDocument(document_)) return dbDocumentStoreRead(*this, *location);
  std::string path = dbDocumentFilePath(document_);
  reporter_.begin(path, domain_);
  if (path.empty()) {
    reporter_.reportPlain("DB_DOCUMENT_HAS_NO_FILE", __LINE__, "the document to read has no file");
    return false;
  }
  PlatformFileInfo info;
  uint64_t generation = 0;
  switch (readStreamed(path, info, generation)) {
    case Streamed::kRead: break;
    case Streamed::kFailed: return false;
    case Streamed::kWhole: {
      FileBytes bytes;
      if (!readFile(path, bytes, info)) return false;
      // The bytes are the reader's own: the body is joined in place.
      file_.setThreads(threads_);
      bool opened = file_.openInPlace(bytes.data, bytes.size);
      generation = file_.generation();
      if (!readOpened(opened, path)) return false;
      break;
    }
  }
  // The database's own file: kept, so that a later save can tell whether
  // another process replaced it meanwhile.
  if (path == dbDocumentFilePath(database_->documentRef()))
    database_->setFileState(DbFileState{path, info.device, info.inode, generation});
  return true;
}

DbReader::Streamed DbReader::readStreamed(const std::string& path, PlatformFileInfo& info, uint64_t& generation) {
  // Anything out of the ordinary (the file cannot be opened, its container
  // is not sound, it changed while read) is left to the read of the whole
  // file, which says what.
  Platform& platform = Platform::current();
  Platform::Handle h = Platform::kNoHandle;
  if (!platform.openForReading(path, h)) return Streamed::kWhole;
  struct Closer {
    Platform& platform;
    Platform::Handle h;
    ~Closer() { (void)platform.close(h); }
  } closer{platform, h};
  // A file that memory holds well is read whole: one pass over its bytes,
  // each block checked once, where a read piece by piece checks the whole
  // container first and each block again as the body comes to it. A large
  // file that may be read on several threads is read whole too: its ranges
  // side by side, its checksums on several cores.
  const unsigned threads = threads_ ? threads_ : idxparallel::defaultThreads();
  if (!platform.handleInfo(h, info) || info.size < streamFromBytes || (threads > 1 && info.size >= kSideBySideBytes) ||
      dbfile::readEnds(platform, h, info.size).outcome != dbfile::Ends::Outcome::kSound)
    return Streamed::kWhole;
  auto readAt = [&platform, h](uint64_t offset, char* out, size_t n, size_t& got) {
    return static_cast<bool>(platform.readAt(h, offset, out, n, got));
  };
  if (!file_.openStreamed(readAt, info.size)) return Streamed::kWhole;
  generation = file_.generation();
  wholeAfterChange_ = false;
  if (readOpened(true, path)) return Streamed::kRead;
  return wholeAfterChange_ ? Streamed::kWhole : Streamed::kFailed;
}

bool DbReader::readFile(const std::string& path, FileBytes& bytes, PlatformFileInfo& info) {
  // Both ends are checked before the whole file is read: what is no
  // database file, or claims a size it does not have, is refused at once.
  Platform& platform = Platform::current();
  Platform::Handle h = Platform::kNoHandle;
  PlatformResult r = platform.openForReading(path, h);
  if (!r) {
    reporter_.reportPlain(r.code == Platform::kNoAccess ? "DB_FILE_NOT_PERMITTED" : "DB_FILE_UNREADABLE", __LINE__,
                          r.text);
    return false;
  }
  struct Closer {
    Platform& platform;
    Platform::Handle h;
    ~Closer() { (void)platform.close(h); }
  } closer{platform, h};
  auto unreadable = [&](const PlatformResult& failure) {
    reporter_.report("DB_FILE_UNREADABLE", __LINE__, failure.text);
    return false;
  };
  if (r = platform.handleInfo(h, info); !r) return unreadable(r);
  dbfile::Ends ends = dbfile::readEnds(platform, h, info.size);
  switch (ends.outcome) {
    case dbfile::Ends::Outcome::kSound: break;
    case dbfile::Ends::Outcome::kUnreadable: return unreadable(ends.io);
    case dbfile::Ends::Outcome::kDamaged:
      reporter_.report("DB_FILE_DAMAGED", __LINE__, ends.problem);
      return false;
    case dbfile::Ends::Outcome::kUnsupported:
      reporter_.report("DB_FILE_VERSION_UNSUPPORTED", __LINE__,
                       "the file is of version " + ends.version.toString() + "; this build reads " +
                           dbfile::kOldestReadable.toString() + " to " + DbDatabaseVersion::current().toString());
      return false;
  }
  // Straight into a buffer of the file's size, with one byte more to see
  // that the end is where the size said. A file that grew meanwhile is read
  // whole the slow way.
  auto tooLarge = [&](uint64_t n) {
    return unreadable(PlatformResult::failure(
        -1, "the file of " + std::to_string(n) + " bytes is too large to be read into memory"));
  };
  const unsigned threads = threads_ ? threads_ : idxparallel::defaultThreads();
  const bool ranges = threads > 1 && info.size >= kParallelReadBytes;
  if (info.size >= SIZE_MAX || !bytes.allocate(static_cast<size_t>(info.size) + 1, !ranges))
    return tooLarge(info.size);
  size_t& size = bytes.size;
  size = 0;
  const size_t fileSize = static_cast<size_t>(info.size);
  if (ranges) {
    // Ranges of the file read side by side: the copy from the page cache,
    // and the first touch of the buffer's pages, on several cores.
    const unsigned readers = std::min(threads, kReadThreads);
    std::vector<PlatformResult> failures(readers);
    std::vector<size_t> ends(readers, fileSize);  // where a range found the file's end
    std::atomic<size_t> part{0};
    idxparallel::forRanges(readers, fileSize, kParallelReadBytes / 2, [&](size_t begin, size_t end) {
      const size_t mine = part.fetch_add(1);
      bytes.populate(begin, end);
      while (begin < end) {
        size_t got = 0;
        if (failures[mine] = platform.readAt(h, begin, bytes.data + begin, end - begin, got); !failures[mine]) return;
        if (got == 0) {  // the file was cut meanwhile: it is what was there
          ends[mine] = begin;
          return;
        }
        begin += got;
      }
    });
    for (const PlatformResult& failure : failures)
      if (!failure) return unreadable(failure);
    size = *std::min_element(ends.begin(), ends.end());
    if (size < fileSize) return true;
    // The end is where the size said, unless the file grew meanwhile.
    size_t got = 0;
    if (r = platform.readAt(h, fileSize, bytes.data + fileSize, 1, got); !r) return unreadable(r);
    if (got == 0) return true;
    size += got;
  } else {
    const size_t want = fileSize + 1;
    while (size < want) {
      size_t got = 0;
      if (r = platform.read(h, bytes.data + size, want - size, got); !r) return unreadable(r);
      if (got == 0) return true;
      size += got;
    }
  }
  // The file grew meanwhile: the rest is read too, and the checks find what
  // is wrong with it.
  std::string rest;
  for (;;) {
    char chunk[64 * 1024];
    size_t got = 0;
    if (r = platform.readAt(h, size + rest.size(), chunk, sizeof chunk, got); !r) return unreadable(r);
    if (got == 0) break;
    rest.append(chunk, got);
  }
  FileBytes whole;
  if (!whole.allocate(size + rest.size())) return tooLarge(size + rest.size());
  std::copy(bytes.data, bytes.data + size, whole.data);
  std::copy(rest.begin(), rest.end(), whole.data + size);
  whole.size = size + rest.size();
  bytes.swap(whole);
  return true;
}

bool DbReader::readFromBytes(std::string_view bytes, const std::string& source) {
  reporter_.begin(source, domain_);
  file_.setThreads(threads_);
  bool opened = file_.open(bytes);
  return readOpened(opened, source);
}

bool DbReader::readOpened(bool opened, const std::string& source) {
  // The nodes read and their texts are made in the database's storage.
  DbDatabase* into = domain_->database();
  DbNodeArenaScope storage(into ? &into->nodeArena() : nullptr);
  commands_.clear();
  readerClass_ = nullptr;
  sideBySide_ = false;
  reporter_.begin(source, domain_);
  if (!opened) {
    reporter_.reportDamage(__LINE__);
    return false;
  }
  DbDatabaseVersion version(file_.majorVersion(), file_.minorVersion());
  if (!dbfile::isReadable(version)) {
    reporter_.report("DB_FILE_VERSION_UNSUPPORTED", __LINE__,
                     "the file is of version " + version.toString() + "; this build reads " +
                         dbfile::kOldestReadable.toString() + " to " + DbDatabaseVersion::current().toString());
    return false;
  }

  // The name records will name up to one node each: the index makes room
  // for them at once rather than doubling all the way (a node takes at
  // least 9 bytes, which bounds what a lying trailer can ask for).
  // The names read go into the index together (phase index: endBulk).
  DbDisplayNamesToNodeListsMap* index = nullptr;
  if (DbDatabase* db = domain_->database()) {
    index = &db->displayNameMap();
    uint64_t nodes = std::min<uint64_t>(file_.entryCount(), file_.remaining() / 9);
    const unsigned threads = threads_ ? threads_ : idxparallel::defaultThreads();
    // On huge pages: the index of a database read is looked up at random.
    index->reserve(index->nameCount() + static_cast<size_t>(nodes), threads, true);
    index->beginBulk(static_cast<size_t>(nodes));
  }

  TopNodes top;
  const bool read = readNodesSideBySide(top) || readNodes(top);
  if (index) index->endBulk();
  if (!read) {
    discard(top);
    // A file that changed while it was read piece by piece is read again whole.
    if (file_.changedWhileRead()) wholeAfterChange_ = true;
    else reporter_.reportDamage(__LINE__);
    file_.open({});
    return false;
  }
  reporter_.leaveNode();
  // Nodes built side by side are checked and attached already. The stock
  // reader's nodes keep the file's keys: where those lie past the domain's
  // last child, in order, they are free and join at the end in one go.
  const bool atEnd =
      !sideBySide_ && keepsFileKeys() && domain_->reattachObjsAtEnd(top.data(), top.size());
  if (std::string clash; !sideBySide_ && !atEnd && !checkTopKeys(top, clash)) {
    discard(top);
    reporter_.report("DB_FILE_KEY_CLASH", __LINE__, clash);
    file_.open({});
    return false;
  }
  if (!sideBySide_ && !atEnd) attach(top);
  topNodesAttached(top);
  if (oldest_.isNull() || version < oldest_) oldest_ = version;
  file_.open({});

  if (postReaders_ && !postReaders_->execute(*domain_)) {
    reporter_.report("DB_POST_READ_FAILED", __LINE__, postReaders_->failure());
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

bool DbReader::readNodes(TopNodes& top) {
  IdxIFile& f = file_;
  std::vector<Open> open{{domain_, 0}};
  const uint64_t count = f.entryCount();
  reporter_.setNodeCount(count);
  // Every node takes at least 9 bytes; the top ones are mostly all of them.
  const auto most = static_cast<size_t>(std::min<uint64_t>(count, f.remaining() / 9));
  top.reserve(most);
  topGiven_.clear();
  topGiven_.reserve(most);
  NodeFields fields;
  plain_ = {};
  for (uint64_t i = 0; i < count; ++i) {
    reporter_.enterNode(i);
    if (plain_.commands) {
      const Plain plain = readPlainNode(open, top);
      if (plain == Plain::kRead) continue;
      if (plain == Plain::kFailed) return false;
    }
    plain_ = {};
    if (!decodeFields(fields, open) || !checkFields(fields, open)) return false;
    open.resize(fields.depth);  // domains deeper than this node are complete
    DbNode* node = buildNode(fields, open.back(), top);
    if (!node) return false;
    if (node->isDomain()) open.push_back(Open{static_cast<DbDomain*>(node), 0});
  }
  reporter_.afterNodes();
  if (!f.atEnd())
    return reporter_.damage(f.position(), std::to_string(f.remaining()) + " bytes after the last of the " +
                                              std::to_string(count) + " nodes the trailer counts");
  return true;
}

// A node type whose nodes are read on other threads: its reader (kept
// while the read runs), its commands and the record that names a node.
struct DbReader::DetachedType {
  uint64_t type;
  RTAutoPtr<DbAction> own;
  const DbNodeReader* reader;
  IdxCommandVector* commands;
  long namingTag;
};

const DbReader::DetachedType* DbReader::detachedType(uint64_t type) {
  for (const auto& t : detached_)
    if (t->type == type) return t.get();
  // Asked of a node of the type made for the question alone.
  DbNode* probe = type <= LONG_MAX ? DbNodeFactory::the().create(static_cast<DbNode::Type>(type)) : nullptr;
  if (!probe) return nullptr;
  const DetachedType* made = nullptr;
  if (probe->asDbObj()) {
    RTAutoPtr<DbAction> own = probe->createReader(*this);
    const auto* reader = dynamic_cast<const DbNodeReader*>(readerCast_(own.get()));
    if (reader && reader->readsDetached(*probe)) {
      auto t = std::make_unique<DetachedType>(
          DetachedType{type, std::move(own), reader, &commandsFor(*probe), reader->namingRecord()});
      made = t.get();
      detached_.push_back(std::move(t));
    }
  }
  delete probe;
  return made;
}

// A part of the body read on a thread: its nodes [first, end) at body
// positions [from, to), what they came to, on cache lines of its own (its
// thread writes here at every node).
struct alignas(64) DbReader::Part {
  Part(uint64_t first, uint64_t end, size_t from, size_t to, TopNodes::value_type* nodes, uint8_t* named)
      : first(first), end(end), from(from), to(to), nodes(nodes), named(named) {
    notes.emplace(static_cast<size_t>(end - first));
  }
  uint64_t first, end;
  size_t from, to;
  // Its nodes, each with its component in the file, made in place: `made`
  // of them so far. And whether a name record named each.
  TopNodes::value_type* nodes;
  size_t made = 0;
  uint8_t* named;
  std::optional<DbDisplayNamesToNodeListsMap::Notes> notes;  // its names, hashed and noted by region
  bool read = false;
};

namespace {
// Storage left unfilled: its pages are made by the threads that write it.
struct Unfilled {
  void operator()(void* p) const { ::operator delete(p); }
};
template <class T>
std::unique_ptr<T, Unfilled> unfilled(size_t n) {
  return std::unique_ptr<T, Unfilled>(static_cast<T*>(::operator new(n * sizeof(T))));
}
}  // namespace

bool DbReader::readNodesSideBySide(TopNodes& top) {
  const unsigned threads = threads_ ? threads_ : idxparallel::defaultThreads();
  DbDatabase* db = domain_->database();
  const uint64_t count = file_.entryCount();
  sideBySide_ = false;
  if (threads <= 1 || !db || count < kSideBySideNodes || !file_.bodyInMemory() || file_.position() != 0)
    return false;
  detached_.clear();
  const auto workers = static_cast<unsigned>(std::min<uint64_t>(threads, count / kNodesPerPart));
  if (workers <= 1) return false;
  // Where each part begins, in shares of the whole.
  std::vector<uint64_t> shares{0};
  for (unsigned round = 0; round < kRounds; ++round)
    for (unsigned w = 0; w < workers; ++w) shares.push_back(shares.back() + (uint64_t{1} << (kRounds - 1 - round)));
  const size_t parts = shares.size() - 1;
  std::vector<uint64_t> first;
  std::vector<size_t> start;
  if (!findParts(workers, shares, first, start)) return false;

  // Decode, check and build. The nodes in file order, and whether each was
  // named: each part's written on its thread (not filled first on this one).
  const auto nodes = unfilled<TopNodes::value_type>(static_cast<size_t>(count));
  const auto named = unfilled<uint8_t>(static_cast<size_t>(count));
  std::vector<Part> part;
  part.reserve(parts);
  for (size_t p = 0; p < parts; ++p)
    part.emplace_back(first[p], first[p + 1], start[p], start[p + 1], nodes.get() + first[p], named.get() + first[p]);
  // Each thread builds into an arena of its own, adopted by the database's
  // once all are done.
  std::vector<DbNodeArena*> arenas(workers);
  for (DbNodeArena*& a : arenas) a = new DbNodeArena;
  const ApiKey base = domain_->pathKey();
  // The stock reader's keys are the file's, each checked free on its part's
  // thread; the order across parts is checked below.
  const bool fileKeys = keepsFileKeys();
  // The domain's room for them, each part's pages made on its thread
  // rather than one by one as the nodes join.
  const size_t had = domain_->childCount();
  domain_->reserveChildren(had + static_cast<size_t>(count));
  std::atomic<size_t> next{0};
  idxparallel::forRanges(workers, workers, 1, [&](size_t begin, size_t end) {
    for (size_t w = begin; w < end; ++w)
      for (size_t p; (p = next.fetch_add(1, std::memory_order_relaxed)) < parts;) {
        part[p].read = readPart(part[p], arenas[w], base, fileKeys);
        domain_->makeRoomPages(had + part[p].first, had + part[p].end);
      }
  });
  for (DbNodeArena* a : arenas) {
    db->nodeArena().adopt(*a);
    a->retire();
  }
  auto fallBack = [&] {
    for (Part& p : part) {
      p.notes.reset();  // before the nodes whose names they may hold
      for (size_t i = 0; i < p.made; ++i) delete p.nodes[i].second;
    }
    top.clear();
    topGiven_.clear();
    return false;
  };
  if (std::any_of(part.begin(), part.end(), [](const Part& p) { return !p.read; })) return fallBack();

  // Check: the components in order across the parts too, and each given
  // its key in the domain, in file order.
  topGiven_.clear();
  if (fileKeys) {
    for (size_t p = 1; p < parts; ++p)
      if (const uint64_t i = first[p]; i > 0 && i < count && nodes.get()[i].first <= nodes.get()[i - 1].first)
        return fallBack();
  } else {
    top.assign(nodes.get(), nodes.get() + count);
    topGiven_.reserve(top.size());
    uint32_t last = 0;
    std::string why;
    for (size_t i = 0; i < top.size(); ++i) {
      const uint32_t component = top[i].first;
      uint32_t given;
      if (component <= last || !topComponent(component, static_cast<uint32_t>(i), given, why)) return fallBack();
      // The check of checkTopKeys: the key free, in order.
      if (given == 0 || domain_->child(given) || (i > 0 && topGiven_.back() >= given)) return fallBack();
      last = component;
      topGiven_.push_back(given);
    }
  }
  // Placed anew where the key differs from the file's; named in the index in
  // file order, as the name records would have while reading; attached.
  DbDisplayNamesToNodeListsMap& index = db->displayNameMap();
  // Where a first naming would only be noted, the notes made on the
  // threads (in file order by region) stand for the namings: the index
  // ends up answering the same, each node under its name and each name's
  // nodes in file order (also where some name is empty).
  const bool noted = index.notesFirstNamings();
  for (Part& p : part) {
    if (noted) index.addNotes(*p.notes);
    p.notes.reset();
  }
  // Nodes that keep the file's keys, their names noted, join the domain
  // past its last child in one go, unread (and the stock reader has no use
  // for the list of them after).
  if (noted && fileKeys && domain_->reattachObjsAtEnd(nodes.get(), static_cast<size_t>(count))) {
    reporter_.setNodeCount(count);
    reporter_.afterNodes();
    sideBySide_ = true;
    return true;
  }
  if (fileKeys) {
    top.assign(nodes.get(), nodes.get() + count);
    for (const auto& entry : top) topGiven_.push_back(entry.first);
  }
  const RWClassicWString none;
  domain_->reserveChildren(domain_->childCount() + top.size());
  const DetachedType* type = nullptr;
  // The nodes, then their names' texts, fetched ahead: each is a cache miss.
  constexpr size_t kAhead = 16;
  for (size_t i = 0; i < top.size(); ++i) {
    if (i + 2 * kAhead < top.size()) {
      const char* ahead = reinterpret_cast<const char*>(top[i + 2 * kAhead].second);
      __builtin_prefetch(ahead);
      __builtin_prefetch(ahead + 64);
    }
    if (!noted && i + kAhead < top.size() && named.get()[i + kAhead]) {
      DbNode* ahead = top[i + kAhead].second;
      if (!type || static_cast<uint64_t>(ahead->type()) != type->type) type = detachedType(ahead->type());
      if (const RWClassicWString* name = type->reader->indexedName(*ahead)) __builtin_prefetch(name->block());
    }
    DbNode* node = top[i].second;
    if (topGiven_[i] != top[i].first) {
      ApiKey key = base;
      key.push(topGiven_[i]);
      node->setData(key, domain_);
    }
    if (!noted && named.get()[i]) {
      if (!type || static_cast<uint64_t>(node->type()) != type->type) type = detachedType(node->type());
      if (const RWClassicWString* name = type->reader->indexedName(*node)) index.renameNode(none, node, *name);
    }
    domain_->reattachChild(node);  // phase attach, while the node is at hand
  }
  reporter_.setNodeCount(count);
  reporter_.afterNodes();
  sideBySide_ = true;
  return true;
}

namespace {

// The framing of the node at `p` (before `end`) as a node to build side by
// side: at the top, no attributes, no application objects (they are read
// in a domain), its records framed. The byte after it, null when what is
// at `p` is no such node; `type` its type.
const unsigned char* skipTopNode(const unsigned char* p, const unsigned char* end, uint64_t& type) {
  uint64_t depth, v, flags;
  if (!(p = IdxIFile::varintAt(p, end, depth)) || depth != 1 || !(p = IdxIFile::varintAt(p, end, type))) return nullptr;
  for (int k = 0; k < 3; ++k)  // component, behaviour tag, object type
    if (!(p = IdxIFile::varintAt(p, end, v))) return nullptr;
  if (!(p = IdxIFile::varintAt(p, end, flags))) return nullptr;
  if (flags & dbfile::kFlagGlobalUniqueId) {
    if (end - p < static_cast<std::ptrdiff_t>(sizeof(ApiGlobalUniqueId::bytes))) return nullptr;
    p += sizeof(ApiGlobalUniqueId::bytes);
  }
  for (int k = 0; k < 2; ++k)
    if (!(p = IdxIFile::varintAt(p, end, v)) || v != 0) return nullptr;
  for (;;) {  // the records: tag + 1 and length, up to a 0
    if (!(p = IdxIFile::varintAt(p, end, v))) return nullptr;
    if (v == 0) return p;
    if (!(p = IdxIFile::varintAt(p, end, v)) || v > static_cast<uint64_t>(end - p)) return nullptr;
    p += v;
  }
}

// Nodes framed as skipTopNode wants, one after the other from a place
// found by search: taken for the start of a node.
constexpr int kSyncNodes = 8;

}  // namespace

bool DbReader::findParts(unsigned threads, const std::vector<uint64_t>& shares, std::vector<uint64_t>& first,
                         std::vector<size_t>& start) {
  const size_t parts = shares.size() - 1;
  const auto* body = reinterpret_cast<const unsigned char*>(file_.body());
  const size_t size = file_.remaining();
  const unsigned char* const end = body + size;
  const uint64_t count = file_.entryCount();
  // The types read side by side, known before the threads start: the first
  // node's. A part that meets another leaves it to the pass on one thread.
  uint64_t firstType;
  if (!skipTopNode(body, end, firstType) || !detachedType(firstType)) return false;
  std::vector<uint64_t> types;
  for (const auto& t : detached_) types.push_back(t->type);
  auto known = [&types](uint64_t type) { return std::find(types.begin(), types.end(), type) != types.end(); };

  // Each part from a place near its share of the bytes where nodes begin
  // to frame (the first from the body's start); its nodes counted up to
  // the next part's place, which must be where the last of them ends: the
  // places are then the nodes' own, each found from the one before.
  std::vector<size_t> at(parts + 1, SIZE_MAX);
  std::vector<uint64_t> nodes(parts, 0);
  std::vector<uint8_t> sound(parts, 0);
  at[0] = 0;
  at[parts] = size;
  idxparallel::forRanges(threads, parts, 1, [&](size_t b, size_t e) {
    for (size_t k = std::max<size_t>(b, 1); k < e; ++k) {
      const size_t from = size / shares[parts] * shares[k], to = size / shares[parts] * shares[k + 1];
      for (size_t q = from; q < to && at[k] == SIZE_MAX; ++q) {
        const unsigned char* p = body + q;
        int framed = 0;
        while (framed < kSyncNodes && p < end) {
          uint64_t type;
          const unsigned char* next = skipTopNode(p, end, type);
          if (!next || !known(type)) break;
          p = next;
          ++framed;
        }
        if (framed == kSyncNodes || (framed > 0 && p == end)) at[k] = q;
      }
    }
  });
  if (std::find(at.begin(), at.end(), SIZE_MAX) != at.end()) return findPartsOnOneThread(shares, first, start);
  idxparallel::forRanges(threads, parts, 1, [&](size_t b, size_t e) {
    for (size_t k = b; k < e; ++k) {
      const unsigned char* p = body + at[k];
      const unsigned char* const stop = body + at[k + 1];
      uint64_t n = 0, type = UINT64_MAX, lastType = UINT64_MAX;
      while (p && p < stop) {
        if ((p = skipTopNode(p, end, type)) && type != lastType) {
          if (!known(type)) p = nullptr;
          lastType = type;
        }
        ++n;
      }
      nodes[k] = n;
      sound[k] = p == stop;
    }
  });
  if (std::find(sound.begin(), sound.end(), 0) != sound.end()) return findPartsOnOneThread(shares, first, start);
  first.assign(parts + 1, 0);
  start.assign(at.begin(), at.end());
  for (size_t k = 0; k < parts; ++k) first[k + 1] = first[k] + nodes[k];
  return first[parts] == count;
}

bool DbReader::findPartsOnOneThread(const std::vector<uint64_t>& shares, std::vector<uint64_t>& first,
                                    std::vector<size_t>& start) {
  const size_t parts = shares.size() - 1;
  const auto* body = reinterpret_cast<const unsigned char*>(file_.body());
  const unsigned char* p = body;
  const unsigned char* const end = body + file_.remaining();
  const uint64_t count = file_.entryCount();
  first.assign(parts + 1, count);
  start.assign(parts + 1, file_.remaining());
  uint64_t lastType = UINT64_MAX;
  size_t part = 0;
  for (uint64_t i = 0; i < count; ++i) {
    if (part < parts && i == count / shares[parts] * shares[part]) {
      first[part] = i;
      start[part] = static_cast<size_t>(p - body);
      ++part;
    }
    uint64_t type;
    if (!(p = skipTopNode(p, end, type))) return false;
    if (type != lastType) {
      if (!detachedType(type)) return false;
      lastType = type;
    }
  }
  return p == end;
}

bool DbReader::readPart(Part& part, DbNodeArena* arena, const ApiKey& base, bool fileKeys) const {
  const uint64_t first = part.first, end = part.end;
  const size_t from = part.from, to = part.to;
  DbDisplayNamesToNodeListsMap::Notes& notes = *part.notes;
  IdxIFile f;
  if (!f.openPart(file_, from)) return false;
  DbNodeArenaScope storage(arena);
  const KvExNodeBehaviorMgr& behaviors = KvExNodeBehaviorMgr::the();
  const DetachedType* type = nullptr;
  uint32_t last = 0;
  uint64_t knownTag = UINT64_MAX;
  for (uint64_t i = first; i < end; ++i) {
    // Decoded in place (a field of needless length has the file read on one
    // thread); then the checks of checkFields.
    const std::string_view ahead = f.ahead();
    const auto* const at = reinterpret_cast<const unsigned char*>(ahead.data());
    Head n;
    const unsigned char* const after = decodeHead(at, at + ahead.size(), n);
    if (!after || n.depth != 1 || n.component == 0 || n.component > UINT32_MAX || n.component <= last ||
        n.objType < INT_MIN || n.objType > INT_MAX || (n.flags & ~dbfile::kKnownFlags) || n.attributes != 0 ||
        n.appObjects != 0)
      return false;
    if (n.tag != knownTag) {
      if (!behaviors.isKnownTag(n.tag > INT_MAX ? -1 : static_cast<ApiObjBehaviorTag>(n.tag))) return false;
      knownTag = n.tag;
    }
    f.skip(static_cast<size_t>(after - at));
    const ApiGlobalUniqueId& guid = n.guid;
    if (!type || type->type != n.type) {
      type = nullptr;
      for (const auto& t : detached_)
        if (t->type == n.type) type = t.get();
      if (!type) return false;
    }
    DbNode* node = DbNodeFactory::the().create(static_cast<DbNode::Type>(n.type));
    if (!node) return false;
    // Destroyed by the caller should the read fail.
    new (&part.nodes[part.made++]) TopNodes::value_type(static_cast<uint32_t>(n.component), node);
    auto* obj = const_cast<DbObj*>(node->asDbObj());
    if (!obj) return false;
    obj->setObjType(static_cast<ApiObjType::Type>(n.objType));
    if (n.flags & dbfile::kFlagGlobalUniqueId) obj->setGlobalUniqueId(guid);
    behaviors.setNodeBehavior(
        n.tag == kBehaviorNewInTransaction ? kBehaviorPersistent : static_cast<ApiObjBehaviorTag>(n.tag), *node);
    bool wasNamed = false;
    if (!DbNodeReader::readRecords(*obj, *type->commands, f, nullptr, type->namingTag, &wasNamed) || !f.good())
      return false;
    part.named[i - first] = wasNamed;
    if (wasNamed)
      if (const RWClassicWString* name = type->reader->indexedName(*node)) notes.note(*name, node);
    last = static_cast<uint32_t>(n.component);
    if (fileKeys && domain_->child(last)) return false;
    // Known to the domain by the file's key, not yet in it (named first:
    // no index hears of the name read).
    ApiKey key = base;
    key.push(last);
    node->setData(key, domain_);
  }
  return f.position() == to;
}

bool DbReader::decodeFields(NodeFields& node, const std::vector<Open>& open) {
  IdxIFile& f = file_;
  node.start = f.position();
  if (!f.getVarint(node.depth)) return reporter_.damage(node.start, {});
  // The depth says where the node goes: checked before anything else is read.
  if (node.depth == 0 || node.depth > open.size() || node.depth > dbfile::kMaxDepth) {
    return reporter_.damage(node.start, "a node at depth " + std::to_string(node.depth) +
                                            " where the deepest open domain is at depth " +
                                            std::to_string(open.size() - 1) + " (at most " +
                                            std::to_string(dbfile::kMaxDepth) + ")");
  }
  if (!f.getVarint(node.type)) return reporter_.damage(node.start, {});
  reporter_.setType(node.type);
  if (!f.getVarint(node.component) || !f.getVarint(node.tag) || !f.getSignedVarint(node.objType) ||
      !f.getVarint(node.flags))
    return reporter_.damage(node.start, {});
  return true;
}

bool DbReader::checkFields(const NodeFields& node, const std::vector<Open>& open) {
  const size_t at = node.start;
  const Open& parent = open[node.depth - 1];
  reporter_.setPlace(node.component, parent.domain);
  if (node.component == 0 || node.component > UINT32_MAX)
    return reporter_.damage(at, "key component " + std::to_string(node.component) + " out of range");
  if (node.component <= parent.lastChild)
    return reporter_.damage(at, "key component " + std::to_string(node.component) + " not above " +
                                    std::to_string(parent.lastChild) + ", the one before it in the same domain");
  if (!KvExNodeBehaviorMgr::the().isKnownTag(node.tag > INT_MAX ? -1 : static_cast<ApiObjBehaviorTag>(node.tag)))
    return reporter_.damage(at, "unknown behaviour tag " + std::to_string(node.tag));
  if (node.objType < INT_MIN || node.objType > INT_MAX)
    return reporter_.damage(at, "object type " + std::to_string(node.objType) + " out of range");
  if (node.flags & ~dbfile::kKnownFlags) return reporter_.damage(at, "unknown node flags " + std::to_string(node.flags));
  return true;
}

DbNode* DbReader::buildNode(NodeFields& fields, Open& parent, TopNodes& top) {
  IdxIFile& f = file_;
  ApiGlobalUniqueId& guid = fields.guid;
  if ((fields.flags & dbfile::kFlagGlobalUniqueId) && !f.getBytes(guid.bytes.data(), guid.bytes.size())) {
    reporter_.damage(fields.start, {});
    return nullptr;
  }
  DbObj* obj = nullptr;
  DbNode* node = makeNode(fields, parent, top, obj);
  if (!node) return nullptr;
  std::string why;
  if (!readAttributes(*obj, fields.depth, why) || !readAppObjects(*obj, why)) {
    reporter_.damage(f.position(), why);
    return nullptr;
  }
  if (!readRecords(*node, *obj)) return nullptr;
  return node;
}

DbNode* DbReader::makeNode(const NodeFields& fields, Open& parent, TopNodes& top, DbObj*& obj) {
  const size_t at = fields.start;
  // Made in the database's storage: readOpened's scope is the one the
  // factory would open for the domain, node after node.
  DbNode* node = fields.type <= LONG_MAX ? DbNodeFactory::the().create(static_cast<DbNode::Type>(fields.type)) : nullptr;
  if (!node) {
    reporter_.damage(at, "unknown node type " + std::to_string(fields.type));
    return nullptr;
  }
  obj = const_cast<DbObj*>(node->asDbObj());
  if (!obj) {
    delete node;
    reporter_.damage(at, "node type " + std::to_string(fields.type) + " is no database object");
    return nullptr;
  }
  const auto component = static_cast<uint32_t>(fields.component);
  if (fields.depth == 1) {
    uint32_t c;
    std::string why;
    if (!topComponent(component, static_cast<uint32_t>(top.size()), c, why)) {
      delete node;
      reporter_.damage(at, why);
      return nullptr;
    }
    ApiKey key = domain_->pathKey();
    key.push(c);
    node->setData(key, domain_);  // known to the domain, not yet in it
    top.emplace_back(component, node);
    topGiven_.push_back(c);
  } else if (!parent.domain->addChild(node, component)) {
    delete node;
    reporter_.damage(at, "key component " + std::to_string(component) + " taken");
    return nullptr;
  }
  parent.lastChild = component;
  obj->setObjType(static_cast<ApiObjType::Type>(fields.objType));
  if (fields.flags & dbfile::kFlagGlobalUniqueId) obj->setGlobalUniqueId(fields.guid);
  // Tag 2 (made in a transaction still open when the file was written, by
  // a writer of old) is read as persistent: such nodes were written as
  // persistent ones, and no transaction of this process made them.
  KvExNodeBehaviorMgr::the().setNodeBehavior(
      fields.tag == kBehaviorNewInTransaction ? kBehaviorPersistent : static_cast<ApiObjBehaviorTag>(fields.tag), *node);
  return node;
}

DbReader::Plain DbReader::readPlainNode(std::vector<Open>& open, TopNodes& top) {
  IdxIFile& f = file_;
  const std::string_view ahead = f.ahead();
  const auto* const begin = reinterpret_cast<const unsigned char*>(ahead.data());
  // The fields as decodeFields and checkFields take them, and the checks
  // they make, each answered by the field-by-field read if it fails.
  Head h;
  const unsigned char* const p = decodeHead(begin, begin + ahead.size(), h);
  if (!p || h.depth == 0 || h.depth > open.size() || h.depth > dbfile::kMaxDepth || h.type != plain_.type)
    return Plain::kNot;
  Open& parent = open[h.depth - 1];
  if (h.component == 0 || h.component > UINT32_MAX || h.component <= parent.lastChild || h.objType < INT_MIN ||
      h.objType > INT_MAX || (h.flags & ~dbfile::kKnownFlags) || h.attributes != 0 || h.appObjects != 0)
    return Plain::kNot;
  if (h.tag != plain_.knownTag) {
    if (!KvExNodeBehaviorMgr::the().isKnownTag(h.tag > INT_MAX ? -1 : static_cast<ApiObjBehaviorTag>(h.tag)))
      return Plain::kNot;
    plain_.knownTag = h.tag;
  }
  NodeFields n;
  n.depth = h.depth;
  n.type = h.type;
  n.component = h.component;
  n.tag = h.tag;
  n.objType = h.objType;
  n.flags = h.flags;
  if (h.flags & dbfile::kFlagGlobalUniqueId) n.guid = h.guid;

  n.start = f.position();
  f.skip(static_cast<size_t>(p - begin));
  reporter_.setType(h.type);
  reporter_.setPlace(h.component, parent.domain);
  open.resize(h.depth);  // domains deeper than this node are complete
  DbObj* obj = nullptr;
  DbNode* node = makeNode(n, open.back(), top, obj);
  if (!node) return Plain::kFailed;
  // What the node's reader would do, its list of aspect actions empty.
  const size_t recordsStart = f.position();
  if (!DbNodeReader::readRecords(*obj, *plain_.commands, f, this) || !f.good()) {
    reporter_.damage(recordsStart, "the node's reader failed");
    return Plain::kFailed;
  }
  reporter_.setRecord(-1);
  if (node->isDomain()) open.push_back(Open{static_cast<DbDomain*>(node), 0});
  return Plain::kRead;
}

bool DbReader::readRecords(DbNode& node, DbObj& obj) {
  IdxIFile& f = file_;
  // Through the node's own reader or the stock one.
  RTAutoPtr<DbAction> own = node.createReader(*this);
  KvExAction* reader = readerCast_(own.get());
  if (!reader) {
    stockReader_.setObject(obj);
    stockReader_.setReader(*this);
    stockReader_.resetAspectBufferList();
    reader = &stockReader_;
  }
  // A reader whose execute would add nothing to act (stock steps, no aspect
  // action registered) reads the records alone.
  if (const std::type_info* cls = &typeid(*reader); cls != readerClass_) {
    readerClass_ = cls;
    auto* nodeReader = dynamic_cast<DbNodeReader*>(reader);
    readerHasStockSteps_ = nodeReader && nodeReader->hasStockSteps();
  }
  const size_t recordsStart = f.position();
  const bool alone = readerHasStockSteps_ && reader->aspectActionTypeList().isEmpty();
  if (!(alone ? reader->act() : reader->execute()) || !f.good())
    return reporter_.damage(recordsStart, "the node's reader failed");
  reporter_.setRecord(-1);
  // A reader that read alone and reads its class detached lets the
  // commands read the nodes of the type that follow.
  if (alone)
    if (const auto* nodeReader = dynamic_cast<const DbNodeReader*>(reader); nodeReader && nodeReader->readsDetached(node))
      plain_ = PlainType{static_cast<uint64_t>(node.type()), &commandsFor(node)};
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

bool DbReader::checkTopKeys(const TopNodes& top, std::string& clash) {
  // Every top node's key is checked free before the first one joins the
  // domain, so that a clash leaves the domain whole. The components given
  // are the ones kept while building: the nodes themselves, each a cache
  // miss by now, are not visited.
  for (size_t i = 0; i < top.size(); ++i) {
    const uint32_t c = topGiven_[i];
    if (c == 0 || domain_->child(c) || (i > 0 && topGiven_[i - 1] >= c)) {
      clash = "the key " + top[i].second->key().toShortString() + " given to node " + std::to_string(i + 1) +
              " at the top is not free in the domain read into";
      return false;
    }
  }
  return true;
}

void DbReader::attach(const TopNodes& top) {
  constexpr size_t kAhead = 16;
  domain_->reserveChildren(domain_->childCount() + top.size());
  for (size_t i = 0; i < top.size(); ++i) {
    if (i + kAhead < top.size()) __builtin_prefetch(top[i + kAhead].second);
    domain_->reattachChild(top[i].second);
  }
}

void DbReader::discard(const TopNodes& top) {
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

void DbReader::topNodesAttached(const TopNodes&) {}
