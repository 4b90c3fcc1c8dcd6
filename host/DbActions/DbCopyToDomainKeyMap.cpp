#include <kestrelmodel/host/DbActions/DbCopyToDomainKeyMap.h>

#include <algorithm>

namespace {

// The array stays at least about half full: its span is at most twice its
// entries, plus this.
constexpr uint64_t kSlack = 64;

// `v` without its last component.
ApiKey withoutLast(const ApiKey& v) {
  ApiKey out;
  if (v.length() <= 1) return out;
  std::vector<uint32_t> parts(v.length());
  v.copyTo(parts.data());
  out.assign(parts.data(), v.length() - 1);
  return out;
}

}  // namespace

DbCopyToDomainKeyMap::DbCopyToDomainKeyMap(HashFn hash, size_t buckets) : sparse_(buckets, Hasher{hash}) {}

uint32_t DbCopyToDomainKeyMap::prefixNumber(const ApiKey& prefix) {
  for (size_t i = prefixes_.size(); i-- > 0;)
    if (prefixes_[i] == prefix) return static_cast<uint32_t>(i + 1);
  if (prefixes_.size() == kMaxPrefixes) return 0;
  prefixes_.push_back(prefix);
  return static_cast<uint32_t>(prefixes_.size());
}

bool DbCopyToDomainKeyMap::cover(uint32_t lo, uint32_t hi, size_t more) {
  const uint64_t oldLo = base_, oldEnd = uint64_t{base_} + slots_.size();  // [oldLo, oldEnd)
  uint64_t newLo = lo, newEnd = uint64_t{hi} + 1;
  if (!slots_.empty()) {
    newLo = std::min(newLo, oldLo);
    newEnd = std::max(newEnd, oldEnd);
  }
  const uint64_t most = 2 * (uint64_t{dense_} + more) + kSlack;
  if (newEnd - newLo > most) return false;
  if (slots_.empty()) {
    slots_.assign(newEnd - newLo, Slot());
  } else {
    // A growing array grows by up to half its span ahead of need, where it
    // stays dense enough: keys arriving one by one, in rising or falling
    // order, do not move it (nor look over the table) each time.
    uint64_t room = std::min((newEnd - newLo) / 2, most - (newEnd - newLo));
    if (newLo < oldLo) {
      const uint64_t ahead = std::min(room, newLo);
      newLo -= ahead;
      room -= ahead;
      slots_.insert(slots_.begin(), oldLo - newLo, Slot());
    }
    if (newEnd > oldEnd) {
      newEnd += std::min(room, uint64_t{UINT32_MAX} + 1 - newEnd);
      slots_.resize(newEnd - newLo);
    }
  }
  base_ = static_cast<uint32_t>(newLo);
  // Entries of the table that the array's range now takes in stay in the table.
  for (const auto& [k, v] : sparse_)
    if (inRun(k) && (k < oldLo || k >= oldEnd)) slots_[k - base_].prefix = kInTable;
  return true;
}

void DbCopyToDomainKeyMap::put(uint32_t k, uint32_t prefix, uint32_t last) {
  Slot& s = slots_[k - base_];
  if (s.prefix == kInTable) sparse_.erase(k);
  if (s.prefix == 0 || s.prefix == kInTable) ++dense_;
  s.prefix = prefix;
  s.last = last;
}

void DbCopyToDomainKeyMap::putInTable(uint32_t k, const ApiKey& v) {
  if (inRun(k)) {
    Slot& s = slots_[k - base_];
    if (s.prefix != 0 && s.prefix != kInTable) --dense_;
    s.prefix = kInTable;
  }
  sparse_.insert_or_assign(k, v);
}

void DbCopyToDomainKeyMap::insertKeyAndValue(ApiProtoKey k, const ApiKey& v) {
  // A value whose last component is 0 could not be told from its prefix
  // alone in the array.
  const uint32_t last = v.last().value;
  if (last != 0 || v.isEmpty()) {
    const uint32_t prefix = prefixNumber(withoutLast(v));
    if (prefix && (inRun(k.value) || cover(k.value, k.value, 1))) {
      put(k.value, prefix, last);
      return;
    }
  }
  putInTable(k.value, v);
}

void DbCopyToDomainKeyMap::insertUnder(const ApiKey& prefix, const uint32_t* from, size_t n, uint32_t first) {
  if (n == 0) return;
  const bool lastsFit = first != 0 && uint64_t{first} + n - 1 <= UINT32_MAX;
  const auto [lo, hi] = std::minmax_element(from, from + n);
  const uint32_t number = lastsFit ? prefixNumber(prefix) : 0;
  if (number && cover(*lo, *hi, n)) {
    for (size_t i = 0; i < n; ++i) put(from[i], number, first + static_cast<uint32_t>(i));
    return;
  }
  for (size_t i = 0; i < n; ++i) {
    ApiKey key = prefix;
    key.push(first + static_cast<uint32_t>(i));
    insertKeyAndValue(from[i], key);
  }
}

bool DbCopyToDomainKeyMap::findValue(ApiProtoKey k, ApiKey& v) const {
  if (inRun(k.value)) {
    const Slot& s = slots_[k.value - base_];
    if (s.prefix == 0) return false;
    if (s.prefix != kInTable) {
      v = prefixes_[s.prefix - 1];
      if (s.last) v.push(s.last);
      return true;
    }
  }
  auto it = sparse_.find(k.value);
  if (it == sparse_.end()) return false;
  v = it->second;
  return true;
}

bool DbCopyToDomainKeyMap::contains(ApiProtoKey k) const {
  if (inRun(k.value)) {
    const uint32_t prefix = slots_[k.value - base_].prefix;
    if (prefix != kInTable) return prefix != 0;
  }
  return sparse_.count(k.value) != 0;
}

bool DbCopyToDomainKeyMap::remove(ApiProtoKey k) {
  if (inRun(k.value)) {
    Slot& s = slots_[k.value - base_];
    if (s.prefix == 0) return false;
    const bool inTable = s.prefix == kInTable;
    s = Slot();
    if (!inTable) {
      --dense_;
      return true;
    }
  }
  return sparse_.erase(k.value) != 0;
}

void DbCopyToDomainKeyMap::clear() {
  slots_.clear();
  slots_.shrink_to_fit();
  base_ = 0;
  dense_ = 0;
  prefixes_.clear();
  sparse_.clear();
}
