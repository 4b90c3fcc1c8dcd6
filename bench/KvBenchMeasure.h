// Measuring helpers shared by the benchmarks: wall time in nanoseconds and
// the process's resident memory.
#ifndef KV_BENCH_KVBENCHMEASURE_H
#define KV_BENCH_KVBENCHMEASURE_H

#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace kvbench {

using Clock = std::chrono::steady_clock;

inline double nsSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
}

// Resident bytes of the process, after handing freed memory back to the
// system so that what earlier runs freed does not count.
inline double residentBytes() {
  malloc_trim(0);
  long size = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &size, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

}  // namespace kvbench

#endif
