// Identifiers of the object database. All are value types with equality and
// hashing.
//   ApiProtoKey        one 32-bit key component (0 is "no key")
//   ApiKey             a node's path in its database: its domains' components,
//                      then its own; the database itself has the empty key.
//                      Up to kInline (5) components are kept without allocation;
//                      longer keys share their components with the keys they
//                      were copied from.
//   ApiDatabaseId      a 32-bit database identifier (0 names no database)
//   ApiId              a database identifier and a key: names one node
//   ApiGlobalUniqueId  16 bytes, all zero by default
#ifndef KV_HOST_APIBASEKV_APIKEY_H
#define KV_HOST_APIBASEKV_APIKEY_H

#include <kestrelmodel/host/KvHostExport.h>

#include <array>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>

struct KVHOST_API ApiProtoKey {
  uint32_t value = 0;
  constexpr ApiProtoKey() = default;
  constexpr ApiProtoKey(uint32_t v) : value(v) {}  // NOLINT: a component is its value
  constexpr operator uint32_t() const { return value; }  // NOLINT
};

class KVHOST_API ApiKey {
 public:
  static constexpr uint32_t kInline = 5;

  ApiKey() noexcept : inl_{0, 0, 0, 0, 0} {}
  ApiKey(std::initializer_list<uint32_t> parts);
  // Copies share the components of a long key (no copy of them).
  ApiKey(const ApiKey& o) noexcept;
  ApiKey(ApiKey&& o) noexcept;
  ApiKey& operator=(const ApiKey& o) noexcept;
  ApiKey& operator=(ApiKey&& o) noexcept;
  ~ApiKey() { if (len_ > kInline) release(seg()); }

  uint32_t length() const noexcept { return len_; }
  bool isEmpty() const noexcept { return len_ == 0; }
  // REQUIRES: i < length(). Constant time for the last component and for
  // short keys; a long key built by branching may take a few steps.
  const ApiProtoKey& operator[](uint32_t i) const noexcept {
    assert(i < len_ && "ApiKey index out of range");
    if (len_ > kInline) return *reinterpret_cast<const ApiProtoKey*>(heapPart(i));
#if defined(__GNUC__)
    // Here i < len_ <= kInline. Saying so keeps GCC's bounds warning off the
    // inline branch of a long key, a path it cannot see is never taken.
    if (i >= kInline) __builtin_unreachable();
#endif
    return *reinterpret_cast<const ApiProtoKey*>(&inl_[i]);
  }
  // The last component (the node's own), or 0 for the empty key.
  ApiProtoKey last() const noexcept;

  // Replaces the components by the n at p.
  void assign(const uint32_t* p, uint32_t n) { assignParts(p, n); }
  // Makes the key n components long (new ones are 0), for filling in place
  // through mutableData.
  void resize(uint32_t n);
  // The components, contiguous and this key's own (unshared first if need be).
  uint32_t* mutableData();
  // The components in place when the key is short (length() <= kInline);
  // null for a longer key (see copyTo).
  const uint32_t* shortParts() const noexcept { return len_ <= kInline ? inl_ : nullptr; }
  // Writes the components to out[0 .. length()).
  void copyTo(uint32_t* out) const noexcept;
  // Appends one component. Amortised constant time: a long key shares its
  // components with the key it was copied from, so the keys of a path built
  // one component at a time take memory linear in the path, not quadratic.
  ApiKey& push(ApiProtoKey k);
  // Appends k's components from `start` on.
  ApiKey& append(const ApiKey& k, uint32_t start = 0);
  // Puts k's components in front.
  ApiKey& prepend(const ApiKey& k);
  // True when this key begins with k (every key begins with the empty key).
  bool isDomainKey(const ApiKey& k) const;
  // Takes k off the front. REQUIRES: isDomainKey(k).
  ApiKey& removeDomainKey(const ApiKey& k);

  // "1.4.2"; the empty key is "" (see docs/host-framework.md).
  std::string toString() const;
  // toString for keys of up to `most` components; a longer key shows its
  // first and last few and its length: "1.2.3.4 ... 7.8.9 (300 components)".
  std::string toShortString(uint32_t most = 12) const;
  // Parses the form of toString; false (key unchanged) on anything else.
  static bool fromString(const std::string& s, ApiKey& out);

