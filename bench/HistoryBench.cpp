// The undo history under a large step: N model objects made in one database
// through the library's creation road (KvObjAllocator with a KvObjCreator,
// then KvObjSetDescription on each), all in one transaction, then 1,000
// undoable renames, each a step of its own, then those renames undone and
// redone one by one. Reported:
//   create_ns/obj   the creation loop, per object
//   commit_ns/obj   the commit of the transaction, per object
//   B/obj           resident memory the database grew by, its undo included,
//                   per object (after malloc_trim)
//   undo_B/obj      what the history says the creation step keeps, per object
//   rename_*_ns     the first 1,000 renames after the commit: median, 99th
//                   percentile, max (rename_max_at: which one)
//   undo_*_ns, redo_*_ns   one rename step undone (redone): the same
//   step_B          heap per rename step by the allocator's count (mallinfo2)
//   step_kept_B     what the history says a rename step keeps
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <kestrelmodel/Create/KvObjAllocator.h>
#include <kestrelmodel/Create/KvObjCreator.h>
#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/Database/DbDatabaseMgr.h>
#include <kestrelmodel/host/KvExecute/KvExTransactionMgr.h>
#include <kestrelmodel/Model/KvInit.h>
#include <kestrelmodel/Model/KvObj.h>
#include <kestrelmodel/Modify/KvObjSetDescription.h>
#include <kestrelmodel/Modify/KvObjSetDisplayName.h>
#include "KvBenchSupport.h"

namespace {

using Clock = std::chrono::steady_clock;

double nsSince(Clock::time_point t0) { return std::chrono::duration<double, std::nano>(Clock::now() - t0).count(); }

double heapInUse() { return static_cast<double>(mallinfo2().uordblks); }

// A creator as an application writes one: the library's name and id, the
// stock aspect actions for new objects, no undo of its own (undoing the
// creation deletes the object).
class BenchCreator : public KvObjCreator {
 public:
  explicit BenchCreator(const RWClassicCString& name) : KvObjCreator(name) {}
  KvExAspectActionList& aspectActionTypeList() const override { return DbObjCreator::aspectActionTypeList(); }
  RTAutoPtr<KvExAction> createUndoAction() override { return RTAutoPtr<KvExAction>(); }
};

std::string partName(size_t i, const char* tag) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "Part-%06zu-%s", i, tag);
  return buf;
}

struct Spread {
  double median = 0, p99 = 0, max = 0, maxAt = 0;  // maxAt: which one was slowest
};
Spread spreadOf(std::vector<double> v) {
  Spread s;
  if (v.empty()) return s;
  s.maxAt = static_cast<double>(std::max_element(v.begin(), v.end()) - v.begin());
  std::sort(v.begin(), v.end());
  s.median = v[v.size() / 2];
  s.p99 = v[v.size() * 99 / 100];
  s.max = v.back();
  return s;
}

void BM_UndoableCreation(benchmark::State& state) {
  kvInit();
  const auto n = static_cast<size_t>(state.range(0));
  constexpr size_t kRenames = 1000;
  std::vector<RWClassicCString> names;
  std::vector<RWClassicWString> descriptions, renames;
  names.reserve(n);
  descriptions.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    names.emplace_back(partName(i, "abc"));
    descriptions.emplace_back(L"steel, " + std::to_wstring(i % 97) + L" mm");
  }
  for (size_t i = 0; i < kRenames; ++i) renames.emplace_back(RWClassicWString(L"Renamed-" + std::to_wstring(i)));
  auto& tm = KvExTransactionMgr::the();

  for (auto _ : state) {
    tm.clear();
    auto mgr = std::make_unique<DbDatabaseMgr>();
    DbDatabase* db = mgr->createDatabase();
    std::vector<KvObj*> objs;
    objs.reserve(n);
    const double before = static_cast<double>(residentBytes());

    Clock::time_point t0 = Clock::now();
    tm.begin("create the parts");
    for (size_t i = 0; i < n; ++i) {
      KvObjAllocator alloc(*db);
      BenchCreator creator(names[i]);
      auto* obj = static_cast<KvObj*>(alloc.create(creator));
      if (!obj || !KvObjSetDescription(*obj, descriptions[i]).execute()) {
        state.SkipWithError("creation failed");
        return;
      }
      objs.push_back(obj);
    }
    const double createNs = nsSince(t0);
    t0 = Clock::now();
    tm.commit();
    const double commitNs = nsSince(t0);
    const double creationKept = static_cast<double>(tm.keptBytes(*db));

    // The first renames after the big step, each a step of its own, on
    // objects spread over the database.
    std::vector<double> renameNs, undoNs, redoNs;
    const double heapBefore = heapInUse();
    const size_t keptBefore = tm.keptBytes(*db);
    for (size_t i = 0; i < kRenames; ++i) {
      KvObj& o = *objs[(i * 7919) % n];
      t0 = Clock::now();
      bool ok = KvObjSetDisplayName(o, renames[i]).execute();
      renameNs.push_back(nsSince(t0));
      if (!ok) state.SkipWithError("rename failed");
    }
    const double stepHeap = (heapInUse() - heapBefore) / kRenames;
    const double stepKept = static_cast<double>(tm.keptBytes(*db) - keptBefore) / kRenames;
    // Measured after the renames, so that handing memory back to the system
    // does not slow the first of them down (their steps add 0.1 B/obj).
    const double grown = static_cast<double>(residentBytes()) - before;
    for (size_t i = 0; i < kRenames; ++i) {
      t0 = Clock::now();
      bool ok = tm.undo(*db);
      undoNs.push_back(nsSince(t0));
      if (!ok) state.SkipWithError("undo failed");
    }
    for (size_t i = 0; i < kRenames; ++i) {
      t0 = Clock::now();
      bool ok = tm.redo(*db);
      redoNs.push_back(nsSince(t0));
      if (!ok) state.SkipWithError("redo failed");
    }
    state.SetIterationTime((createNs + commitNs) * 1e-9);

    const double per = static_cast<double>(n);
    state.counters["create_ns/obj"] = createNs / per;
    state.counters["commit_ns/obj"] = commitNs / per;
    state.counters["B/obj"] = grown / per;
    state.counters["undo_B/obj"] = creationKept / per;
    Spread r = spreadOf(renameNs), u = spreadOf(undoNs), d = spreadOf(redoNs);
    state.counters["rename_med_ns"] = r.median;
    state.counters["rename_p99_ns"] = r.p99;
    state.counters["rename_max_ns"] = r.max;
    state.counters["rename_max_at"] = r.maxAt;
    state.counters["undo_med_ns"] = u.median;
    state.counters["undo_p99_ns"] = u.p99;
    state.counters["undo_max_ns"] = u.max;
    state.counters["undo_max_at"] = u.maxAt;
    state.counters["redo_med_ns"] = d.median;
    state.counters["redo_p99_ns"] = d.p99;
    state.counters["redo_max_ns"] = d.max;
    state.counters["step_B"] = stepHeap;
    state.counters["step_kept_B"] = stepKept;

    tm.clear();
    mgr.reset();
  }
}

BENCHMARK(BM_UndoableCreation)->Arg(100000)->Arg(1000000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
