// What kvmodel serve's page waits for on a model of 10^6 model objects in
// one domain: the first paint (the model's figures and the top level) and
// each opening of a domain (a page of 200 children, made into JSON text),
// at the start of the domain and deep into it; the exact search through the
// index and the prefix search once its sorted names are made.
#if KV_BENCH_SERVE
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include <kestrelmodel/KestrelModel.h>

#include "KvmServeModel.h"

namespace {

struct Served {
  std::string path;
  std::unique_ptr<KvModelFile> model;
  std::unique_ptr<kvmodel::ServeModel> served;
};

// One model for every benchmark here: a domain at the top holding `n`
// model objects, "Part 0" to "Part n-1", made in one step.
Served& servedOf(int64_t n) {
  static Served s;
  if (s.model) return s;
  s.path = (std::filesystem::temp_directory_path() / ("kvbench-serve-" + std::to_string(::getpid()) + ".kvdb")).string();
  std::filesystem::remove(s.path);
  auto made = KvModelFile::create(s.path);
  if (!made) std::abort();
  s.model = std::make_unique<KvModelFile>(std::move(*made));
  s.model->beginStep("make");
  KvModelNode domain = *s.model->addDomain();
  for (int64_t i = 0; i < n; ++i) s.model->addObject("Part " + std::to_string(i), {}, domain);
  if (!s.model->commitStep()) std::abort();
  s.served = std::make_unique<kvmodel::ServeModel>(*s.model, nullptr, false);
  return s;
}

std::string text(const kvmodel::ServeAnswer& a) { return a.body.dump(-1, ' ', false, kvmodel::ServeJson::error_handler_t::replace); }

constexpr int64_t kNodes = 1'000'000;

void BM_ServeFirstPaint(benchmark::State& state) {
  Served& s = servedOf(kNodes);
  for (auto _ : state) {
    std::string info = text(s.served->info());
    std::string top = text(s.served->children("", 0, 200));
    benchmark::DoNotOptimize(info.size() + top.size());
  }
}
BENCHMARK(BM_ServeFirstPaint)->Unit(benchmark::kMicrosecond);

void BM_ServeOpenDomain(benchmark::State& state) {
  Served& s = servedOf(kNodes);
  const size_t offset = static_cast<size_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(text(s.served->children("1", offset, 200)).size());
}
BENCHMARK(BM_ServeOpenDomain)->Arg(0)->Arg(500'000)->Arg(999'800)->Unit(benchmark::kMicrosecond);

void BM_ServeNodePage(benchmark::State& state) {
  Served& s = servedOf(kNodes);
  for (auto _ : state) benchmark::DoNotOptimize(text(s.served->node("1.777777")).size());
}
BENCHMARK(BM_ServeNodePage)->Unit(benchmark::kMicrosecond);

void BM_ServeSearch(benchmark::State& state) {
  Served& s = servedOf(kNodes);
  const bool prefix = state.range(0) != 0;
  s.served->search("Part 1", prefix, 100);  // makes the sorted names for the prefix search
  for (auto _ : state) benchmark::DoNotOptimize(text(s.served->search("Part 77777", prefix, 100)).size());
}
BENCHMARK(BM_ServeSearch)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
#endif
