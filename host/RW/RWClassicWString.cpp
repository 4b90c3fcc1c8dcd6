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

// The shared blocks. A Rep: the counter of its holders, length and unit
// width, then the units; on the heap, or in a text arena's slab
// (RWTextArena). A short block: byte units alone, only in an arena's slab,
// its length in the string's word above the address (kShortTag set); its
// holders are counted on its slab (RWTextArena::addHolder), which lives as
// long as any of them. So a name or a description read from a file takes
// its units and nothing more, and letting it go touches only its slab.
struct RWClassicWString::Rep {
  static constexpr uint32_t kInArena = 1u << 29;
  std::atomic<uint32_t> refs;
  uint32_t lenWidth;  // length in the low 29 bits; the arena flag; width code (0: 1, 1: 2, 2: 4 bytes) above

  size_t len() const { return lenWidth & 0x1FFFFFFFu; }
  unsigned widthCode() const { return lenWidth >> 30; }
  bool inArena() const { return lenWidth & kInArena; }
  size_t bytes() const { return sizeof(Rep) + len() * (size_t{1} << widthCode()); }
  unsigned char* units() { return reinterpret_cast<unsigned char*>(this + 1); }
};

namespace {

constexpr size_t kMaxLen = 0x1FFFFFFFu;

// The word of a short block: the tag, the length, the block's address.
constexpr uintptr_t kShortTag = uintptr_t{1} << 63;
constexpr unsigned kAddressBits = 48;
constexpr uintptr_t kAddressMask = (uintptr_t{1} << kAddressBits) - 1;
constexpr size_t kShortMaxLen = 0x7FFF;
static_assert(sizeof(uintptr_t) == 8, "the short form needs 64-bit words");

inline bool isShort(uintptr_t w) { return w & kShortTag; }
inline void* blockOf(uintptr_t w) { return reinterpret_cast<void*>(isShort(w) ? w & kAddressMask : w); }
// A Rep's counter (no short block has one).
inline std::atomic<uint32_t>& refsOf(uintptr_t w) { return *reinterpret_cast<std::atomic<uint32_t>*>(w); }
// One more holder of the block of `w` (not empty).
inline void addHolder(uintptr_t w) {
  if (isShort(w)) RWTextArena::addHolder(blockOf(w));
  else refsOf(w).fetch_add(1, std::memory_order_relaxed);
}
inline size_t shortLen(uintptr_t w) { return (w >> kAddressBits) & kShortMaxLen; }

}  // namespace

// Where a string's units are, however its block is made.
struct RWClassicWString::Units {
  const unsigned char* p = nullptr;
  size_t n = 0;
  unsigned code = 0;  // width code, as Rep's

  uint32_t at(size_t i) const {
    switch (code) {
      case 0: return p[i];
      case 1: { uint16_t u; std::memcpy(&u, p + 2 * i, 2); return u; }
      default: { uint32_t u; std::memcpy(&u, p + 4 * i, 4); return u; }
    }
  }
  size_t bytes() const { return n << code; }
};

// Inline: every question asked of a string starts here, and a call through
// the library's symbol table would cost more than the answer.
inline RWClassicWString::Units RWClassicWString::units() const noexcept {
  if (isShort(word_)) return {static_cast<const unsigned char*>(blockOf(word_)), shortLen(word_), 0};
  if (!word_) return {};
  Rep* r = reinterpret_cast<Rep*>(word_);
  return {r->units(), r->len(), r->widthCode()};
}

