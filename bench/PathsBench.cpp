// The paths every application runs, through the library's public API, for
// 10^4, 10^5 and 10^6 model objects named "Part 000123" and described
// "Description of part 000123, created by bench":
//
//   Create    KvObjAllocator + a KvObjCreator, then KvObjSetDescription, for
//             every object, all in one transaction (undoable as one step)
//   Save      DbWrite of the database to its file (atomic replace, flushes)
//   Open      KvReadDatabase of that file, on one thread; with the memory the opened
//             database holds: "heap B/obj", the heap it keeps in use (all of
//             it written, so resident), and "rss B/obj", the rise of the
//             resident size (less where freed memory is used again)
//   OpenAllCores  the same on every core the process may run on
//   Close     DbDatabaseMgr::closeDatabase of the opened database
//   OpenAfterClose  Open right after the database opened before closed, no
//             free memory handed back to the system in between
//   OpenFootprint  the heap of the opened database, part by part
//   CopyEach  every object copied into another database, one creator each
//             (KvDomainApplyCreatorForCopy), in one transaction
//   CopyAll   the whole database copied into another database in memory
//             (DbCopyToDomain, one undoable action with a key map)
//   Traverse  a KvFilterTraverse over the database just created undoably,
//             reading each object's display name
//   FindKey   dbObj of an identifier, in random order
//   FindKeyThenRead  the same, then the object's type read from the object
//             found (what a caller does next: the look-up itself may find
//             the object without reading it)
//   FindName  a node of a display name (firstNode of the database's index),
//             in random order, all hits
//   FindNameOpened  the same in the database opened from the saved file
//
// Each row also measures its limit in the same run and reports the ratio
// ("x limit"): a read() of the file from the page cache for Open, a memcpy
// of the file's size for the other whole-database rows, one dependent
// random access in a table of the file's size for the look-ups, the file's
// bytes for resident memory. The open rows also measure the making of fresh
// pages for the memory the opened database keeps ("pages ns/obj"), and the
// ratio to that and the read() together ("x pages+read"). Rows are run N by N so that one database of
// each size is built once and shared by the rows that only look at it.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "KvBenchSupport.h"

#include <kestrelmodel/Create/KvDomainApplyCreatorForCopy.h>
#include <kestrelmodel/Create/KvObjAllocator.h>
#include <kestrelmodel/Create/KvObjCreator.h>
#include <kestrelmodel/Database/KvReadDatabase.h>
#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/Database/DbDatabaseMgr.h>
#include <kestrelmodel/host/Database/DbNodeArena.h>
#include <kestrelmodel/host/DbActions/DbCopyToDomain.h>
#include <kestrelmodel/host/DbActions/DbWrite.h>
#include <kestrelmodel/host/Idx/IdxParallel.h>
#include <kestrelmodel/host/KvExecute/KvExTransactionMgr.h>
#include <kestrelmodel/Model/KvIdentifierHelpers.h>
#include <kestrelmodel/Model/KvInit.h>
#include <kestrelmodel/Model/KvObj.h>
#include <kestrelmodel/Modify/KvObjSetDescription.h>
#include <kestrelmodel/Traverse/KvFilterTraverse.h>

namespace {

using namespace kvbench;

std::string partName(size_t i) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "Part %06zu", i);
  return buf;
}
std::wstring partDescription(size_t i) {
  wchar_t buf[64];
  std::swprintf(buf, 64, L"Description of part %06zu, created by bench", i);
  return buf;
}

// A new part, as an application's creator makes it: the name and id from
// KvObjCreator, nothing of its own to undo (undoing the creation deletes
// the node). With an origin it is the creator of a copy, which also takes
// the origin's description.
class PartCreator : public KvObjCreator {
 public:
  explicit PartCreator(const RWClassicCString& name) : KvObjCreator(name) {}
  PartCreator(const KvObj& origin, const RWClassicCString& name) : KvObjCreator(name), origin_(&origin) {
    setOriginId(origin.apiId());
  }
  KvExAspectActionList& aspectActionTypeList() const override {
    return origin_ ? KvExAspectActionsMap::the().dbObjCopyList : KvExAspectActionsMap::the().dbObjCreateList;
  }
  RTAutoPtr<KvExAction> createUndoAction() override { return RTAutoPtr<KvExAction>(); }
  bool specificAct() override {
    if (origin_) static_cast<KvObj&>(object()).setDescription(origin_->description());
    return true;
  }

 private:
  const KvObj* origin_ = nullptr;
};

