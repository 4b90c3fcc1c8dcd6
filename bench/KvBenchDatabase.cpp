// Model objects in one database, for 10^4, 10^5 and 10^6 objects: creating
// and naming them, finding them by display name, renaming them. Each figure
// is also given per object ("ns/obj"), and the creation reports the resident
// memory each object costs ("B/obj"). Every benchmark works in a database
// manager of its own, so that databases do not pile up between runs.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "KvBenchSupport.h"

#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/Database/DbDatabaseMgr.h>
#include <kestrelmodel/host/Database/DbNodeFactory.h>
#include <kestrelmodel/Model/KvInit.h>
#include <kestrelmodel/Model/KvObj.h>

namespace {

using namespace kvbench;

// "Part-000123-abc": 15 characters, distinct for distinct i.
std::wstring partName(size_t i, const wchar_t* tag) {
  wchar_t buf[32];
  std::swprintf(buf, 32, L"Part-%06zu-%ls", i, tag);
  return buf;
}

std::vector<std::wstring> partNames(size_t n, const wchar_t* tag) {
  std::vector<std::wstring> v;
  v.reserve(n);
  for (size_t i = 0; i < n; ++i) v.push_back(partName(i, tag));
  return v;
}

KvObj* addModelObject(DbDomain& domain, const RWClassicWString& name) {
  auto* obj = static_cast<KvObj*>(DbNodeFactory::the().create(KvObj::kType));
  domain.addChild(obj);
  obj->setDisplayName(name);
  return obj;
}

// A database of n model objects named partName(i, "abc").
struct NamedDatabase {
  explicit NamedDatabase(size_t n) : db(mgr.createDatabase()) {
    objects.reserve(n);
    for (size_t i = 0; i < n; ++i) objects.push_back(addModelObject(*db, RWClassicWString(partName(i, L"abc"))));
  }
  DbDatabaseMgr mgr;
  DbDatabase* db;
  std::vector<KvObj*> objects;  // owned by db
};

// Names to look up, each in a block of its own (as a caller's text would
// be), laid out in the order they are asked for.
std::vector<RWClassicWString> queries(size_t n, const wchar_t* tag) {
  std::vector<RWClassicWString> q;
  q.reserve(n);
  for (size_t i : shuffled(n)) q.emplace_back(partName(i, tag));
  return q;
}

void BM_CreateAndName(benchmark::State& state) {
  kvInit();
  const auto n = static_cast<size_t>(state.range(0));
  const std::vector<std::wstring> names = partNames(n, L"abc");
  double ns = 0, bytes = 0;
  for (auto _ : state) {
    auto mgr = std::make_unique<DbDatabaseMgr>();
    double before = residentSize();
    Clock::time_point t0 = Clock::now();
    DbDatabase* db = mgr->createDatabase();
    for (size_t i = 0; i < n; ++i) addModelObject(*db, RWClassicWString(names[i]));
    double t = nsSince(t0);
    state.SetIterationTime(t * 1e-9);
    bytes += residentSize() - before;
    ns += t;
    benchmark::DoNotOptimize(db);
    mgr.reset();  // closing the database is not part of the figure
  }
  state.counters["ns/obj"] = benchmark::Counter(ns / static_cast<double>(n), benchmark::Counter::kAvgIterations);
  state.counters["B/obj"] = benchmark::Counter(bytes / static_cast<double>(n), benchmark::Counter::kAvgIterations);
}

// Lookups of names that are there (hit) or are not (miss), spread over all
// n names (at large n most of them miss the data caches) or over 1024 names
// asked in turn, whose slots and texts stay in the data caches.
void lookup(benchmark::State& state, const wchar_t* tag, size_t spread) {
  kvInit();
  const auto n = static_cast<size_t>(state.range(0));
  NamedDatabase named(n);
  std::vector<RWClassicWString> q = queries(n, tag);
  if (spread < q.size()) q.resize(spread);
  const DbDisplayNamesToNodeListsMap& index = named.db->displayNameMap();
  size_t i = 0, found = 0;
  Clock::time_point t0 = Clock::now();
  for (auto _ : state) {
    found += index.count(q[i]);
    if (++i == q.size()) i = 0;
  }
  double ns = nsSince(t0);
  benchmark::DoNotOptimize(found);
  state.counters["ns/obj"] = benchmark::Counter(ns, benchmark::Counter::kAvgIterations);
}

constexpr size_t kAll = SIZE_MAX;
constexpr size_t kCached = 1024;
void BM_LookupHit(benchmark::State& state) { lookup(state, L"abc", kAll); }
void BM_LookupMiss(benchmark::State& state) { lookup(state, L"zzz", kAll); }
void BM_LookupHitCached(benchmark::State& state) { lookup(state, L"abc", kCached); }
void BM_LookupMissCached(benchmark::State& state) { lookup(state, L"zzz", kCached); }

// Renames through KvObj::setDisplayName, each object between its name and
// a second one, so that the index keeps its size.
void BM_Rename(benchmark::State& state) {
  kvInit();
  const auto n = static_cast<size_t>(state.range(0));
  NamedDatabase named(n);
  const std::vector<size_t> order = shuffled(n);
  std::vector<RWClassicWString> first, second;
  first.reserve(n);
  second.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    first.emplace_back(partName(i, L"abc"));
    second.emplace_back(partName(i, L"xyz"));
  }
  size_t i = 0;
  bool toSecond = true;
  Clock::time_point t0 = Clock::now();
  for (auto _ : state) {
    size_t k = order[i];
    named.objects[k]->setDisplayName(toSecond ? second[k] : first[k]);
    if (++i == n) {
      i = 0;
      toSecond = !toSecond;
    }
  }
  double ns = nsSince(t0);
  state.counters["ns/obj"] = benchmark::Counter(ns, benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_CreateAndName)
    ->RangeMultiplier(10)
    ->Range(10'000, 1'000'000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LookupHit)->RangeMultiplier(10)->Range(10'000, 1'000'000);
BENCHMARK(BM_LookupMiss)->RangeMultiplier(10)->Range(10'000, 1'000'000);
BENCHMARK(BM_LookupHitCached)->RangeMultiplier(10)->Range(10'000, 1'000'000);
BENCHMARK(BM_LookupMissCached)->RangeMultiplier(10)->Range(10'000, 1'000'000);
BENCHMARK(BM_Rename)->RangeMultiplier(10)->Range(10'000, 1'000'000);

}  // namespace
