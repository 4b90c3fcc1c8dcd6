// The display-name index alone: n names put in at once, as a creation's
// commit does (first namings in bulk, the table grown at the end) and as a
// read does (room made first, then the names in bulk), with the index's own
// bytes per name ("index B/obj", its table and lists); the read's also on
// every core.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include <kestrelmodel/host/Database/DbDisplayNamesToNodeListsMap.h>
#include <kestrelmodel/host/Idx/IdxParallel.h>
#include <kestrelmodel/host/RW/RWClassicCString.h>

#include "KvBenchSupport.h"

namespace {
using namespace kvbench;

struct Named {
  std::vector<RWClassicWString> names;
  std::unique_ptr<uint64_t[]> nodes;  // their addresses stand for the nodes; never read
  explicit Named(size_t n) : nodes(new uint64_t[n]) {
    names.reserve(n);
    char text[32];
    for (size_t i = 0; i < n; ++i) {
      std::snprintf(text, sizeof text, "Part %06zu", i);
      names.emplace_back(RWClassicCString(text), RWClassicWString::ascii);
    }
  }
  DbNode* node(size_t i) const { return reinterpret_cast<DbNode*>(&nodes[i]); }
};

void bulkRow(benchmark::State& state, bool reserved, unsigned threads = 1) {
  const auto n = static_cast<size_t>(state.range(0));
  static std::unique_ptr<Named> named;
  if (!named || named->names.size() != n) named = std::make_unique<Named>(n);
  const RWClassicWString empty;
  double ns = 0, bytes = 0;
  for (auto _ : state) {
    auto index = std::make_unique<DbDisplayNamesToNodeListsMap>();
    Clock::time_point t0 = Clock::now();
    if (reserved) index->reserve(n, threads, true);
    index->beginBulk(reserved ? n : 0);
    for (size_t i = 0; i < n; ++i) index->renameNode(empty, named->node(i), named->names[i]);
    index->endBulk();
    const double t = nsSince(t0);
    state.SetIterationTime(t * 1e-9);
    ns += t;
    bytes += static_cast<double>(index->heapBytes());
    index.reset();  // not part of the figure
  }
  const double objects = static_cast<double>(state.iterations()) * static_cast<double>(n);
  state.counters["ns/obj"] = ns / objects;
  state.counters["index B/obj"] = bytes / objects;
}

void BM_NameIndexBulkGrown(benchmark::State& state) { bulkRow(state, false); }
void BM_NameIndexBulkReserved(benchmark::State& state) { bulkRow(state, true); }
// As a read on every core the process may run on (run it with several).
void BM_NameIndexBulkReservedAllCores(benchmark::State& state) { bulkRow(state, true, idxparallel::defaultThreads()); }

const bool registered = [] {
  for (int64_t n : {10'000, 100'000, 1'000'000}) {
    benchmark::RegisterBenchmark("BM_NameIndexBulkGrown", BM_NameIndexBulkGrown)
        ->Arg(n)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_NameIndexBulkReserved", BM_NameIndexBulkReserved)
        ->Arg(n)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_NameIndexBulkReservedAllCores", BM_NameIndexBulkReservedAllCores)
        ->Arg(n)->UseManualTime()->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