// Creates n parts in `db` in one transaction. False when one failed.
bool createParts(DbDatabase& db, size_t n, const std::vector<RWClassicCString>& names,
                 const std::vector<RWClassicWString>& descriptions) {
  KvExTransactionMgr& tm = KvExTransactionMgr::the();
  tm.begin();
  bool ok = true;
  for (size_t i = 0; i < n && ok; ++i) {
    KvObjAllocator allocator(db);
    PartCreator creator(names[i]);
    auto* obj = static_cast<KvObj*>(allocator.create(creator));
    ok = obj && KvObjSetDescription(*obj, descriptions[i]).execute();
  }
  tm.commit();
  return ok;
}

// Walks every node, reading each model object's name.
class NameReader : public KvFilterTraverse {
 public:
  using KvFilterTraverse::KvFilterTraverse;
  bool action(DbNode& node) override {
    ++nodes;
    if (node.type() == KvObj::kType) units += static_cast<KvObj&>(node).displayName().length();
    return true;
  }
  size_t nodes = 0, units = 0;
};

// The shared state of one size: a database made through the creation path
// (in DbDatabaseMgr::the(), document `created`), and that database saved to
// a second file (document `saved`, not open) for the rows that open it.
struct Parts {
  explicit Parts(size_t count) : n(count) {
    kvInit();
    const char* tmp = std::getenv("TMPDIR");
    dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/kvpathsXXXXXX";
    if (!mkdtemp(dir.data())) std::abort();
    createdPath = dir + "/created.kvdb";
    savedPath = dir + "/saved.kvdb";
    created.setDocument(ApiFullPathDocument(createdPath.c_str()));
    saved.setDocument(ApiFullPathDocument(savedPath.c_str()));
    for (size_t i = 0; i < n; ++i) {
      names.emplace_back(partName(i));
      wideNames.emplace_back(RWClassicWString(names.back(), RWClassicWString::ascii));
      descriptions.emplace_back(partDescription(i));
    }
    db = DbDatabaseMgr::the().createDatabase(created);
    if (!db || !createParts(*db, n, names, descriptions)) std::abort();
    KvExTransactionMgr::the().clear();
    DbWrite w(*db, saved, *db);
    if (!w.execute()) std::abort();
    struct stat st;
    if (stat(savedPath.c_str(), &st) != 0) std::abort();
    fileBytes = static_cast<size_t>(st.st_size);
  }
  ~Parts() {
    DbDatabaseMgr::the().closeDatabase(db);
    std::remove(createdPath.c_str());
    std::remove(savedPath.c_str());
    rmdir(dir.c_str());
  }
  // Opens the saved file as a database of its own, on `threads` threads
  // (0: every core).
  DbDatabase* open(unsigned threads = 1) const {
    KvReadDatabase r(saved, nullptr);
    r.setThreads(threads);
    if (!r.read() || r.getRootDomain()->childCount() != n) return nullptr;
    return DbDatabaseMgr::the().databaseOfDocument(saved);
  }

  size_t n;
  std::string dir, createdPath, savedPath;
  ApiDocumentRef created, saved;
  std::vector<RWClassicCString> names;
  std::vector<RWClassicWString> wideNames;
  std::vector<RWClassicWString> descriptions;
  DbDatabase* db = nullptr;
  size_t fileBytes = 0;
};

// One Parts at a time: the rows of one size run one after the other. The
// last one ends at exit, before the database manager it lives in.
std::unique_ptr<Parts> currentParts;
Parts& partsOf(size_t n) {
  if (!currentParts || currentParts->n != n) {
    currentParts.reset();
    currentParts = std::make_unique<Parts>(n);
    static const bool endAtExit = std::atexit([] { currentParts.reset(); }) == 0;
    (void)endAtExit;
  }
  return *currentParts;
}

// Counters of a whole-database row: its time per object, the limit's, and
// the ratio.
void perObject(benchmark::State& state, double ns, double limitNs, size_t n) {
  double iterations = static_cast<double>(state.iterations());
  double perObj = ns / iterations / static_cast<double>(n);
  double limit = limitNs / static_cast<double>(n);
  state.counters["ns/obj"] = perObj;
  state.counters["limit ns/obj"] = limit;
  state.counters["x limit"] = perObj / limit;
}