  size_t hash() const noexcept;
  friend KVHOST_API bool operator==(const ApiKey& a, const ApiKey& b) noexcept;
  friend bool operator!=(const ApiKey& a, const ApiKey& b) noexcept { return !(a == b); }
  friend KVHOST_API bool operator<(const ApiKey& a, const ApiKey& b) noexcept;

 private:
  // Beyond kInline components the key points (from its inline words) at a
  // shared, reference-counted segment: a run of components that continues
  // the path of a parent segment. Keys of one path share its segments, and
  // a key grows in place at the end of its segment when no longer key has
  // taken that place; this keeps a key at 24 bytes, 4-aligned. The counts
  // are plain integers: like the rest of the host, one thread at a time.
  struct Seg;
  class Parts;
  Seg* seg() const noexcept { Seg* p; std::memcpy(&p, inl_, sizeof p); return p; }
  void setSeg(Seg* p) noexcept { std::memcpy(inl_, &p, sizeof p); }
  const uint32_t* heapPart(uint32_t i) const noexcept;
  static void release(Seg* s) noexcept;
  void assignParts(const uint32_t* p, uint32_t n);

  uint32_t len_ = 0;
  uint32_t inl_[kInline];
};

struct KVHOST_API ApiDatabaseId {
  uint32_t value = 0;
  constexpr ApiDatabaseId() = default;
  constexpr explicit ApiDatabaseId(uint32_t v) : value(v) {}
  friend constexpr bool operator==(ApiDatabaseId a, ApiDatabaseId b) { return a.value == b.value; }
  friend constexpr bool operator!=(ApiDatabaseId a, ApiDatabaseId b) { return a.value != b.value; }
};

class KVHOST_API ApiId {
 public:
  ApiId() = default;
  ApiId(ApiDatabaseId db, const ApiKey& key) : db_(db), key_(key) {}
  void getKey(ApiKey& out) const { out = key_; }
  const ApiKey& key() const { return key_; }
  ApiDatabaseId databaseId() const { return db_; }
  void setKey(ApiDatabaseId db, const ApiKey& key) { db_ = db; key_ = key; }
  void setDatabaseId(ApiDatabaseId db) { db_ = db; }
  ApiKey& mutableKey() { return key_; }
  bool isNull() const { return db_.value == 0; }
  size_t hash() const noexcept { return key_.hash() * 31 + db_.value; }
  friend bool operator==(const ApiId& a, const ApiId& b) { return a.db_ == b.db_ && a.key_ == b.key_; }
  friend bool operator!=(const ApiId& a, const ApiId& b) { return !(a == b); }

 private:
  ApiDatabaseId db_;
  ApiKey key_;
};

struct KVHOST_API ApiGlobalUniqueId {
  std::array<uint8_t, 16> bytes{};
  bool isNull() const { for (auto b : bytes) if (b) return false; return true; }
  friend bool operator==(const ApiGlobalUniqueId& a, const ApiGlobalUniqueId& b) { return a.bytes == b.bytes; }
  friend bool operator!=(const ApiGlobalUniqueId& a, const ApiGlobalUniqueId& b) { return a.bytes != b.bytes; }
  // 32 lower-case hexadecimal digits.
  std::string toString() const;
};

template <> struct std::hash<ApiProtoKey> { size_t operator()(ApiProtoKey k) const noexcept { return k.value; } };
template <> struct std::hash<ApiKey> { size_t operator()(const ApiKey& k) const noexcept { return k.hash(); } };
template <> struct std::hash<ApiDatabaseId> { size_t operator()(ApiDatabaseId d) const noexcept { return d.value; } };
template <> struct std::hash<ApiId> { size_t operator()(const ApiId& i) const noexcept { return i.hash(); } };
template <> struct std::hash<ApiGlobalUniqueId> {
  size_t operator()(const ApiGlobalUniqueId& g) const noexcept {
    uint64_t a, b;
    std::memcpy(&a, g.bytes.data(), 8);
    std::memcpy(&b, g.bytes.data() + 8, 8);
    return static_cast<size_t>(a * 0x9E3779B97F4A7C15ull ^ b);
  }
};

#endif
