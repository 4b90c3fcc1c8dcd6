#include <kestrelmodel/host/ApiBaseKv/ApiKey.h>

#include <algorithm>
#include <charconv>
#include <vector>

ApiKey::ApiKey(std::initializer_list<uint32_t> parts) : ApiKey() { assignParts(parts.begin(), static_cast<uint32_t>(parts.size())); }

ApiKey::ApiKey(const ApiKey& o) : len_(o.len_) {
  if (len_ <= kInline) std::memcpy(inl_, o.inl_, sizeof inl_);  // the common case: no allocation
  else { len_ = 0; assignParts(o.data(), o.len_); }
}

ApiKey::ApiKey(ApiKey&& o) noexcept : len_(o.len_) {
  std::memcpy(inl_, o.inl_, sizeof inl_);
  o.len_ = 0;
}

ApiKey& ApiKey::operator=(const ApiKey& o) {
  if (this == &o) return *this;
  if (len_ <= kInline && o.len_ <= kInline) {
    len_ = o.len_;
    std::memcpy(inl_, o.inl_, sizeof inl_);
  } else {
    assignParts(o.data(), o.len_);
  }
  return *this;
}

ApiKey& ApiKey::operator=(ApiKey&& o) noexcept {
  if (this != &o) {
    if (len_ > kInline) delete[] heap();
    len_ = o.len_;
    std::memcpy(inl_, o.inl_, sizeof inl_);
    o.len_ = 0;
  }
  return *this;
}

void ApiKey::assignParts(const uint32_t* p, uint32_t n) {
  // Copy first: p may point into this key.
  uint32_t tmp[kInline];
  uint32_t* fresh = nullptr;
  if (n > kInline) {
    fresh = new uint32_t[n];
    std::copy(p, p + n, fresh);
  } else {
    std::copy(p, p + n, tmp);
  }
  if (len_ > kInline) delete[] heap();
  len_ = n;
  if (fresh) setHeap(fresh);
  else std::copy(tmp, tmp + n, inl_);
}

void ApiKey::resize(uint32_t n) {
  if (n <= kInline && len_ <= kInline) {
    for (uint32_t i = len_; i < n; ++i) inl_[i] = 0;
    len_ = n;
    return;
  }
  std::vector<uint32_t> v(data(), data() + std::min(n, len_));
  v.resize(n, 0);
  assignParts(v.data(), n);
}

ApiKey& ApiKey::push(ApiProtoKey k) {
  if (len_ < kInline) {
    inl_[len_++] = k.value;
    return *this;
  }
  std::vector<uint32_t> v(data(), data() + len_);
  v.push_back(k.value);
  assignParts(v.data(), static_cast<uint32_t>(v.size()));
  return *this;
}

ApiKey& ApiKey::append(const ApiKey& k, uint32_t start) {
  if (start >= k.len_) return *this;
  std::vector<uint32_t> v(data(), data() + len_);
  v.insert(v.end(), k.data() + start, k.data() + k.len_);
  assignParts(v.data(), static_cast<uint32_t>(v.size()));
  return *this;
}

ApiKey& ApiKey::prepend(const ApiKey& k) {
  if (k.len_ == 0) return *this;
  std::vector<uint32_t> v(k.data(), k.data() + k.len_);
  v.insert(v.end(), data(), data() + len_);
  assignParts(v.data(), static_cast<uint32_t>(v.size()));
  return *this;
}

bool ApiKey::isDomainKey(const ApiKey& k) const noexcept {
  return k.len_ <= len_ && std::equal(k.data(), k.data() + k.len_, data());
}

ApiKey& ApiKey::removeDomainKey(const ApiKey& k) {
  assert(isDomainKey(k) && "removeDomainKey: not a prefix");
  if (!isDomainKey(k)) return *this;
  std::vector<uint32_t> v(data() + k.len_, data() + len_);
  assignParts(v.data(), static_cast<uint32_t>(v.size()));
  return *this;
}

std::string ApiKey::toString() const {
  std::string s;
  for (uint32_t i = 0; i < len_; ++i) {
    if (i) s.push_back('.');
    s += std::to_string(data()[i]);
  }
  return s;
}

bool ApiKey::fromString(const std::string& s, ApiKey& out) {
  std::vector<uint32_t> parts;
  if (!s.empty()) {
    const char* p = s.data();
    const char* end = p + s.size();
    while (true) {
      uint32_t v = 0;
      auto [q, ec] = std::from_chars(p, end, v);
      if (ec != std::errc() || q == p || v == 0) return false;
      parts.push_back(v);
      if (q == end) break;
      if (*q != '.' || q + 1 == end) return false;
      p = q + 1;
    }
  }
  out.assignParts(parts.data(), static_cast<uint32_t>(parts.size()));
  return true;
}

size_t ApiKey::hash() const noexcept {
  uint64_t h = 0xCBF29CE484222325ull ^ len_;
  for (uint32_t i = 0; i < len_; ++i) h = (h ^ data()[i]) * 0x100000001B3ull;
  return static_cast<size_t>(h);
}

bool operator<(const ApiKey& a, const ApiKey& b) noexcept {
  return std::lexicographical_compare(a.data(), a.data() + a.len_, b.data(), b.data() + b.len_);
}

std::string ApiGlobalUniqueId::toString() const {
  static const char* hex = "0123456789abcdef";
  std::string s;
  for (auto b : bytes) { s.push_back(hex[b >> 4]); s.push_back(hex[b & 15]); }
  return s;
}
