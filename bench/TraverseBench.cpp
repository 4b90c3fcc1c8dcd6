// KvApiTypeFilterTraverse over a tree of 10^6 nodes: several levels, mixed
// object types. Reports nanoseconds per node walked.
#include <benchmark/benchmark.h>

#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/Database/DbDatabaseMgr.h>
#include <kestrelmodel/host/Database/DbNodeFactory.h>
#include <kestrelmodel/Model/KvInit.h>
#include <kestrelmodel/Traverse/KvApiTypeFilterTraverse.h>

namespace {

// Fills `d` with `fanout` children per level, `levels` deep, the last level
// objects of rotating types (1, 26, 30, 92).
size_t build(DbDomain& d, int levels, int fanout) {
  size_t made = 0;
  for (int i = 0; i < fanout; ++i) {
    if (levels > 1) {
      auto* sub = static_cast<DbDomain*>(DbNodeFactory::the().create(DbNode::kDomainType));
      d.addChild(sub);
      made += 1 + build(*sub, levels - 1, fanout);
    } else {
      static const int types[] = {1, 26, 30, 92};
      auto* o = static_cast<DbObj*>(DbNodeFactory::the().create(i % 3 ? 4 : DbNode::kObjType));
      o->setObjType(types[i % 4]);
      d.addChild(o);
      ++made;
    }
  }
  return made;
}

void BM_ApiTypeFilterTraverse(benchmark::State& state) {
  kvInit();
  DbDatabaseMgr mgr;
  DbDatabase* db = mgr.createDatabase();
  // 10 x 10 x 10 domains x 1000 leaves: 10^6 objects and 1110 domains.
  size_t nodes = 0;
  for (int i = 0; i < 10; ++i) {
    auto* top = static_cast<DbDomain*>(DbNodeFactory::the().create(DbNode::kDomainType));
    db->addChild(top);
    nodes += 1;
    for (int j = 0; j < 10; ++j) {
      auto* mid = static_cast<DbDomain*>(DbNodeFactory::the().create(DbNode::kDomainType));
      top->addChild(mid);
      nodes += 1 + build(*mid, 2, static_cast<int>(state.range(0)));
    }
  }
  DbApiTypeFilter filter;
  filter.setTypeOn(static_cast<int>(state.range(1)));
  RWClassicTValOrderedVector<ApiId> ids;
  ids.reserve(nodes);
  for (auto _ : state) {
    KvApiTypeFilterTraverse walk(*db, filter, ids, true);
    benchmark::DoNotOptimize(walk.execute());
  }
  state.counters["nodes"] = static_cast<double>(nodes);
  // Per node walked: the iteration time divided by the nodes of one walk.
  state.counters["ns_per_node"] = benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(nodes),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ApiTypeFilterTraverse)->Args({100, 26})->Args({100, 12345})->Args({10, 26})->Unit(benchmark::kMillisecond);

}  // namespace
