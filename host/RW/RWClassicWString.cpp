#include <kestrelmodel/host/RW/RWClassicWString.h>

#include <atomic>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <type_traits>

#include <kestrelmodel/host/RW/RWAsciiScan.h>
#include <kestrelmodel/host/RW/RWStream.h>
#include <kestrelmodel/host/RW/RWTextArena.h>

// The shared block: counter, length and unit width, then the units. The
// block is on the heap, or in a text arena's slab (RWTextArena).
struct RWClassicWString::Rep {
  static constexpr uint32_t kInArena = 1u << 29;
  std::atomic<uint32_t> refs;
  uint32_t lenWidth;  // length in the low 29 bits; the arena flag; width code (0: 1, 1: 2, 2: 4 bytes) above

  size_t len() const { return lenWidth & 0x1FFFFFFFu; }
  unsigned widthCode() const { return lenWidth >> 30; }
  bool inArena() const { return lenWidth & kInArena; }
  size_t bytes() const { return sizeof(Rep) + len() * (size_t{1} << widthCode()); }
  unsigned char* units() { return reinterpret_cast<unsigned char*>(this + 1); }
  const unsigned char* units() const { return reinterpret_cast<const unsigned char*>(this + 1); }
  uint32_t at(size_t i) const {
    switch (widthCode()) {
      case 0: return units()[i];
      case 1: { uint16_t u; std::memcpy(&u, units() + 2 * i, 2); return u; }
      default: { uint32_t u; std::memcpy(&u, units() + 4 * i, 4); return u; }
    }
  }
};

namespace {

constexpr size_t kMaxLen = 0x1FFFFFFFu;

}  // namespace

