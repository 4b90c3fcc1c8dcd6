// Runs work split by ranges over a few threads, for the parts of reading a
// file whose result does not depend on how they are split (checksums,
// decoding into separate slots). Internal to the host libraries.
#ifndef KV_HOST_IDX_IDXPARALLEL_H
#define KV_HOST_IDX_IDXPARALLEL_H

#include <kestrelmodel/host/KvHostExport.h>

#include <algorithm>
#include <cstddef>
#include <thread>
#include <vector>

namespace idxparallel {

// The thread count a setting of 0 stands for: the cores this process may run on.
KVHOST_API unsigned defaultThreads();

// Calls f(begin, end) on consecutive ranges covering [0, n), on up to
// `threads` threads (the caller's among them); one range when threads <= 1
// or n is below `grain` per thread. Returns when every range is done.
template <class F>
void forRanges(unsigned threads, size_t n, size_t grain, F f) {
  size_t parts = std::min<size_t>(threads ? threads : 1, grain ? n / grain : n);
  if (parts <= 1) {
    if (n) f(size_t{0}, n);
    return;
  }
  std::vector<std::thread> workers;
  workers.reserve(parts - 1);
  const size_t step = n / parts, extra = n % parts;
  size_t begin = 0;
  for (size_t p = 0; p < parts; ++p) {
    const size_t end = begin + step + (p < extra ? 1 : 0);
    if (p + 1 < parts) workers.emplace_back([&f, begin, end] { f(begin, end); });
    else f(begin, end);
    begin = end;
  }
  for (std::thread& w : workers) w.join();
}

}  // namespace idxparallel

#endif
