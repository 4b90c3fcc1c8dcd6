// Random global unique ids (version-4 UUIDs: 122 random bits, the version
// nibble 4 and the variant bits 10), from the standard library alone: a
// 64-bit Mersenne twister seeded from std::random_device. One generator per
// thread of use; not synchronised.
#ifndef KV_SRC_CREATE_KVGLOBALUNIQUEIDGENERATOR_H
#define KV_SRC_CREATE_KVGLOBALUNIQUEIDGENERATOR_H

#include <cstdint>
#include <random>

#include <kestrelmodel/Export/KvExport.h>
#include <kestrelmodel/host/ApiBaseKv/ApiKey.h>

class KV_API KvGlobalUniqueIdGenerator {
 public:
  // Seeded from std::random_device.
  KvGlobalUniqueIdGenerator();
  // Seeded from `seed`: the same seed gives the same ids (for tests and
  // reproducible fixtures; never for ids that must be unique across runs).
  explicit KvGlobalUniqueIdGenerator(uint64_t seed);

  ApiGlobalUniqueId next();

 private:
  std::mt19937_64 engine_;
};

#endif
