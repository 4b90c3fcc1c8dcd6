// Measuring helpers shared by the benchmarks: clocks, resident memory, heap
// in use and allocations, and the limits a figure is compared with (what
// the machine does at best with the same bytes).
#ifndef KV_BENCH_KVBENCHSUPPORT_H
#define KV_BENCH_KVBENCHSUPPORT_H

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include <kestrelmodel/host/Database/DbNodeArena.h>
#include <kestrelmodel/host/Platform/PlatformFile.h>

// Resident bytes of the process, after handing free heap (and the free node
// slabs kept for reuse) back to the system.
inline size_t residentBytes() {
  malloc_trim(0);
  DbNodeArena::releaseFreeSlabs();
  long pages = 0, resident = 0;
  std::string statm;
  if (!platformReadWholeFile("/proc/self/statm", statm) || std::sscanf(statm.c_str(), "%ld %ld", &pages, &resident) != 2)
    resident = 0;
  return static_cast<size_t>(resident) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

inline double secondsOf(const std::chrono::steady_clock::time_point& start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

namespace kvbench {

using Clock = std::chrono::steady_clock;

// Heap allocations (operator new) the executable made so far.
size_t allocations();

inline double nsSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
}

// Resident bytes of the process, as a double.
inline double residentSize() { return static_cast<double>(residentBytes()); }

// Bytes of heap in use (small blocks and mapped ones), node slabs included
// (mapped by their arenas). Unlike the resident size, it does not depend on
// what earlier runs freed and the allocator kept.
inline double heapBytesInUse() {
  struct mallinfo2 m = mallinfo2();
  return static_cast<double>(m.uordblks + m.hblkhd + DbNodeArena::slabBytesHeld());
}

// 0..n-1 in a fixed random order.
inline std::vector<size_t> shuffled(size_t n, uint64_t seed = 12345) {
  std::vector<size_t> v(n);
  std::iota(v.begin(), v.end(), size_t{0});
  std::shuffle(v.begin(), v.end(), std::mt19937_64(seed));
  return v;
}

// The fastest of three runs of f, in nanoseconds.
template <class F>
double bestOfThree(F f) {
  double best = 1e300;
  for (int i = 0; i < 3; ++i) {
    Clock::time_point t0 = Clock::now();
    f();
    best = std::min(best, nsSince(t0));
  }
  return best;
}

// Limit: one read() of the whole file, which the page cache holds (it was
// just written or read), into a buffer already touched. Nanoseconds.
inline double readFileNs(const std::string& path, size_t bytes) {
  std::vector<char> buf(bytes + 1, 1);
  return bestOfThree([&] {
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return;
    size_t got = 0;
    while (got < bytes) {
      ssize_t r = ::read(fd, buf.data() + got, bytes - got);
      if (r <= 0) break;
      got += static_cast<size_t>(r);
    }
    ::close(fd);
  });
}

// Limit: a memcpy of `bytes` between two buffers already touched. Nanoseconds.
inline double memcpyNs(size_t bytes) {
  std::vector<char> from(bytes + 64, 2), to(bytes + 64, 3);
  double ns = bestOfThree([&] {
    std::memcpy(to.data(), from.data(), bytes);
    asm volatile("" : : "r"(to.data()) : "memory");
  });
  return ns;
}

// Limit: making `bytes` of fresh memory, as a database being read makes its
// storage: a new anonymous mapping whose pages are written one by one (each
// first write has the system make the page), then unmapped untimed. What a
// read can do at best with the memory it keeps, whatever else it does.
// Nanoseconds.
inline double freshPagesNs(size_t bytes) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  bytes = std::max(bytes, page);
  double best = 1e300;
  for (int i = 0; i < 3; ++i) {
    Clock::time_point t0 = Clock::now();
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return 0;
    auto* c = static_cast<volatile char*>(p);
    for (size_t at = 0; at < bytes; at += page) c[at] = 1;
    best = std::min(best, nsSince(t0));
    munmap(p, bytes);
  }
  return best;
}

// Limit: one dependent random access in a table of `bytes` (a random cycle
// of 8-byte slots, each access waiting for the one before). Nanoseconds per
// access, over `steps` accesses.
inline double dependentAccessNs(size_t bytes, size_t steps) {
  size_t slots = std::max<size_t>(bytes / sizeof(uint64_t), 2);
  std::vector<size_t> order = shuffled(slots, 777);
  std::vector<uint64_t> next(slots);
  for (size_t i = 0; i < slots; ++i) next[order[i]] = order[(i + 1) % slots];
  uint64_t at = order[0];
  double ns = bestOfThree([&] {
    for (size_t i = 0; i < steps; ++i) at = next[at];
  });
  asm volatile("" : : "r"(at));
  return ns / static_cast<double>(steps);
}

}  // namespace kvbench

#endif