// Makes a database of n objects per iteration through `make` (timed), with
// what it keeps: the rise of the resident size, the heap in use, and the
// allocations made; closes it again untimed. Answers the bytes of heap per
// object, after setting the counters but the limit's.
template <class Make>
double footprintRow(benchmark::State& state, Make make) {
  const auto n = static_cast<size_t>(state.range(0));
  double ns = 0, bytes = 0, heap = 0, allocs = 0;
  for (auto _ : state) {
    double before = residentSize(), heapBefore = heapBytesInUse();
    size_t allocsBefore = allocations();
    Clock::time_point t0 = Clock::now();
    DbDatabase* db = make();
    double t = nsSince(t0);
    allocs += static_cast<double>(allocations() - allocsBefore);
    if (!db) state.SkipWithError("the database was not made");
    state.SetIterationTime(t * 1e-9);
    ns += t;
    bytes += residentSize() - before;
    heap += heapBytesInUse() - heapBefore;
    DbDatabaseMgr::the().closeDatabase(db);  // not part of the figure
  }
  const double objects = static_cast<double>(state.iterations()) * static_cast<double>(n);
  state.counters["ns/obj"] = ns / objects;
  state.counters["rss B/obj"] = bytes / objects;
  state.counters["heap B/obj"] = heap / objects;
  state.counters["allocs/obj"] = allocs / objects;
  return heap / objects;
}

// The limit of a footprint row, `limitNs` for the whole database.
void setLimit(benchmark::State& state, double limitNs, size_t n) {
  const double limit = limitNs / static_cast<double>(n);
  state.counters["limit ns/obj"] = limit;
  state.counters["x limit"] = state.counters["ns/obj"] / limit;
}

void BM_Create(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  Parts& p = partsOf(n);
  footprintRow(state, [&]() -> DbDatabase* {
    DbDatabase* db = DbDatabaseMgr::the().createDatabase();
    if (!createParts(*db, n, p.names, p.descriptions)) state.SkipWithError("creation failed");
    return db;
  });
  setLimit(state, memcpyNs(p.fileBytes), n);
}

void BM_Save(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  Parts& p = partsOf(n);
  double ns = 0;
  for (auto _ : state) {
    Clock::time_point t0 = Clock::now();
    DbWrite w(*p.db, p.created, *p.db);
    if (!w.execute()) state.SkipWithError("save failed");
    double t = nsSince(t0);
    state.SetIterationTime(t * 1e-9);
    ns += t;
  }
  perObject(state, ns, memcpyNs(p.fileBytes), n);
}

// Opens the saved file on `threads` threads (0: every core), with its limit
// and the memory the opened database keeps over the file's size.
void openRow(benchmark::State& state, unsigned threads) {
  const auto n = static_cast<size_t>(state.range(0));
  Parts& p = partsOf(n);
  const double heap = footprintRow(state, [&] { return p.open(threads); });
  setLimit(state, readFileNs(p.savedPath, p.fileBytes), n);
  const double file = static_cast<double>(p.fileBytes) / static_cast<double>(n);
  state.counters["file B/obj"] = file;
  state.counters["x file"] = heap / file;
  // The share no read can avoid at this footprint: the system making the
  // pages of the memory the database keeps (on one thread), and the read()
  // of the file.
  const double pages = freshPagesNs(static_cast<size_t>(heap * static_cast<double>(n))) / static_cast<double>(n);
  state.counters["pages ns/obj"] = pages;
  state.counters["x pages+read"] = state.counters["ns/obj"] / (pages + state.counters["limit ns/obj"]);
}

void BM_Open(benchmark::State& state) { openRow(state, 1); }

// Open on every core the process may run on: the file read in ranges side
// by side, its checksums and the index's table on several threads. Run it
// with several cores.
void BM_OpenAllCores(benchmark::State& state) {
  openRow(state, 0);
  state.counters["threads"] = static_cast<double>(idxparallel::defaultThreads());
}

void BM_Close(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  Parts& p = partsOf(n);
  DbDatabaseMgr& mgr = DbDatabaseMgr::the();
  double ns = 0;
  for (auto _ : state) {
    DbDatabase* db = p.open();  // not part of the figure
    if (!db) state.SkipWithError("open failed");
    Clock::time_point t0 = Clock::now();
    mgr.closeDatabase(db);
    double t = nsSince(t0);
    state.SetIterationTime(t * 1e-9);
    ns += t;
  }
  perObject(state, ns, memcpyNs(p.fileBytes), n);
}

// Open right after a database of the same size closed, with no free memory
// handed back to the system between them (an application reading a model
// again, or the next one): the node slabs the closed one freed are used
// again.
void BM_OpenAfterClose(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  Parts& p = partsOf(n);
  DbDatabaseMgr& mgr = DbDatabaseMgr::the();
  DbDatabase* db = p.open();
  double ns = 0;
  for (auto _ : state) {
    mgr.closeDatabase(db);  // not part of the figure
    Clock::time_point t0 = Clock::now();
    db = p.open();
    double t = nsSince(t0);
    if (!db) state.SkipWithError("open failed");
    state.SetIterationTime(t * 1e-9);
    ns += t;
  }
  mgr.closeDatabase(db);
  perObject(state, ns, readFileNs(p.savedPath, p.fileBytes), n);
}

