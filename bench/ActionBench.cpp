// Renaming through the action framework at scale: N model objects in one
// database, each renamed through KvObjSetDisplayName as an undo step of its
// own with one observer registered, then every step undone, then every step
// redone. Reported per step: the time of each phase (timed by hand over the
// whole batch) and the resident memory each kept undo step costs (RSS after
// malloc_trim, before and after the renames, divided by N).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/Database/DbDatabaseMgr.h>
#include <kestrelmodel/host/Database/DbNodeFactory.h>
#include <kestrelmodel/host/KvExecute/KvExObserverMgr.h>
#include <kestrelmodel/host/KvExecute/KvExTransactionMgr.h>
#include <kestrelmodel/Model/KvInit.h>
#include <kestrelmodel/Model/KvObj.h>
#include <kestrelmodel/Modify/KvObjSetDisplayName.h>

#include "KvBenchSupport.h"

namespace {

// Takes every notification; counts them so the work cannot be left out.
class CountingObserver : public ApiBaseObserverAct {
 public:
  size_t told = 0;
  bool objSetDisplayName(const ApiId&, ApiObjObserverData*) override {
    ++told;
    return true;
  }
};

void BM_RenameUndoRedo(benchmark::State& state) {
  kvInit();
  const size_t n = static_cast<size_t>(state.range(0));
  auto& tm = KvExTransactionMgr::the();
  CountingObserver observer;
  KvExObserverMgr::the().addObserverForAll(&observer);
  double renameSec = 0, undoSec = 0, redoSec = 0, bytesPerStep = 0;

  for (auto _ : state) {
    DbDatabaseMgr mgr;
    DbDatabase* db = mgr.createDatabase();
    std::vector<KvObj*> objs;
    std::vector<RWClassicWString> newNames;
    objs.reserve(n);
    newNames.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      auto* o = static_cast<KvObj*>(DbNodeFactory::the().create(KvObj::kType));
      db->addChild(o);
      o->setDisplayName(RWClassicWString(L"object " + std::to_wstring(i)));
      objs.push_back(o);
      newNames.emplace_back(L"renamed object " + std::to_wstring(i));
    }
    tm.clear();
    const size_t before = residentBytes();

    auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < n; ++i)
      if (!KvObjSetDisplayName(*objs[i], newNames[i]).execute()) state.SkipWithError("rename failed");
    renameSec = secondsOf(start);
    bytesPerStep = (static_cast<double>(residentBytes()) - static_cast<double>(before)) / static_cast<double>(n);
    if (tm.undoCount() != n) state.SkipWithError("not one undo step per rename");

    start = std::chrono::steady_clock::now();
    while (tm.undo()) {
    }
    undoSec = secondsOf(start);
    if (tm.redoCount() != n || objs[n - 1]->displayName() != RWClassicWString(L"object " + std::to_wstring(n - 1)))
      state.SkipWithError("undo did not give the old names back");

    start = std::chrono::steady_clock::now();
    while (tm.redo()) {
    }
    redoSec = secondsOf(start);
    if (tm.undoCount() != n || objs[0]->displayName() != newNames[0]) state.SkipWithError("redo failed");

    state.SetIterationTime(renameSec + undoSec + redoSec);
    tm.clear();
  }
  benchmark::DoNotOptimize(observer.told);
  KvExObserverMgr::the().removeObserver(&observer);

  const double perStep = 1e9 / static_cast<double>(n);
  state.counters["rename_ns"] = renameSec * perStep;
  state.counters["undo_ns"] = undoSec * perStep;
  state.counters["redo_ns"] = redoSec * perStep;
  state.counters["bytes_per_undo_step"] = bytesPerStep;
}

BENCHMARK(BM_RenameUndoRedo)->Arg(100000)->Arg(1000000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