void RWClassicWString::unref(Rep* r) noexcept {
  // The only holder frees without the atomic decrement: no other string
  // shares the block, so none can change the count meanwhile (the acquire
  // load sees what the holders that let go before did).
  if (r->refs.load(std::memory_order_acquire) != 1 && r->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  if (r->inArena()) RWTextArena::release(r, r->bytes());
  else std::free(r);
}

template <class Unit>
RWClassicWString::Rep* RWClassicWString::make(const Unit* u, size_t n) {
  if (n == 0) return nullptr;
  if (n > kMaxLen) throw std::length_error("RWClassicWString too long");
  // Bytes (narrow text widened unit by unit) are a one-byte block as they are.
  constexpr bool kBytes = std::is_same_v<Unit, unsigned char>;
  unsigned code = 0;
  if constexpr (!kBytes) {
    uint32_t maxUnit = 0;
    for (size_t i = 0; i < n; ++i) maxUnit |= static_cast<uint32_t>(u[i]);
    code = maxUnit <= 0xFF ? 0 : maxUnit <= 0xFFFF ? 1 : 2;
  }
  size_t width = size_t{1} << code;
  const size_t bytes = sizeof(Rep) + n * width;
  uint32_t where = 0;
  void* mem = nullptr;
  if (RWTextArena* arena = RWTextArena::current()) {
    mem = arena->allocate(bytes);
    if (mem) where = Rep::kInArena;
  }
  if (!mem) mem = std::malloc(bytes);
  if (!mem) throw std::bad_alloc();
  Rep* r = new (mem) Rep;
  r->refs.store(1, std::memory_order_relaxed);
  r->lenWidth = static_cast<uint32_t>(n) | where | (code << 30);
  unsigned char* out = r->units();
  if constexpr (kBytes) {
    std::memcpy(out, u, n);
    return r;
  }
  for (size_t i = 0; i < n; ++i) {
    uint32_t v = static_cast<uint32_t>(u[i]);
    if (code == 0) out[i] = static_cast<unsigned char>(v);
    else if (code == 1) { uint16_t w = static_cast<uint16_t>(v); std::memcpy(out + 2 * i, &w, 2); }
    else std::memcpy(out + 4 * i, &v, 4);
  }
  return r;
}

RWClassicWString::Rep* RWClassicWString::makeFrom(std::u32string_view units) {
  return make(units.data(), units.size());
}

RWClassicWString::RWClassicWString(const wchar_t* s) : rep_(s ? make(s, std::wcslen(s)) : nullptr) {}
RWClassicWString::RWClassicWString(std::wstring_view s) : rep_(make(s.data(), s.size())) {}

RWClassicWString::RWClassicWString(const RWClassicCString& s, ascii_)
    : rep_(make(reinterpret_cast<const unsigned char*>(s.data()), s.length())) {}

RWClassicWString::RWClassicWString(const RWClassicCString& s, multiByte_) {
  std::u32string out;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t n = s.length(), i = 0;
  out.reserve(n);
  while (i < n) {
    unsigned char c = p[i];
    if (c < 0x80) { out.push_back(c); ++i; continue; }
    size_t need;
    uint32_t cp, min;
    if ((c & 0xE0) == 0xC0) { need = 1; cp = c & 0x1F; min = 0x80; }
    else if ((c & 0xF0) == 0xE0) { need = 2; cp = c & 0x0F; min = 0x800; }
    else if ((c & 0xF8) == 0xF0) { need = 3; cp = c & 0x07; min = 0x10000; }
    else { out.push_back(0xFFFD); ++i; continue; }
    size_t j = 1;
    for (; j <= need && i + j < n && (p[i + j] & 0xC0) == 0x80; ++j) cp = (cp << 6) | (p[i + j] & 0x3F);
    if (j <= need || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(0xFFFD);
      i += j;  // skip the lead byte and the continuation bytes seen
      continue;
    }
    out.push_back(cp);
    i += need + 1;
  }
  rep_ = makeFrom(out);
}

RWClassicWString::RWClassicWString(const RWClassicWString& o) noexcept : rep_(o.rep_) {
  if (rep_) rep_->refs.fetch_add(1, std::memory_order_relaxed);
}

RWClassicWString& RWClassicWString::operator=(const RWClassicWString& o) noexcept {
  if (o.rep_) o.rep_->refs.fetch_add(1, std::memory_order_relaxed);
  if (rep_) unref(rep_);
  rep_ = o.rep_;
  return *this;
}

RWClassicWString& RWClassicWString::operator=(RWClassicWString&& o) noexcept {
  if (this != &o) {
    if (rep_) unref(rep_);
    rep_ = o.rep_;
    o.rep_ = nullptr;
  }
  return *this;
}

RWClassicWString::~RWClassicWString() {
  if (rep_) unref(rep_);
}

size_t RWClassicWString::length() const noexcept { return rep_ ? rep_->len() : 0; }

wchar_t RWClassicWString::operator[](size_t i) const noexcept {
  assert(i < length() && "RWClassicWString index out of range");
  return static_cast<wchar_t>(rep_->at(i));
}

std::wstring RWClassicWString::toWString() const {
  std::wstring w(length(), L'\0');
  for (size_t i = 0; i < w.size(); ++i) w[i] = static_cast<wchar_t>(rep_->at(i));
  return w;
}

RWClassicCString RWClassicWString::toAscii() const {
  std::string s(length(), '\0');
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>(rep_->at(i) & 0xFF);
  return RWClassicCString(std::move(s));
}

RWClassicCString RWClassicWString::toUtf8() const {
  std::string s;
  s.reserve(length());
  for (size_t i = 0; i < length(); ++i) {
    uint32_t c = rep_->at(i);
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) s.push_back(static_cast<char>(c));
    else if (c < 0x800) { s.push_back(static_cast<char>(0xC0 | (c >> 6))); s.push_back(static_cast<char>(0x80 | (c & 0x3F))); }
    else if (c < 0x10000) {
      s.push_back(static_cast<char>(0xE0 | (c >> 12)));
      s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      s.push_back(static_cast<char>(0xF0 | (c >> 18)));
      s.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return RWClassicCString(std::move(s));
}

size_t RWClassicWString::index(wchar_t c, size_t start) const noexcept {
  for (size_t i = start; i < length(); ++i)
    if (rep_->at(i) == static_cast<uint32_t>(c)) return i;
  return npos;
}

size_t RWClassicWString::rindex(wchar_t c) const noexcept {
  for (size_t i = length(); i-- > 0;)
    if (rep_->at(i) == static_cast<uint32_t>(c)) return i;
  return npos;
}

void RWClassicWString::replaceAt(size_t pos, wchar_t c) {
  assert(pos < length());
  std::wstring w = toWString();
  w[pos] = c;
  *this = RWClassicWString(w);
}

void RWClassicWString::truncate(size_t n) {
  if (n >= length()) return;
  std::wstring w = toWString();
  w.resize(n);
  *this = RWClassicWString(w);
}

RWClassicWString& RWClassicWString::append(const RWClassicWString& s) {
  if (s.isNull()) return *this;
  if (isNull()) return *this = s;
  *this = RWClassicWString(toWString() + s.toWString());
  return *this;
}

size_t RWClassicWString::hash() const noexcept {
  // FNV-1a over the 32-bit unit values, so the block width does not matter;
  // one loop per width keeps the unit switch out of the loop.
  uint64_t h = 1469598103934665603ull;
  size_t n = length();
  if (n && rep_->widthCode() == 0) {
    const unsigned char* u = rep_->units();
    for (size_t i = 0; i < n; ++i) h = (h ^ u[i]) * 1099511628211ull;
  } else {
    for (size_t i = 0; i < n; ++i) h = (h ^ rep_->at(i)) * 1099511628211ull;
  }
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;  // mix, so that both the low and the high bits spread
  return static_cast<size_t>(h ^ (h >> 32));
}

bool RWClassicWString::isAscii() const noexcept {
  size_t n = length();
  if (!n) return true;
  if (rep_->widthCode() == 0) return rwBytesAreAscii(rep_->units(), n);
  uint32_t any = 0;
  for (size_t i = 0; i < n; ++i) any |= rep_->at(i);
  return any < 0x80;
}

const unsigned char* RWClassicWString::byteUnits() const noexcept {
  return rep_ && rep_->widthCode() == 0 ? rep_->units() : nullptr;
}

size_t RWClassicWString::heapBytes() const noexcept { return rep_ ? rep_->bytes() : 0; }

bool RWClassicWString::blockInArena() const noexcept { return rep_ && rep_->inArena(); }

uint32_t RWClassicWString::holders() const noexcept { return rep_ ? rep_->refs.load(std::memory_order_relaxed) : 0; }

bool operator==(const RWClassicWString& a, const RWClassicWString& b) noexcept {
  if (a.rep_ == b.rep_) return true;
  size_t n = a.length();
  if (n != b.length()) return false;
  if (a.rep_->widthCode() == b.rep_->widthCode())
    return std::memcmp(a.rep_->units(), b.rep_->units(), n << a.rep_->widthCode()) == 0;
  for (size_t i = 0; i < n; ++i)
    if (a.rep_->at(i) != b.rep_->at(i)) return false;
  return true;
}

bool operator<(const RWClassicWString& a, const RWClassicWString& b) noexcept {
  size_t n = std::min(a.length(), b.length());
  for (size_t i = 0; i < n; ++i) {
    uint32_t x = a.rep_->at(i), y = b.rep_->at(i);
    if (x != y) return x < y;
  }
  return a.length() < b.length();
}

size_t RWClassicWString::saveTo(unsigned char* out) const noexcept {
  size_t n = length(), k = 0;
  auto varint = [&](uint64_t v) {
    do {
      unsigned char b = v & 0x7F;
      v >>= 7;
      out[k++] = static_cast<unsigned char>(b | (v ? 0x80 : 0));
    } while (v);
  };
  varint(n);
  if (n && rep_->widthCode() == 0) {
    // Byte units, most of them ASCII: runs of eight units below 128 are
    // their own varints and are copied as they are.
    const unsigned char* u = rep_->units();
    size_t i = 0;
    while (i < n) {
      if (i + 8 <= n) {
        uint64_t w;
        std::memcpy(&w, u + i, 8);
        if (!(w & 0x8080808080808080ull)) {
          std::memcpy(out + k, &w, 8);
          k += 8;
          i += 8;
          continue;
        }
      }
      varint(u[i++]);
    }
    return k;
  }
  for (size_t i = 0; i < n; ++i) varint(rep_->at(i));
  return k;
}

void RWClassicWString::saveOn(RWvostream& s) const {
  // Encoded into one buffer (on the stack for names and short texts) and
  // handed to the stream in one put.
  unsigned char small[256];
  std::string big;
  unsigned char* out = small;
  if (savedSizeBound() > sizeof small) {
    big.resize(savedSizeBound());
    out = reinterpret_cast<unsigned char*>(big.data());
  }
  s.put(out, saveTo(out));
}

void RWClassicWString::restoreFrom(RWvistream& s) {
  if (rep_) {
    unref(rep_);
    rep_ = nullptr;
  }
  uint64_t n;
  if (!s.getVarint(n)) return;
  // Pure ASCII in memory (names, mostly): each unit is a one-byte varint
  // equal to the byte, so the bytes are the units of a one-byte block.
  std::string_view ahead = s.buffered();
  const bool inMemory = n <= ahead.size();
  if (inMemory && n <= kMaxLen) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(ahead.data());
    if (rwBytesAreAscii(bytes, static_cast<size_t>(n))) {
      rep_ = make(bytes, static_cast<size_t>(n));
      s.skip(static_cast<size_t>(n));
      return;
    }
  }
  // Each unit takes at least one byte: a length beyond what is left is damage.
  if (n > kMaxLen || (!inMemory && n > s.remaining())) { s.setFail(); return; }
  // Short texts (names, mostly) are decoded on the stack.
  char32_t small[64];
  std::u32string big;
  char32_t* units = small;
  if (n > std::size(small)) {
    big.resize(static_cast<size_t>(n));
    units = big.data();
  }
  for (size_t i = 0; i < n; ++i) {
    uint64_t v;
    if (!s.getVarint(v)) return;
    if (v > 0xFFFFFFFFu) { s.setFail(); return; }
    units[i] = static_cast<char32_t>(v);
  }
  rep_ = make(units, static_cast<size_t>(n));
}