// Copies the database into a new one through `copyAll` (which answers
// false when it failed) in one transaction; the time per object.
template <class CopyAll>
void copyRow(benchmark::State& state, CopyAll copyAll) {
  const auto n = static_cast<size_t>(state.range(0));
  Parts& p = partsOf(n);
  DbDatabaseMgr& mgr = DbDatabaseMgr::the();
  KvExTransactionMgr& tm = KvExTransactionMgr::the();
  double ns = 0;
  for (auto _ : state) {
    DbDatabase* target = mgr.createDatabase();
    Clock::time_point t0 = Clock::now();
    tm.begin();
    bool ok = copyAll(*p.db, *target);
    tm.commit();
    double t = nsSince(t0);
    if (!ok || target->childCount() != n) state.SkipWithError("copy failed");
    state.SetIterationTime(t * 1e-9);
    ns += t;
    mgr.closeDatabase(target);  // not part of the figure
  }
  perObject(state, ns, memcpyNs(p.fileBytes), n);
}

void BM_CopyEach(benchmark::State& state) {
  copyRow(state, [](DbDatabase& source, DbDatabase& target) {
    bool ok = true;
    for (DbNode* node : source.children()) {
      auto& origin = static_cast<KvObj&>(*node);
      PartCreator creator(origin, origin.displayName().toUtf8());
      ok = KvDomainApplyCreatorForCopy(target, &creator, false).execute() && ok;
    }
    return ok;
  });
}

void BM_CopyAll(benchmark::State& state) {
  copyRow(state, [](DbDatabase& source, DbDatabase& target) {
    DbCopyToDomain::KeyMap keyMap([](const ApiProtoKey& k) { return static_cast<unsigned>(k.value); }, 64);
    return DbCopyToDomain(source, target, keyMap).execute();
  });
}

void BM_Traverse(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  Parts& p = partsOf(n);
  double ns = 0;
  size_t units = 0;
  for (auto _ : state) {
    Clock::time_point t0 = Clock::now();
    NameReader walk(*p.db);
    walk.execute();
    double t = nsSince(t0);
    if (walk.nodes != n) state.SkipWithError("walk missed nodes");
    units += walk.units;
    state.SetIterationTime(t * 1e-9);
    ns += t;
  }
  benchmark::DoNotOptimize(units);
  perObject(state, ns, memcpyNs(p.fileBytes), n);
}

// Counters of a look-up row: time per look-up, the limit's, the ratio.
void perLookup(benchmark::State& state, double ns, const Parts& p) {
  double per = ns / static_cast<double>(state.iterations());
  double limit = dependentAccessNs(p.fileBytes, 1'000'000);
  state.counters["ns"] = per;
  state.counters["limit ns"] = limit;
  state.counters["x limit"] = per / limit;
}

// Looks up every part's identifier, in random order, all hits; `use` is
// what the caller does with the object found (false: it failed).
template <class Use>
void findKeyRow(benchmark::State& state, Use use) {
  const auto n = static_cast<size_t>(state.range(0));
  Parts& p = partsOf(n);
  std::vector<ApiId> ids;
  ids.reserve(n);
  for (size_t i : shuffled(n)) ids.push_back(p.db->children()[i]->apiId());
  size_t i = 0, found = 0;
  Clock::time_point t0 = Clock::now();
  for (auto _ : state) {
    found += use(dbObj(ids[i]));
    if (++i == n) i = 0;
  }
  double ns = nsSince(t0);
  if (found != static_cast<size_t>(state.iterations())) state.SkipWithError("a key was not found");
  perLookup(state, ns, p);
}

void BM_FindKey(benchmark::State& state) {
  findKeyRow(state, [](const DbObj* o) { return o != nullptr; });
}

void BM_FindKeyThenRead(benchmark::State& state) {
  findKeyRow(state, [](const DbObj* o) { return o && o->objType() != 0; });
}

