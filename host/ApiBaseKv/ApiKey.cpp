#include <kestrelmodel/host/ApiBaseKv/ApiKey.h>

#include <algorithm>
#include <charconv>
#include <vector>

// A segment holds the components [start, start + used) of a path whose
// first `start` components are its parent's; a key of length n refers to the
// segment that holds its component n - 1 (start < n <= start + used). The
// reference count counts the keys and the child segments that refer to it;
// written components never change while anyone refers to them, and only the
// place after `used` is ever written, so sharing needs no copying.
struct ApiKey::Seg {
  uint32_t refs;
  uint32_t start;
  uint32_t used;
  uint32_t cap;
  Seg* parent;  // holds a reference; null when start is 0
  uint32_t* parts() noexcept { return reinterpret_cast<uint32_t*>(this + 1); }
  const uint32_t* parts() const noexcept { return reinterpret_cast<const uint32_t*>(this + 1); }

  static Seg* make(Seg* parent, uint32_t start, uint32_t cap) {
    auto* s = static_cast<Seg*>(::operator new(sizeof(Seg) + sizeof(uint32_t) * cap));
    s->refs = 1;
    s->start = start;
    s->used = 0;
    s->cap = cap;
    s->parent = parent;
    return s;
  }
};
static_assert(sizeof(void*) <= sizeof(uint32_t) * ApiKey::kInline, "a segment pointer fits the inline words");

// The components of a key, contiguous: in place when they are (short keys,
// keys of one segment), else gathered.
class ApiKey::Parts {
 public:
  explicit Parts(const ApiKey& k) : n_(k.len_) {
    if (k.len_ <= kInline) {
      p_ = k.inl_;
    } else if (k.seg()->start == 0) {
      p_ = k.seg()->parts();
    } else {
      buf_.resize(k.len_);
      k.copyTo(buf_.data());
      p_ = buf_.data();
    }
  }
  const uint32_t* begin() const noexcept { return p_; }
  const uint32_t* end() const noexcept { return p_ + n_; }
  uint32_t size() const noexcept { return n_; }

 private:
  const uint32_t* p_;
  uint32_t n_;
  std::vector<uint32_t> buf_;
};

void ApiKey::release(Seg* s) noexcept {
  // Up the chain without recursion: a long path has many segments.
  while (s && --s->refs == 0) {
    Seg* parent = s->parent;
    ::operator delete(s);
    s = parent;
  }
}

const uint32_t* ApiKey::heapPart(uint32_t i) const noexcept {
  const Seg* s = seg();
  while (i < s->start) s = s->parent;
  return &s->parts()[i - s->start];
}

ApiProtoKey ApiKey::last() const noexcept {
  if (len_ == 0) return 0;
  if (len_ <= kInline) return inl_[len_ - 1];
  const Seg* s = seg();
  return s->parts()[len_ - 1 - s->start];
}

void ApiKey::copyTo(uint32_t* out) const noexcept {
  if (len_ <= kInline) {
    std::copy(inl_, inl_ + len_, out);
    return;
  }
  uint32_t end = len_;
  for (const Seg* s = seg(); end > 0; s = s->parent) {
    std::copy(s->parts(), s->parts() + (end - s->start), out + s->start);
    end = s->start;
  }
}

ApiKey::ApiKey(std::initializer_list<uint32_t> parts) : ApiKey() { assignParts(parts.begin(), static_cast<uint32_t>(parts.size())); }

ApiKey::ApiKey(const ApiKey& o) noexcept : len_(o.len_) {
  std::memcpy(inl_, o.inl_, sizeof inl_);
  if (len_ > kInline) ++seg()->refs;
}

ApiKey::ApiKey(ApiKey&& o) noexcept : len_(o.len_) {
  std::memcpy(inl_, o.inl_, sizeof inl_);
  o.len_ = 0;
}

ApiKey& ApiKey::operator=(const ApiKey& o) noexcept {
  if (this == &o) return *this;
  if (o.len_ > kInline) ++o.seg()->refs;
  if (len_ > kInline) release(seg());
  len_ = o.len_;
  std::memcpy(inl_, o.inl_, sizeof inl_);
  return *this;
}

ApiKey& ApiKey::operator=(ApiKey&& o) noexcept {
  if (this != &o) {
    if (len_ > kInline) release(seg());
    len_ = o.len_;
    std::memcpy(inl_, o.inl_, sizeof inl_);
    o.len_ = 0;
  }
  return *this;
}

void ApiKey::assignParts(const uint32_t* p, uint32_t n) {
  // Copy first: p may point into this key.
  Seg* fresh = nullptr;
  uint32_t tmp[kInline];
  if (n > kInline) {
    fresh = Seg::make(nullptr, 0, n);
    std::copy(p, p + n, fresh->parts());
    fresh->used = n;
  } else {
    std::copy(p, p + n, tmp);
  }
  if (len_ > kInline) release(seg());
  len_ = n;
  if (fresh) setSeg(fresh);
  else std::copy(tmp, tmp + n, inl_);
}

void ApiKey::resize(uint32_t n) {
  if (n <= kInline && len_ <= kInline) {
    for (uint32_t i = len_; i < n; ++i) inl_[i] = 0;
    len_ = n;
    return;
  }
  std::vector<uint32_t> v(std::max(n, len_));
  copyTo(v.data());
  std::fill(v.begin() + std::min(n, len_), v.end(), 0);
  assignParts(v.data(), n);
}

uint32_t* ApiKey::mutableData() {
  if (len_ <= kInline) return inl_;
  Seg* s = seg();
  if (s->refs != 1 || s->start != 0) {
    std::vector<uint32_t> v(len_);
    copyTo(v.data());
    assignParts(v.data(), len_);
    s = seg();
  }
  s->used = len_;  // places beyond this key are nobody's
  return s->parts();
}

