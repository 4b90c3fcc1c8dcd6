// Identifiers of the object database. All are value types with equality and
// hashing.
//   ApiProtoKey        one 32-bit key component (0 is "no key")
//   ApiKey             a node's path in its database: its domains' components,
//                      then its own; the database itself has the empty key.
//                      Up to kInline (5) components are kept without allocation.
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
  ApiKey(const ApiKey& o);
  ApiKey(ApiKey&& o) noexcept;
  ApiKey& operator=(const ApiKey& o);
  ApiKey& operator=(ApiKey&& o) noexcept;
  ~ApiKey() { if (len_ > kInline) delete[] heap(); }

  uint32_t length() const noexcept { return len_; }
  bool isEmpty() const noexcept { return len_ == 0; }
  // REQUIRES: i < length().
  const ApiProtoKey& operator[](uint32_t i) const noexcept {
    assert(i < len_ && "ApiKey index out of range");
    return reinterpret_cast<const ApiProtoKey*>(data())[i];
  }
  // The last component (the node's own), or 0 for the empty key.
  ApiProtoKey last() const noexcept { return len_ ? data()[len_ - 1] : 0; }

  // Replaces the components by the n at p.
  void assign(const uint32_t* p, uint32_t n) { assignParts(p, n); }
  // Makes the key n components long (new ones are 0), for filling in place
  // through mutableData.
  void resize(uint32_t n);
  uint32_t* mutableData() noexcept { return data(); }
  // Appends one component.
  ApiKey& push(ApiProtoKey k);
  // Appends k's components from `start` on.
  ApiKey& append(const ApiKey& k, uint32_t start = 0);
  // Puts k's components in front.
  ApiKey& prepend(const ApiKey& k);
  // True when this key begins with k (every key begins with the empty key).
  bool isDomainKey(const ApiKey& k) const noexcept;
  // Takes k off the front. REQUIRES: isDomainKey(k).
  ApiKey& removeDomainKey(const ApiKey& k);

  // "1.4.2"; the empty key is "" (see docs/host-framework.md).
  std::string toString() const;
  // Parses the form of toString; false (key unchanged) on anything else.
  static bool fromString(const std::string& s, ApiKey& out);

  size_t hash() const noexcept;
  friend bool operator==(const ApiKey& a, const ApiKey& b) noexcept {
    return a.len_ == b.len_ && std::memcmp(a.data(), b.data(), a.len_ * sizeof(uint32_t)) == 0;
  }
  friend bool operator!=(const ApiKey& a, const ApiKey& b) noexcept { return !(a == b); }
  friend KVHOST_API bool operator<(const ApiKey& a, const ApiKey& b) noexcept;

 private:
  // Beyond kInline components the array is on the heap and its pointer is
  // kept in the inline words; this keeps a key at 24 bytes, 4-aligned.
  uint32_t* heap() const noexcept { uint32_t* p; std::memcpy(&p, inl_, sizeof p); return p; }
  void setHeap(uint32_t* p) noexcept { std::memcpy(inl_, &p, sizeof p); }
  const uint32_t* data() const noexcept { return len_ > kInline ? heap() : inl_; }
  uint32_t* data() noexcept { return len_ > kInline ? heap() : inl_; }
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
