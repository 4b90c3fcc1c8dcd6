// A chain of domains N deep: building it, collecting the identifiers of its
// nodes with KvApiTypeFilterTraverse, and destroying it. Reports nanoseconds
// per level for each step and the resident bytes per level the identifiers
// take.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/Database/DbDatabaseMgr.h>
#include <kestrelmodel/host/Database/DbNodeFactory.h>
#include <kestrelmodel/Model/KvInit.h>
#include <kestrelmodel/Traverse/KvApiTypeFilterTraverse.h>

#include "KvBenchSupport.h"

namespace {

// Grows one chain of domains by adding each new one under the last, walks it for identifiers, then
// tears it down by releasing the manager. Each phase is timed by hand and added to sums that run
// across iterations, while the framework is given just the current iteration's share. The resident
// size is read outside the timed spans, because reading it trims the heap first.
void BM_DeepChain(benchmark::State& state) {
  kvInit();
  const auto depth = static_cast<uint32_t>(state.range(0));
  double buildSec = 0, idsSec = 0, destroySec = 0, idBytes = 0;
  for (auto _ : state) {
    const double spentBefore = buildSec + idsSec + destroySec;
    auto mgr = std::make_unique<DbDatabaseMgr>();
    DbDatabase* db = mgr->createDatabase();
    auto start = std::chrono::steady_clock::now();
    DbDomain* d = db;
    for (uint32_t i = 0; i < depth; ++i) {
      auto* next = static_cast<DbDomain*>(DbNodeFactory::the().create(DbNode::kDomainType));
      d->addChild(next);
      d = next;
    }
    buildSec += secondsOf(start);

    const size_t before = residentBytes();
    {
      DbApiTypeFilter every(true);
      RWClassicTValOrderedVector<ApiId> ids;
      start = std::chrono::steady_clock::now();
      KvApiTypeFilterTraverse walk(*db, every, ids, true);
      benchmark::DoNotOptimize(walk.execute());
      idsSec += secondsOf(start);
      // Read while ids and walk are still alive, so the memory they hold is counted. The block
      // then ends before the destruction is timed, which keeps their release out of that figure.
      const size_t after = residentBytes();
      // Both sizes are unsigned, so a drop in resident memory counts as zero instead of wrapping
      // to a huge value.
      idBytes += static_cast<double>(after > before ? after - before : 0);
    }

    start = std::chrono::steady_clock::now();
    mgr.reset();
    destroySec += secondsOf(start);
    state.SetIterationTime(buildSec + idsSec + destroySec - spentBefore);
  }
  // One iteration at depth 10,000 with 0.002 s of building gives 200 ns per level.
  const double runs = static_cast<double>(state.iterations()) * depth;
  state.counters["build ns/level"] = buildSec * 1e9 / runs;
  state.counters["ids ns/level"] = idsSec * 1e9 / runs;
  state.counters["destroy ns/level"] = destroySec * 1e9 / runs;
  state.counters["ids B/level"] = idBytes / runs;
}

}  // namespace

BENCHMARK(BM_DeepChain)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
