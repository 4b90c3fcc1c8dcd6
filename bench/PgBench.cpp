// Databases kept in PostgreSQL against the same on a file, in one run: the
// save of a whole database of 10^5 and 10^6 model objects (DbWrite to a
// location that replaces the model there, and to a file), the open of one
// (KvReadDatabase from the location, and from the file), and the save of 100
// changed objects in a model of 10^6 that was opened from the location (the
// store writes those 100 rows; a file is written whole). Per object
// ("ns/obj", for the save of changes per changed object), the same on the
// file ("file ns/obj") and the ratio of the two ("x file").
//
// The server is the one libpq's environment names (PGHOST, ...); with
// KV_PG_ENV naming the file scripts/pg-cluster.sh wrote, that cluster's:
//   bash scripts/pg-cluster.sh run build/release/bench/kvbench --benchmark_filter=Pg
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include <kestrelmodel/Database/KvReadDatabase.h>
#include <kestrelmodel/Model/KvInit.h>
#include <kestrelmodel/Model/KvObj.h>
#include <kestrelmodel/host/ApiBaseTools/ApiErrStream.h>
#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/Database/DbDatabaseMgr.h>
#include <kestrelmodel/host/Database/DbNodeFactory.h>
#include <kestrelmodel/host/DbActions/DbWrite.h>
#include <kestrelmodel/pg/KvPgConnection.h>
#include <kestrelmodel/pg/KvPgStore.h>

namespace {

using Clock = std::chrono::steady_clock;

double nsSince(Clock::time_point t0) { return std::chrono::duration<double, std::nano>(Clock::now() - t0).count(); }

void loadClusterEnvironment() {
  const char* file = std::getenv("KV_PG_ENV");
  if (!file) return;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    size_t eq = line.find('=');
    if (eq != std::string::npos) setenv(line.substr(0, eq).c_str(), line.substr(eq + 1).c_str(), 1);
  }
}

// A database of n model objects on a file in a fresh directory, written
// there, and a location for the same model at the server.
struct Model {
  explicit Model(size_t n) {
    loadClusterEnvironment();
    kvInit();
    kvPgInit();
    apiErr.setSilent(true);
    const char* tmp = std::getenv("TMPDIR");
    dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/kvbenchpgXXXXXX";
    if (!mkdtemp(dir.data())) std::abort();
    path = dir + "/parts.kvdb";
    file.setDocument(ApiFullPathDocument(path.c_str()));
    std::string why;
    name = "kvbench " + std::to_string(n) + " " + std::to_string(getpid());
    if (!kvPgDocument("pg:#" + name, location, why)) std::abort();
    source = mgr.createDatabase(file);
    for (size_t i = 0; i < n; ++i) {
      auto* o = static_cast<KvObj*>(DbNodeFactory::the().create(KvObj::kType));
      source->addChild(o);
      o->setDisplayName(RWClassicWString(L"Part-" + std::to_wstring(i) + std::wstring(i % 9, L'a')));
      o->setDescription(RWClassicWString(L"bolt " + std::to_wstring(i % 1000)));
    }
  }
  ~Model() {
    std::string why;
    if (auto c = kvpg::PgConnection::connect("", why)) {  // the model goes from the server again
      kvpg::PgParams p;
      p.text(name);
      c->exec("DELETE FROM kestrelmodel_models WHERE name = $1", p);
    }
    std::remove(path.c_str());
    rmdir(dir.c_str());
  }
  // Writes the source whole to `doc`: the time in ns, or -1.
  double writeWhole(const ApiDocumentRef& doc) {
    Clock::time_point t0 = Clock::now();
    DbWrite w(*source, doc, *source);
    return w.execute() ? nsSince(t0) : -1;
  }
  static std::string lastReport() { return apiErr.reports().empty() ? "" : apiErr.reports().back().detail; }

  std::string dir, path, name;
  ApiDocumentRef file, location;
  DbDatabaseMgr mgr;  // holds the source database
  DbDatabase* source;
};

