// Wide text: a sequence of wchar_t code units (on this platform 32-bit values;
// any value, lone surrogates included, is kept as given).
//
// The text lives in one immutable, reference-counted block shared by copies
// (on the heap, or in the text arena current when it was made: RWTextArena),
// stored with the narrowest unit width that holds every unit (1, 2 or 4
// bytes). A text of byte units in an arena is its units alone: its length
// lies in the string beside the block's address, and its holders are
// counted on the arena's slab, so that a name takes no more than its units.
// Display names are copied into undo actions, index entries and observer
// data all the time; sharing makes those copies a counter increment and
// keeps a short name to a single small allocation. Changing a string makes
// it its own block first. The counters are atomic, so distinct strings
// sharing a block may be used from different threads.
//
// Stream form (saveOn/restoreFrom), portable and lossless: the number of units
// as an unsigned LEB128 varint, then each unit as an unsigned LEB128 varint of
// its 32-bit value. "Hé" is 02 48 E9 01. See docs/object-file-format.md.
#ifndef KV_HOST_RW_RWCLASSICWSTRING_H
#define KV_HOST_RW_RWCLASSICWSTRING_H

#include <kestrelmodel/host/KvHostExport.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <kestrelmodel/host/RW/RWClassicCString.h>

class RWvostream;
class RWvistream;

class KVHOST_API RWClassicWString {
 public:
  // Tags of the constructors from narrow text.
  enum ascii_ { ascii };          // widen byte by byte
  enum multiByte_ { multiByte };  // decode UTF-8; an invalid sequence becomes U+FFFD

  RWClassicWString() noexcept = default;
  RWClassicWString(const wchar_t* s);         // NOLINT: implicit, literals are common
  RWClassicWString(std::wstring_view s);      // NOLINT
  RWClassicWString(const std::wstring& s) : RWClassicWString(std::wstring_view(s)) {}  // NOLINT
  RWClassicWString(const RWClassicCString& s, ascii_);
  RWClassicWString(const RWClassicCString& s, multiByte_);
  RWClassicWString(const RWClassicWString& o) noexcept;
  RWClassicWString(RWClassicWString&& o) noexcept : word_(o.word_) { o.word_ = 0; }
  RWClassicWString& operator=(const RWClassicWString& o) noexcept;
  RWClassicWString& operator=(RWClassicWString&& o) noexcept;
  ~RWClassicWString();

  size_t length() const noexcept;
  bool isNull() const noexcept { return length() == 0; }
  // REQUIRES: i < length().
  wchar_t operator[](size_t i) const noexcept;

  std::wstring toWString() const;
  // Each unit's low 8 bits; meant for text known to be ASCII (paths made here).
  RWClassicCString toAscii() const;
  // UTF-8 of the text; units that are no Unicode scalar value become U+FFFD.
  RWClassicCString toUtf8() const;

  // Position of the first `c` at or after `start`, or npos.
  size_t index(wchar_t c, size_t start = 0) const noexcept;
  // Position of the last `c`, or npos.
  size_t rindex(wchar_t c) const noexcept;
  // Replaces the unit at `pos` (REQUIRES: pos < length()).
  void replaceAt(size_t pos, wchar_t c);
  // Keeps the first `n` units.
  void truncate(size_t n);
  RWClassicWString& append(const RWClassicWString& s);

  // Hash of the text (equal texts hash equal whatever their block width).
  size_t hash() const noexcept;
  // True when every unit is below 128 (the empty string included).
  bool isAscii() const noexcept;
  // The units as bytes when the text is stored one byte a unit (every unit
  // below 256), else null; valid while this string lives unchanged.
  const unsigned char* byteUnits() const noexcept;
  // Bytes of heap this string accounts for (its block, as a heap block of
  // its text takes them), for memory figures.
  size_t heapBytes() const noexcept;
  // The text's block (null for the empty string) and how many strings share
  // it, for counting the memory a holder keeps alone.
  const void* block() const noexcept;
  // Whether the block lies in a text arena's slab (RWTextArena), not in a
  // heap block of its own.
  bool blockInArena() const noexcept;
  // How many strings share the block, where the block counts them; 1 for a
  // text of byte units in an arena, whose slab counts its holders with those
  // of its other texts (it is taken as held alone).
  uint32_t holders() const noexcept;

  void saveOn(RWvostream& s) const;
  // The stream form's bytes, as saveOn puts them, into `out`, which holds
  // at least savedSizeBound() bytes; answers how many.
  size_t saveTo(unsigned char* out) const noexcept;
  size_t savedSizeBound() const noexcept { return 10 + 5 * length(); }  // a count, at most 5 bytes a unit
  // On a malformed or truncated form the stream fails and the string is empty.
  void restoreFrom(RWvistream& s);
  // The text whose units are the bytes `units`, as restoreFrom makes it of
  // their stream form, when every byte is below 128 (true); false, the
  // string unchanged, otherwise. For readers that decode a form in place.
  bool restoreFromAscii(std::string_view units);

  friend KVHOST_API bool operator==(const RWClassicWString& a, const RWClassicWString& b) noexcept;
  friend bool operator!=(const RWClassicWString& a, const RWClassicWString& b) noexcept { return !(a == b); }
  friend KVHOST_API bool operator<(const RWClassicWString& a, const RWClassicWString& b) noexcept;

  static constexpr size_t npos = static_cast<size_t>(-1);

 private:
  struct Rep;
  struct Units;
  template <class Unit> static uintptr_t make(const Unit* units, size_t n);
  static uintptr_t makeFrom(std::u32string_view units);
  static void unref(uintptr_t word) noexcept;
  Units units() const noexcept;

  // 0 for the empty string; else the block's address, with the length of a
  // short block (see the .cpp).
  uintptr_t word_ = 0;
};

struct KVHOST_API RWClassicWStringHash {
  size_t operator()(const RWClassicWString& s) const noexcept { return s.hash(); }
};

#endif