void RWClassicWString::unref(uintptr_t w) noexcept {
  if (isShort(w)) {
    RWTextArena::dropHolder(blockOf(w));
    return;
  }
  // The only holder frees without the atomic decrement: no other string
  // shares the block, so none can change the count meanwhile (the acquire
  // load sees what the holders that let go before did).
  std::atomic<uint32_t>& refs = refsOf(w);
  if (refs.load(std::memory_order_acquire) != 1 && refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  Rep* r = reinterpret_cast<Rep*>(w);
  if (r->inArena()) RWTextArena::release(r, r->bytes());
  else std::free(r);
}

template <class Unit>
uintptr_t RWClassicWString::make(const Unit* u, size_t n) {
  if (n == 0) return 0;
  if (n > kMaxLen) throw std::length_error("RWClassicWString too long");
  // Bytes (narrow text widened unit by unit) are a one-byte block as they are.
  constexpr bool kBytes = std::is_same_v<Unit, unsigned char>;
  unsigned code = 0;
  if constexpr (!kBytes) {
    uint32_t maxUnit = 0;
    for (size_t i = 0; i < n; ++i) maxUnit |= static_cast<uint32_t>(u[i]);
    code = maxUnit <= 0xFF ? 0 : maxUnit <= 0xFFFF ? 1 : 2;
  }
  auto copyUnits = [&](unsigned char* out) {
    if constexpr (kBytes) {
      std::memcpy(out, u, n);
    } else {
      for (size_t i = 0; i < n; ++i) {
        uint32_t v = static_cast<uint32_t>(u[i]);
        if (code == 0) out[i] = static_cast<unsigned char>(v);
        else if (code == 1) { uint16_t w = static_cast<uint16_t>(v); std::memcpy(out + 2 * i, &w, 2); }
        else std::memcpy(out + 4 * i, &v, 4);
      }
    }
  };
  RWTextArena* arena = RWTextArena::current();
  if (arena && code == 0 && n <= kShortMaxLen) {
    if (void* mem = arena->allocate(n)) {
      const auto at = reinterpret_cast<uintptr_t>(mem);
      if (at <= kAddressMask) {
        copyUnits(static_cast<unsigned char*>(mem));
        return kShortTag | (static_cast<uintptr_t>(n) << kAddressBits) | at;
      }
      RWTextArena::release(mem, n);  // an address the word cannot hold
      arena = nullptr;
    }
  }
  const size_t width = size_t{1} << code;
  const size_t bytes = sizeof(Rep) + n * width;
  uint32_t where = 0;
  void* mem = nullptr;
  if (arena) {
    mem = arena->allocate(bytes);
    if (mem) where = Rep::kInArena;
  }
  if (!mem) mem = std::malloc(bytes);
  if (!mem) throw std::bad_alloc();
  Rep* r = new (mem) Rep;
  r->refs.store(1, std::memory_order_relaxed);
  r->lenWidth = static_cast<uint32_t>(n) | where | (code << 30);
  copyUnits(r->units());
  return reinterpret_cast<uintptr_t>(r);
}

uintptr_t RWClassicWString::makeFrom(std::u32string_view units) {
  return make(units.data(), units.size());
}

RWClassicWString::RWClassicWString(const wchar_t* s) : word_(s ? make(s, std::wcslen(s)) : 0) {}
RWClassicWString::RWClassicWString(std::wstring_view s) : word_(make(s.data(), s.size())) {}

RWClassicWString::RWClassicWString(const RWClassicCString& s, ascii_)
    : word_(make(reinterpret_cast<const unsigned char*>(s.data()), s.length())) {}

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
  word_ = makeFrom(out);
}

RWClassicWString::RWClassicWString(const RWClassicWString& o) noexcept : word_(o.word_) {
  if (word_) addHolder(word_);
}

RWClassicWString& RWClassicWString::operator=(const RWClassicWString& o) noexcept {
  if (o.word_) addHolder(o.word_);
  if (word_) unref(word_);
  word_ = o.word_;
  return *this;
}

RWClassicWString& RWClassicWString::operator=(RWClassicWString&& o) noexcept {
  if (this != &o) {
    if (word_) unref(word_);
    word_ = o.word_;
    o.word_ = 0;
  }
  return *this;
}

RWClassicWString::~RWClassicWString() {
  if (word_) unref(word_);
}

size_t RWClassicWString::length() const noexcept {
  if (isShort(word_)) return shortLen(word_);
  return word_ ? reinterpret_cast<const Rep*>(word_)->len() : 0;
}

wchar_t RWClassicWString::operator[](size_t i) const noexcept {
  assert(i < length() && "RWClassicWString index out of range");
  return static_cast<wchar_t>(units().at(i));
}

std::wstring RWClassicWString::toWString() const {
  const Units u = units();
  std::wstring w(u.n, L'\0');
  for (size_t i = 0; i < w.size(); ++i) w[i] = static_cast<wchar_t>(u.at(i));
  return w;
}

RWClassicCString RWClassicWString::toAscii() const {
  const Units u = units();
  std::string s(u.n, '\0');
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>(u.at(i) & 0xFF);
  return RWClassicCString(std::move(s));
}