void ratioCounters(benchmark::State& state, double ns, double fileNs, double per) {
  state.counters["ns/obj"] = benchmark::Counter(ns / per, benchmark::Counter::kAvgIterations);
  state.counters["file ns/obj"] = benchmark::Counter(fileNs / per, benchmark::Counter::kAvgIterations);
  state.counters["x file"] = fileNs > 0 ? ns / fileNs : 0;
}

void BM_PgSaveWhole(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  Model m(n);
  double ns = 0, fileNs = 0;
  for (auto _ : state) {
    double t = m.writeWhole(m.location), f = m.writeWhole(m.file);
    if (t < 0 || f < 0) {
      state.SkipWithError(("save failed: " + Model::lastReport()).c_str());
      break;
    }
    state.SetIterationTime(t * 1e-9);
    ns += t;
    fileNs += f;
  }
  ratioCounters(state, ns, fileNs, static_cast<double>(n));
}

void BM_PgOpen(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  Model m(n);
  if (m.writeWhole(m.location) < 0 || m.writeWhole(m.file) < 0) {
    state.SkipWithError(("save failed: " + Model::lastReport()).c_str());
    return;
  }
  DbDatabaseMgr& mgr = DbDatabaseMgr::the();
  // The source lives in a manager of its own, so the documents' databases
  // in the process's manager start empty.
  auto open = [&](const ApiDocumentRef& doc) {
    Clock::time_point t0 = Clock::now();
    bool ok;
    {
      KvReadDatabase r(doc, nullptr);
      ok = r.read() && r.getRootDomain()->childCount() == n;
    }
    double t = nsSince(t0);
    mgr.closeDatabase(mgr.databaseOfDocument(doc));  // not part of the figure
    return ok ? t : -1;
  };
  double ns = 0, fileNs = 0;
  for (auto _ : state) {
    double t = open(m.location), f = open(m.file);
    if (t < 0 || f < 0) {
      state.SkipWithError(("open failed: " + Model::lastReport()).c_str());
      break;
    }
    state.SetIterationTime(t * 1e-9);
    ns += t;
    fileNs += f;
  }
  ratioCounters(state, ns, fileNs, static_cast<double>(n));
}

// 100 objects spread over the model are renamed before each save.
void BM_PgSaveChanged(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  constexpr size_t kChanged = 100;
  Model m(n);
  if (m.writeWhole(m.location) < 0) {
    state.SkipWithError(("save failed: " + Model::lastReport()).c_str());
    return;
  }
  DbDatabaseMgr& mgr = DbDatabaseMgr::the();
  KvReadDatabase reader(m.location, nullptr);
  if (!reader.read()) {
    state.SkipWithError(("open failed: " + Model::lastReport()).c_str());
    return;
  }
  DbDatabase* db = mgr.databaseOfDocument(m.location);
  double ns = 0, fileNs = 0;
  size_t round = 0;
  for (auto _ : state) {
    ++round;
    const auto& children = db->children();
    for (size_t k = 0; k < kChanged; ++k)
      static_cast<KvObj*>(children[(k * (n / kChanged) + round) % n])
          ->setDisplayName(RWClassicWString(L"Changed-" + std::to_wstring(round) + L"-" + std::to_wstring(k)));
    Clock::time_point t0 = Clock::now();
    bool ok;
    {
      DbWrite w(*db, db->documentRef(), *db);
      ok = w.execute();
    }
    double t = nsSince(t0);
    Clock::time_point f0 = Clock::now();
    {
      DbWrite w(*db, m.file, *db);
      ok = w.execute() && ok;
    }
    double f = nsSince(f0);
    if (!ok) {
      state.SkipWithError(("save failed: " + Model::lastReport()).c_str());
      break;
    }
    state.SetIterationTime(t * 1e-9);
    ns += t;
    fileNs += f;
  }
  mgr.closeDatabase(db);
  ratioCounters(state, ns, fileNs, static_cast<double>(kChanged));
}

BENCHMARK(BM_PgSaveWhole)->Arg(100'000)->Arg(1'000'000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PgOpen)->Arg(100'000)->Arg(1'000'000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PgSaveChanged)->Arg(1'000'000)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
