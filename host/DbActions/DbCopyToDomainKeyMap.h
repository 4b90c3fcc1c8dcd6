// The key map of a copy into a domain: a key component of the source -> the
// key its copy got. A copy's top nodes have dense components (1, 2, 3, ...
// as a domain hands them out) and their copies' keys share one prefix (the
// target's key), so such entries lie in an array indexed by the component,
// eight bytes each: the prefix's number and the copy's own component. Keys
// far from that run go to a hash table. Making a map of a million entries
// is then one array filled in order, not a million heap nodes.
//
// The operations are those of RWClassicTValHashDictionary<ApiProtoKey,
// ApiKey>, whose constructor it also takes (the hash then spreads the keys
// kept apart from the run).
#ifndef KV_HOST_DBACTIONS_DBCOPYTODOMAINKEYMAP_H
#define KV_HOST_DBACTIONS_DBCOPYTODOMAINKEYMAP_H

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include <kestrelmodel/host/ApiBaseKv/ApiKey.h>
#include <kestrelmodel/host/KvHostExport.h>

class KVHOST_API DbCopyToDomainKeyMap {
 public:
  using HashFn = unsigned (*)(const ApiProtoKey&);

  DbCopyToDomainKeyMap() = default;
  explicit DbCopyToDomainKeyMap(HashFn hash, size_t buckets = 64);

  // Maps `k` to `v`, replacing what it mapped to before.
  void insertKeyAndValue(ApiProtoKey k, const ApiKey& v);
  // Maps from[i] to `prefix` followed by first + i, for each of the n, as
  // n calls of insertKeyAndValue would.
  void insertUnder(const ApiKey& prefix, const uint32_t* from, size_t n, uint32_t first);
  // Copies the value into `v` and answers true when `k` is there.
  bool findValue(ApiProtoKey k, ApiKey& v) const;
  bool contains(ApiProtoKey k) const;
  bool remove(ApiProtoKey k);
  size_t entries() const { return dense_ + sparse_.size(); }
  void clear();

 private:
  // An entry of the array: the value is prefixes_[prefix - 1], then `last`
  // unless it is 0 (a value of no components beyond its prefix). prefix 0:
  // no entry; kInTable: the entry is in the table.
  static constexpr uint32_t kInTable = UINT32_MAX;
  struct Slot {
    uint32_t prefix = 0;
    uint32_t last = 0;
  };
  struct Hasher {
    HashFn hash;
    size_t operator()(uint32_t k) const { return hash ? hash(ApiProtoKey(k)) : k; }
  };
  // At most this many prefixes are kept; values under others go to the table.
  static constexpr size_t kMaxPrefixes = 16;

  bool inRun(uint32_t k) const { return k - base_ < slots_.size(); }
  // The number of `prefix` in prefixes_ (kept from now on), 0 when there
  // is no room for another.
  uint32_t prefixNumber(const ApiKey& prefix);
  // Makes the array cover [lo, hi] when it stays dense enough with `more`
  // entries added; false when it would not (the keys then go to the table).
  bool cover(uint32_t lo, uint32_t hi, size_t more);
  // Puts an entry into the array (k in its range), out of the table.
  void put(uint32_t k, uint32_t prefix, uint32_t last);
  // Puts an entry into the table, out of the array.
  void putInTable(uint32_t k, const ApiKey& v);

  uint32_t base_ = 0;  // the component of slots_[0]
  std::vector<Slot> slots_;
  size_t dense_ = 0;  // entries in slots_ (not counting those in the table)
  std::vector<ApiKey> prefixes_;
  std::unordered_map<uint32_t, ApiKey, Hasher> sparse_{0, Hasher{nullptr}};
};

#endif
