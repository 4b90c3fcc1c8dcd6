// Measuring helpers shared by the benchmarks.
#ifndef KV_BENCH_KVBENCHSUPPORT_H
#define KV_BENCH_KVBENCHSUPPORT_H

#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>

#include <kestrelmodel/host/Platform/PlatformFile.h>

// Resident bytes of the process, after handing free heap back to the system.
inline size_t residentBytes() {
  malloc_trim(0);
  long pages = 0, resident = 0;
  std::string statm;
  if (!platformReadWholeFile("/proc/self/statm", statm) || std::sscanf(statm.c_str(), "%ld %ld", &pages, &resident) != 2)
    resident = 0;
  return static_cast<size_t>(resident) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

inline double secondsOf(const std::chrono::steady_clock::time_point& start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

#endif