// Looks up every name of the parts in `index`, in random order, all hits.
void findNameRow(benchmark::State& state, const Parts& p, const DbDisplayNamesToNodeListsMap& index) {
  const size_t n = p.n;
  std::vector<RWClassicWString> queries;  // each in a block of its own, as a caller's text
  queries.reserve(n);
  for (size_t i : shuffled(n)) queries.emplace_back(p.wideNames[i].toWString());
  size_t i = 0, found = 0;
  Clock::time_point t0 = Clock::now();
  for (auto _ : state) {
    found += index.firstNode(queries[i]) != nullptr;
    if (++i == n) i = 0;
  }
  double ns = nsSince(t0);
  if (found != static_cast<size_t>(state.iterations())) state.SkipWithError("a name was not found");
  perLookup(state, ns, p);
}

void BM_FindName(benchmark::State& state) {
  Parts& p = partsOf(static_cast<size_t>(state.range(0)));
  findNameRow(state, p, p.db->displayNameMap());
}

// FindName in the index of the database opened from the saved file (the
// index a read builds, where FindName looks in the one creation built).
void BM_FindNameOpened(benchmark::State& state) {
  Parts& p = partsOf(static_cast<size_t>(state.range(0)));
  DbDatabase* db = p.open();
  if (!db) {
    state.SkipWithError("open failed");
    return;
  }
  findNameRow(state, p, db->displayNameMap());
  DbDatabaseMgr::the().closeDatabase(db);
}

// Registered size by size, so that each size's database is built once.
const bool registered = [] {
  for (int64_t n : {10'000, 100'000, 1'000'000}) {
    auto whole = [n](const char* name, void (*fn)(benchmark::State&)) {
      benchmark::RegisterBenchmark(name, fn)->Arg(n)->UseManualTime()->Unit(benchmark::kMillisecond);
    };
    whole("BM_Create", BM_Create);
    whole("BM_Save", BM_Save);
    whole("BM_Open", BM_Open);
    whole("BM_OpenAllCores", BM_OpenAllCores);
    whole("BM_Close", BM_Close);
    whole("BM_OpenAfterClose", BM_OpenAfterClose);
    whole("BM_CopyEach", BM_CopyEach);
    whole("BM_CopyAll", BM_CopyAll);
    whole("BM_Traverse", BM_Traverse);
    benchmark::RegisterBenchmark("BM_FindKey", BM_FindKey)->Arg(n);
    benchmark::RegisterBenchmark("BM_FindKeyThenRead", BM_FindKeyThenRead)->Arg(n);
    benchmark::RegisterBenchmark("BM_FindName", BM_FindName)->Arg(n);
    benchmark::RegisterBenchmark("BM_FindNameOpened", BM_FindNameOpened)->Arg(n);
  }
  return true;
}();

// Where the heap of an opened database goes, per object: node slots, the
// rest of the node slabs (the texts of names and descriptions beside their
// nodes, rounding, headers, the unused end of the last slab), the texts as
// heap blocks would hold them (for comparison), the root's child array, the
// display-name index, and the rest.
void BM_OpenFootprint(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  Parts& p = partsOf(n);
  double heap = 0, slabs = 0, nodes = 0, texts = 0, children = 0, index = 0;
  for (auto _ : state) {
    const double heapBefore = heapBytesInUse();
    DbDatabase* db = p.open();
    if (!db) {
      state.SkipWithError("open failed");
      return;
    }
    heap += heapBytesInUse() - heapBefore;
    DbNodeArena& arena = db->nodeArena();
    slabs += static_cast<double>(arena.heapBytes());
    for (DbNode* node : db->children()) {
      nodes += static_cast<double>(DbNodeArena::slotBytesOf(node));
      const auto& obj = static_cast<const KvObj&>(*node);
      texts += static_cast<double>(obj.displayName().heapBytes() + obj.description().heapBytes());
    }
    children += static_cast<double>(db->children().capacity() * sizeof(DbNode*));
    index += static_cast<double>(db->displayNameMap().heapBytes());
    state.SetIterationTime(1e-3);
    DbDatabaseMgr::the().closeDatabase(db);
  }
  const double objects = static_cast<double>(state.iterations()) * static_cast<double>(n);
  state.counters["heap B/obj"] = heap / objects;
  state.counters["node B/obj"] = nodes / objects;
  state.counters["text as heap B/obj"] = texts / objects;
  state.counters["slab texts+rest B/obj"] = (slabs - nodes) / objects;
  state.counters["children B/obj"] = children / objects;
  state.counters["index B/obj"] = index / objects;
  state.counters["other B/obj"] = (heap - slabs - children - index) / objects;
}

const bool footprintRegistered = [] {
  for (int64_t n : {10'000, 100'000, 1'000'000})
    benchmark::RegisterBenchmark("BM_OpenFootprint", BM_OpenFootprint)->Arg(n)->Iterations(3)->UseManualTime();
  return true;
}();

}  // namespace