RWClassicCString RWClassicWString::toUtf8() const {
  const Units u = units();
  std::string s;
  s.reserve(u.n);
  for (size_t i = 0; i < u.n; ++i) {
    uint32_t c = u.at(i);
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
  const Units u = units();
  for (size_t i = start; i < u.n; ++i)
    if (u.at(i) == static_cast<uint32_t>(c)) return i;
  return npos;
}

size_t RWClassicWString::rindex(wchar_t c) const noexcept {
  const Units u = units();
  for (size_t i = u.n; i-- > 0;)
    if (u.at(i) == static_cast<uint32_t>(c)) return i;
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
  const Units u = units();
  if (u.code == 0) {
    for (size_t i = 0; i < u.n; ++i) h = (h ^ u.p[i]) * 1099511628211ull;
  } else {
    for (size_t i = 0; i < u.n; ++i) h = (h ^ u.at(i)) * 1099511628211ull;
  }
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;  // mix, so that both the low and the high bits spread
  return static_cast<size_t>(h ^ (h >> 32));
}

bool RWClassicWString::isAscii() const noexcept {
  const Units u = units();
  if (u.code == 0) return rwBytesAreAscii(u.p, u.n);
  uint32_t any = 0;
  for (size_t i = 0; i < u.n; ++i) any |= u.at(i);
  return any < 0x80;
}

const unsigned char* RWClassicWString::byteUnits() const noexcept {
  const Units u = units();
  return u.n && u.code == 0 ? u.p : nullptr;
}

size_t RWClassicWString::heapBytes() const noexcept {
  // A short block counts as the Rep of its text would: the figure does not
  // depend on where the text was made (the short block takes 8 bytes less).
  if (isShort(word_)) return sizeof(Rep) + shortLen(word_);
  return word_ ? reinterpret_cast<const Rep*>(word_)->bytes() : 0;
}

const void* RWClassicWString::block() const noexcept { return word_ ? blockOf(word_) : nullptr; }

bool RWClassicWString::blockInArena() const noexcept {
  return isShort(word_) || (word_ && reinterpret_cast<const Rep*>(word_)->inArena());
}

uint32_t RWClassicWString::holders() const noexcept {
  if (!word_) return 0;
  return isShort(word_) ? 1 : refsOf(word_).load(std::memory_order_relaxed);
}

bool operator==(const RWClassicWString& a, const RWClassicWString& b) noexcept {
  if (a.word_ == b.word_) return true;
  const RWClassicWString::Units x = a.units(), y = b.units();
  if (x.n != y.n) return false;
  if (x.code == y.code) return std::memcmp(x.p, y.p, x.bytes()) == 0;
  for (size_t i = 0; i < x.n; ++i)
    if (x.at(i) != y.at(i)) return false;
  return true;
}

bool operator<(const RWClassicWString& a, const RWClassicWString& b) noexcept {
  const RWClassicWString::Units x = a.units(), y = b.units();
  size_t n = std::min(x.n, y.n);
  for (size_t i = 0; i < n; ++i) {
    uint32_t p = x.at(i), q = y.at(i);
    if (p != q) return p < q;
  }
  return x.n < y.n;
}

size_t RWClassicWString::saveTo(unsigned char* out) const noexcept {
  const Units text = units();
  size_t n = text.n, k = 0;
  auto varint = [&](uint64_t v) {
    do {
      unsigned char b = v & 0x7F;
      v >>= 7;
      out[k++] = static_cast<unsigned char>(b | (v ? 0x80 : 0));
    } while (v);
  };
  varint(n);
  if (text.code == 0) {
    // Byte units, most of them ASCII: runs of eight units below 128 are
    // their own varints and are copied as they are.
    const unsigned char* u = text.p;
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
  for (size_t i = 0; i < n; ++i) varint(text.at(i));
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

bool RWClassicWString::restoreFromAscii(std::string_view units) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(units.data());
  if (units.size() > kMaxLen || !rwBytesAreAscii(bytes, units.size())) return false;
  if (word_) {
    unref(word_);
    word_ = 0;
  }
  word_ = make(bytes, units.size());
  return true;
}

void RWClassicWString::restoreFrom(RWvistream& s) {
  if (word_) {
    unref(word_);
    word_ = 0;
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
      word_ = make(bytes, static_cast<size_t>(n));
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
  word_ = make(units, static_cast<size_t>(n));
}
