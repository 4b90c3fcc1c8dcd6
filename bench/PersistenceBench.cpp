// Saving and loading databases of model objects, for 10^5 and 10^6 objects
// (names of 12 to 20 characters, a short description): writing the database
// to its file (DbWrite, atomic replace included), reading the file back as a
// database (KvReadDatabase), and copying it into another database's domain
// (KvReadAndAdd). Per object: the time ("ns/obj"), the file's bytes
// ("file B/obj", and beyond the names' and descriptions' characters,
// "over text B/obj"), and the peak resident memory the operation adds
// ("peak B/obj", from the process's high-water mark, reset before each run).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/Database/DbDatabaseMgr.h>
#include <kestrelmodel/host/Database/DbNodeFactory.h>
#include <kestrelmodel/Database/KvReadAndAdd.h>
#include <kestrelmodel/Database/KvReadDatabase.h>
#include <kestrelmodel/host/DbActions/DbWrite.h>
#include <kestrelmodel/Model/KvInit.h>
#include <kestrelmodel/Model/KvObj.h>
#include <kestrelmodel/host/Platform/PlatformFile.h>

namespace {

using Clock = std::chrono::steady_clock;

double nsSince(Clock::time_point t0) { return std::chrono::duration<double, std::nano>(Clock::now() - t0).count(); }

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM").
double statusBytes(const char* field) {
  std::string status;
  if (!platformReadWholeFile("/proc/self/status", status)) return 0;
  std::string key = std::string("\n") + field + ":";
  size_t at = status.find(key);
  return at == std::string::npos ? 0 : std::atof(status.c_str() + at + key.size()) * 1024;
}

// Starts a peak measurement: freed memory goes back to the system and the
// high-water mark is set to the current resident size. Answers that size.
double startPeak() {
  malloc_trim(0);
  if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
  return statusBytes("VmRSS");
}
double peakSince(double start) { return statusBytes("VmHWM") - start; }

// "Part-000123-" and 0 to 8 letters: 12 to 20 characters.
std::wstring partName(size_t i) {
  wchar_t buf[32];
  std::swprintf(buf, 32, L"Part-%06zu-", i);
  std::wstring s = buf;
  s.append(i % 9, L'a' + static_cast<wchar_t>(i % 26));
  return s;
}
std::wstring partDescription(size_t i) { return L"bolt " + std::to_wstring(i % 1000); }

// A temporary directory with a database file of n model objects written
// into it, and the characters of all names and descriptions.
struct SavedDatabase {
  explicit SavedDatabase(size_t n) {
    kvInit();
    Platform& platform = Platform::current();
    std::string tmp;
    if (!platform.tempFolder(tmp) || !platform.makeUniqueDirectory(tmp, "kvbench", dir)) std::abort();
    path = dir + "/parts.kvdb";
    doc.setDocument(ApiFullPathDocument(path.c_str()));
    source = mgr.createDatabase(doc);
    for (size_t i = 0; i < n; ++i) {
      auto* o = static_cast<KvObj*>(DbNodeFactory::the().create(KvObj::kType));
      source->addChild(o);
      std::wstring name = partName(i), description = partDescription(i);
      o->setDisplayName(RWClassicWString(name));
      o->setDescription(RWClassicWString(description));
      textUnits += name.size() + description.size();
    }
    DbWrite w(*source, doc, *source);
    if (!w.execute()) std::abort();
    PlatformFileInfo info;
    if (!platform.fileInfo(path, info)) std::abort();
    fileBytes = static_cast<double>(info.size);
  }
  ~SavedDatabase() { (void)Platform::current().removeDirectoryTree(dir); }
  void fileCounters(benchmark::State& state, size_t n) const {
    state.counters["file B/obj"] = fileBytes / static_cast<double>(n);
    state.counters["over text B/obj"] = (fileBytes - static_cast<double>(textUnits)) / static_cast<double>(n);
  }

  std::string dir, path;
  ApiDocumentRef doc;
  DbDatabaseMgr mgr;     // holds the source database
  DbDatabase* source;
  size_t textUnits = 0;  // one byte each in the file: all are below 128
  double fileBytes = 0;
};

void BM_Write(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  SavedDatabase saved(n);
  double ns = 0, peak = 0;
  for (auto _ : state) {
    double start = startPeak();
    Clock::time_point t0 = Clock::now();
    DbWrite w(*saved.source, saved.doc, *saved.source);
    if (!w.execute()) state.SkipWithError("write failed");
    double t = nsSince(t0);
    peak += peakSince(start);
    state.SetIterationTime(t * 1e-9);
    ns += t;
  }
  state.counters["ns/obj"] = benchmark::Counter(ns / static_cast<double>(n), benchmark::Counter::kAvgIterations);
  state.counters["peak B/obj"] = benchmark::Counter(peak / static_cast<double>(n), benchmark::Counter::kAvgIterations);
  saved.fileCounters(state, n);
}

// Reads the file as a database of its own (in the process's database
// manager, where the document readers open documents). The source database
// lives in another manager, so the document's database starts empty.
void BM_Read(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  SavedDatabase saved(n);
  DbDatabaseMgr& mgr = DbDatabaseMgr::the();
  double ns = 0, peak = 0;
  for (auto _ : state) {
    double start = startPeak();
    Clock::time_point t0 = Clock::now();
    {
      KvReadDatabase r(saved.doc, nullptr);
      if (!r.read() || r.getRootDomain()->childCount() != n) state.SkipWithError("read failed");
    }
    double t = nsSince(t0);
    peak += peakSince(start);
    state.SetIterationTime(t * 1e-9);
    ns += t;
    mgr.closeDatabase(mgr.databaseOfDocument(saved.doc));  // not part of the figure
  }
  state.counters["ns/obj"] = benchmark::Counter(ns / static_cast<double>(n), benchmark::Counter::kAvgIterations);
  state.counters["peak B/obj"] = benchmark::Counter(peak / static_cast<double>(n), benchmark::Counter::kAvgIterations);
  saved.fileCounters(state, n);
}

// Copies the file's contents into the domain of a model object of another
// database, which already holds that one object.
void BM_ReadAndAdd(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  SavedDatabase saved(n);
  double ns = 0, peak = 0;
  for (auto _ : state) {
    auto mgr = std::make_unique<DbDatabaseMgr>();
    DbDatabase* target = mgr->createDatabase();
    auto* root = static_cast<KvObj*>(DbNodeFactory::the().create(KvObj::kType));
    target->addChild(root);
    root->setDisplayName(L"assembly");
    double start = startPeak();
    Clock::time_point t0 = Clock::now();
    {
      KvReadAndAdd r(saved.doc, *root);
      if (!r.read() || target->childCount() != n + 1) state.SkipWithError("read and add failed");
    }
    double t = nsSince(t0);
    peak += peakSince(start);
    state.SetIterationTime(t * 1e-9);
    ns += t;
    mgr.reset();  // not part of the figure
    DbDatabaseMgr::the().closeDatabase(DbDatabaseMgr::the().databaseOfDocument(saved.doc));
  }
  state.counters["ns/obj"] = benchmark::Counter(ns / static_cast<double>(n), benchmark::Counter::kAvgIterations);
  state.counters["peak B/obj"] = benchmark::Counter(peak / static_cast<double>(n), benchmark::Counter::kAvgIterations);
  saved.fileCounters(state, n);
}

BENCHMARK(BM_Write)->Arg(100'000)->Arg(1'000'000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read)->Arg(100'000)->Arg(1'000'000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndAdd)->Arg(100'000)->Arg(1'000'000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