ApiKey& ApiKey::push(ApiProtoKey k) {
  if (len_ < kInline) {
    inl_[len_++] = k.value;
    return *this;
  }
  if (len_ == kInline) {
    Seg* s = Seg::make(nullptr, 0, 2 * kInline + 2);
    std::copy(inl_, inl_ + kInline, s->parts());
    s->parts()[kInline] = k.value;
    s->used = kInline + 1;
    setSeg(s);
    ++len_;
    return *this;
  }
  Seg* s = seg();
  uint32_t at = len_ - s->start;  // where k goes in s
  if (s->refs == 1) s->used = at;  // nobody else sees what lies beyond this key
  if (at < s->used && s->parts()[at] == k.value) {
    ++len_;  // a key that went this way before wrote the same component
    return *this;
  }
  if (at == s->used && s->used < s->cap) {
    s->parts()[s->used++] = k.value;
    ++len_;
    return *this;
  }
  // A new segment continues the path: twice as long when s is full, short
  // when the path branches off another key's.
  uint32_t cap = at == s->used ? std::min<uint32_t>(2 * s->cap, 1u << 16) : 4;
  Seg* next = Seg::make(s, len_, cap);  // takes over this key's reference to s
  next->parts()[0] = k.value;
  next->used = 1;
  setSeg(next);
  ++len_;
  return *this;
}

ApiKey& ApiKey::append(const ApiKey& k, uint32_t start) {
  if (start >= k.len_) return *this;
  Parts parts(k);
  for (const uint32_t* p = parts.begin() + start; p != parts.end(); ++p) push(*p);
  return *this;
}

ApiKey& ApiKey::prepend(const ApiKey& k) {
  if (k.len_ == 0) return *this;
  std::vector<uint32_t> v(k.len_ + len_);
  k.copyTo(v.data());
  copyTo(v.data() + k.len_);
  assignParts(v.data(), static_cast<uint32_t>(v.size()));
  return *this;
}

bool ApiKey::isDomainKey(const ApiKey& k) const {
  if (k.len_ > len_) return false;
  if (k.len_ == 0) return true;
  Parts mine(*this), theirs(k);
  return std::equal(theirs.begin(), theirs.end(), mine.begin());
}

ApiKey& ApiKey::removeDomainKey(const ApiKey& k) {
  assert(isDomainKey(k) && "removeDomainKey: not a prefix");
  if (!isDomainKey(k)) return *this;
  Parts mine(*this);
  std::vector<uint32_t> v(mine.begin() + k.len_, mine.end());
  assignParts(v.data(), static_cast<uint32_t>(v.size()));
  return *this;
}

std::string ApiKey::toString() const {
  std::string s;
  Parts parts(*this);
  for (const uint32_t* p = parts.begin(); p != parts.end(); ++p) {
    if (p != parts.begin()) s.push_back('.');
    s += std::to_string(*p);
  }
  return s;
}

std::string ApiKey::toShortString(uint32_t most) const {
  if (len_ <= std::max<uint32_t>(most, 2)) return toString();
  Parts parts(*this);
  const uint32_t head = (most + 1) / 2, tail = most / 2;
  std::string s;
  for (uint32_t i = 0; i < head; ++i) {
    if (i) s.push_back('.');
    s.append(std::to_string(parts.begin()[i]));
  }
  s.append(" ...");
  for (uint32_t i = len_ - tail; i < len_; ++i) {
    s.push_back(i == len_ - tail ? ' ' : '.');
    s.append(std::to_string(parts.begin()[i]));
  }
  s.append(" (").append(std::to_string(len_)).append(" components)");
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

namespace {
// One component at its place, mixed (the finaliser of splitmix64).
uint64_t mixPart(uint64_t place, uint32_t part) noexcept {
  uint64_t z = (place << 32 | part) + 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}
}  // namespace

size_t ApiKey::hash() const noexcept {
  // A sum over the places: the same whatever order the segments are read in,
  // so equal keys hash alike however they share their components.
  uint64_t h = 0xCBF29CE484222325ull ^ len_;
  if (len_ <= kInline) {
    for (uint32_t i = 0; i < len_; ++i) h += mixPart(i, inl_[i]);
    return static_cast<size_t>(h);
  }
  uint32_t end = len_;
  for (const Seg* s = seg(); end > 0; s = s->parent) {
    for (uint32_t i = s->start; i < end; ++i) h += mixPart(i, s->parts()[i - s->start]);
    end = s->start;
  }
  return static_cast<size_t>(h);
}

bool operator==(const ApiKey& a, const ApiKey& b) noexcept {
  if (a.len_ != b.len_) return false;
  if (a.len_ <= ApiKey::kInline) return std::memcmp(a.inl_, b.inl_, a.len_ * sizeof(uint32_t)) == 0;
  if (a.seg() == b.seg()) return true;  // one segment holds both keys' last component: one path
  if (a.last() != b.last()) return false;
  ApiKey::Parts pa(a), pb(b);
  return std::equal(pa.begin(), pa.end(), pb.begin());
}

bool operator<(const ApiKey& a, const ApiKey& b) noexcept {
  ApiKey::Parts pa(a), pb(b);
  return std::lexicographical_compare(pa.begin(), pa.end(), pb.begin(), pb.end());
}

std::string ApiGlobalUniqueId::toString() const {
  static const char* hex = "0123456789abcdef";
  std::string s;
  for (auto b : bytes) { s.push_back(hex[b >> 4]); s.push_back(hex[b & 15]); }
  return s;
}
