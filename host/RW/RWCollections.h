// Thin collections over the standard library, with the operation names the
// library calls. Indexes are asserted in debug builds.
#ifndef KV_HOST_RW_RWCOLLECTIONS_H
#define KV_HOST_RW_RWCOLLECTIONS_H

#include <kestrelmodel/host/KvHostExport.h>

#include <cassert>
#include <cstddef>
#include <forward_list>
#include <functional>
#include <unordered_map>
#include <vector>

// A vector of fixed length (resizable on purpose).
template <class T>
class KVHOST_API RWTValVector {
 public:
  RWTValVector() = default;
  explicit RWTValVector(size_t n) : v_(n) {}
  size_t length() const { return v_.size(); }
  void reshape(size_t n) { v_.resize(n); }
  T& operator[](size_t i) { assert(i < v_.size()); return v_[i]; }
  const T& operator[](size_t i) const { assert(i < v_.size()); return v_[i]; }
  auto begin() { return v_.begin(); }
  auto end() { return v_.end(); }
  auto begin() const { return v_.begin(); }
  auto end() const { return v_.end(); }

 private:
  std::vector<T> v_;
};

// A growable vector; `insert` appends.
template <class T>
class KVHOST_API RWClassicTValOrderedVector {
 public:
  void insert(const T& t) { v_.push_back(t); }
  void insert(T&& t) { v_.push_back(std::move(t)); }
  void clear() { v_.clear(); }
  size_t length() const { return v_.size(); }
  size_t entries() const { return v_.size(); }
  bool isEmpty() const { return v_.empty(); }
  T& operator[](size_t i) { assert(i < v_.size()); return v_[i]; }
  const T& operator[](size_t i) const { assert(i < v_.size()); return v_[i]; }
  void reserve(size_t n) { v_.reserve(n); }
  auto begin() { return v_.begin(); }
  auto end() { return v_.end(); }
  auto begin() const { return v_.begin(); }
  auto end() const { return v_.end(); }

 private:
  std::vector<T> v_;
};

// A singly linked list.
template <class T>
class KVHOST_API RWClassicTValSlist {
 public:
  void insert(const T& t) {  // appends
    if (l_.empty()) { l_.push_front(t); last_ = l_.begin(); }
    else last_ = l_.insert_after(last_, t);
    ++n_;
  }
  void prepend(const T& t) { l_.push_front(t); if (n_++ == 0) last_ = l_.begin(); }
  void clear() { l_.clear(); n_ = 0; }
  size_t entries() const { return n_; }
  bool isEmpty() const { return n_ == 0; }
  auto begin() const { return l_.begin(); }
  auto end() const { return l_.end(); }

 private:
  std::forward_list<T> l_;
  typename std::forward_list<T>::iterator last_;
  size_t n_ = 0;
};

// A hash dictionary with a caller-given hash function.
template <class K, class V>
class KVHOST_API RWClassicTValHashDictionary {
 public:
  using HashFn = unsigned (*)(const K&);
  explicit RWClassicTValHashDictionary(HashFn h, size_t buckets = 64) : m_(buckets, Hasher{h}) {}

  void insertKeyAndValue(const K& k, const V& v) { m_.insert_or_assign(k, v); }
  // Copies the value into `v` and answers true when `k` is there.
  bool findValue(const K& k, V& v) const {
    auto it = m_.find(k);
    if (it == m_.end()) return false;
    v = it->second;
    return true;
  }
  bool contains(const K& k) const { return m_.count(k) != 0; }
  bool remove(const K& k) { return m_.erase(k) != 0; }
  size_t entries() const { return m_.size(); }
  // Makes room for `n` entries in all, so that inserting them rehashes nothing.
  void reserve(size_t n) { m_.reserve(n); }
  void clear() { m_.clear(); }
  auto begin() const { return m_.begin(); }
  auto end() const { return m_.end(); }

 private:
  struct Hasher {
    HashFn h;
    size_t operator()(const K& k) const { return h(k); }
  };
  std::unordered_map<K, V, Hasher> m_;
};

#endif
