#include <kestrelmodel/host/RW/RWClassicWString.h>

#include <gtest/gtest.h>

#include <utility>

#include <kestrelmodel/host/ApiBaseTools/ApiSysStringConvertors.h>
#include <kestrelmodel/host/RW/RWStream.h>
#include <kestrelmodel/host/RW/RWTextArena.h>

namespace {

std::string saved(const RWClassicWString& s) {
  std::string out;
  RWByteOStream o(out);
  s.saveOn(o);
  return out;
}

struct SaveCase {
  const char* what;
  std::wstring text;
  std::string bytes;  // the known byte form
};

class RWClassicWStringSave : public ::testing::TestWithParam<SaveCase> {};

// Known bytes beside the round trip: a round trip alone passes when reader
// and writer share a mistake.
TEST_P(RWClassicWStringSave, KnownBytesAndRoundTrip) {
  const SaveCase& c = GetParam();
  RWClassicWString s(c.text);
  EXPECT_EQ(saved(s), c.bytes);
  std::string bytes = saved(s);
  RWByteIStream in(bytes);
  RWClassicWString back(L"junk");
  back.restoreFrom(in);
  EXPECT_TRUE(in.good());
  EXPECT_EQ(in.remaining(), 0u);
  EXPECT_EQ(back, s);
  EXPECT_EQ(back.toWString(), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, RWClassicWStringSave,
    ::testing::Values(SaveCase{"empty", L"", std::string("\x00", 1)},
                      SaveCase{"ascii", L"Ab", "\x02" "Ab"},
                      SaveCase{"latin", L"H\u00e9", "\x02" "H\xE9\x01"},
                      SaveCase{"bmp", L"\u20ac", "\x01\xAC\x41"},
                      SaveCase{"astral", L"\U0001F600", "\x01\x80\xEC\x07"},
                      SaveCase{"lone surrogate", std::wstring(1, wchar_t(0xD800)), "\x01\x80\xB0\x03"}),
    [](const auto& info) {
      std::string n = info.param.what;
      for (char& ch : n) if (ch == ' ') ch = '_';
      return n;
    });

TEST(RWClassicWString, RestoreFailsCleanlyOnEveryTruncation) {
  std::string bytes = saved(RWClassicWString(L"Gr\u00fc\u00dfe \U0001F600"));
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    SCOPED_TRACE(cut);
    std::string part = bytes.substr(0, cut);
    RWByteIStream in(part);
    RWClassicWString s(L"x");
    s.restoreFrom(in);
    EXPECT_FALSE(in.good());
    EXPECT_TRUE(s.isNull());
  }
}

// Texts read back to back from one stream: an all-ASCII run taken at once
// must leave the stream exactly where the next text starts, and a text whose
// bytes only look like ASCII up to a multi-byte unit must be decoded unit by unit.
TEST(RWClassicWString, RestoreBackToBackLeavesTheStreamAtTheNextText) {
  const std::wstring texts[] = {L"Part-000001-b", L"", L"H\u00e9llo", L"x", L"\u20ac", L"abc"};
  std::string bytes;
  for (const std::wstring& t : texts) bytes += saved(RWClassicWString(t));
  bytes += "\x7F";  // a byte after the last text, left unread
  RWByteIStream in(bytes);
  for (const std::wstring& t : texts) {
    SCOPED_TRACE(std::string(t.begin(), t.end()));
    RWClassicWString back(L"junk");
    back.restoreFrom(in);
    ASSERT_TRUE(in.good());
    EXPECT_EQ(back.toWString(), t);
    EXPECT_EQ(back.hash(), RWClassicWString(t).hash());
  }
  EXPECT_EQ(in.remaining(), 1u);
}

TEST(RWClassicWString, IsAsciiOverEveryBlockWidth) {
  const struct { std::wstring text; bool ascii; } cases[] = {
      {L"", true},          {L"Part-1", true},         {std::wstring(1, wchar_t(0x7F)), true},
      {L"\u0080", false},   {L"ab\u00e9", false},      {L"a\u20ac", false},
      {L"\U0001F600", false}, {std::wstring(1, wchar_t(0xD800)), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    EXPECT_EQ(RWClassicWString(c.text).isAscii(), c.ascii);
  }
}

TEST(RWClassicWString, ByteUnitsOnlyForTextStoredAByteAUnit) {
  const struct { std::wstring text; bool bytes; } cases[] = {
      {L"", false},       {L"Part 000123", true}, {L"ab\u00e9", true},
      {L"a\u20ac", false}, {L"\U0001F600", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    const RWClassicWString s(c.text);
    const unsigned char* units = s.byteUnits();
    ASSERT_EQ(units != nullptr, c.bytes);
    for (size_t i = 0; units && i < c.text.size(); ++i) EXPECT_EQ(units[i], static_cast<unsigned char>(c.text[i]));
  }
}

TEST(RWClassicWString, RestoreRejectsLengthBeyondInput) {
  std::string bytes = "\xFF\xFF\xFF\x7F";  // a huge length and no units
  RWByteIStream in(bytes);
  RWClassicWString s;
  s.restoreFrom(in);
  EXPECT_FALSE(in.good());
}

TEST(RWClassicWString, CopiesShareAndCompareByText) {
  RWClassicWString a(L"name");
  RWClassicWString b = a;
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.hash(), RWClassicWString(std::wstring(L"name")).hash());
  b.append(RWClassicWString(L"!"));
  EXPECT_EQ(a.toWString(), L"name");
  EXPECT_EQ(b.toWString(), L"name!");
  // Equal text in blocks of different width.
  RWClassicWString narrow(L"abc");
  RWClassicWString wide(std::wstring(L"abc\u20ac"));
  wide.truncate(3);
  EXPECT_EQ(narrow, wide);
  EXPECT_EQ(narrow.hash(), wide.hash());
}

// A difference in any unit, first, last or between, or in the length
// alone changes the hash.
TEST(RWClassicWString, HashTellsTextsOfByteUnitsApart) {
  const std::pair<std::wstring, std::wstring> cases[] = {
      {L"Part 000123", L"Part 000124"},
      {L"Part 000123", L"part 000123"},
      {L"abcdefgh", L"abcdefgi"},
      {L"abcdefgh", L"abcdefg"},
      {L"abcdefghi", L"abcdefghj"},
      {L"abcdefghijklmnop", L"abcdefghijklmnoq"},
      {L"a", std::wstring(L"a\0", 2)},
      {L"", std::wstring(1, L'\0')},
      {L"\u00e9t\u00e9", L"\u00e9t\u00e8"},
  };
  for (const auto& [a, b] : cases) {
    SCOPED_TRACE(testing::Message() << a.size() << " and " << b.size() << " units");
    EXPECT_NE(RWClassicWString(a).hash(), RWClassicWString(b).hash());
    EXPECT_EQ(RWClassicWString(a).hash(), RWClassicWString(std::wstring(a)).hash());
  }
}

TEST(RWClassicWString, NarrowConstructors) {
  RWClassicCString utf8("Gr\xC3\xBC\xC3\x9F" "e");
  EXPECT_EQ(RWClassicWString(utf8, RWClassicWString::multiByte).toWString(), L"Gr\u00fc\u00dfe");
  // The ASCII widening takes each byte as it is.
  EXPECT_EQ(RWClassicWString(utf8, RWClassicWString::ascii).length(), utf8.length());
  // Invalid sequences become U+FFFD, one per bad sequence.
  RWClassicCString bad("a\xC3" "b\xFF");
  EXPECT_EQ(RWClassicWString(bad, RWClassicWString::multiByte).toWString(), L"a\ufffdb\ufffd");
  // An encoded surrogate and an overlong form are invalid too.
  EXPECT_EQ(RWClassicWString(RWClassicCString("\xED\xA0\x80"), RWClassicWString::multiByte).toWString(), L"\ufffd");
  EXPECT_EQ(RWClassicWString(RWClassicCString("\xC0\xAF"), RWClassicWString::multiByte).toWString(), L"\ufffd");
}

TEST(ApiSysStringConvertors, EncodesUtf8AndFailsOnNonScalarValues) {
  RWClassicCString out;
  ASSERT_TRUE(ApiSysStringConvertors::UnicodeToRWCString(RWClassicWString(L"\u00e9\U0001F600"), out));
  EXPECT_EQ(out.str(), "\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_FALSE(out.isAscii());
  EXPECT_FALSE(ApiSysStringConvertors::UnicodeToRWCString(RWClassicWString(std::wstring(L"a") + wchar_t(0xDC00)), out));
  EXPECT_FALSE(ApiSysStringConvertors::UnicodeToRWCString(RWClassicWString(std::wstring(1, wchar_t(0x110000))), out));
  ASSERT_TRUE(ApiSysStringConvertors::UnicodeToRWCString(RWClassicWString(), out));
  EXPECT_TRUE(out.isNull());
}

TEST(RWClassicCString, IsAsciiAndToLower) {
  RWClassicCString s("Model.JT");
  EXPECT_TRUE(s.isAscii());
  s.toLower();
  EXPECT_EQ(s.str(), "model.jt");
  EXPECT_FALSE(RWClassicCString("\xC3\xA9").isAscii());
}

// The ASCII checks read several bytes at once: a byte of 0x80 or more is
// found wherever it stands, in texts of every length around a word's.
TEST(RWClassicCString, IsAsciiFindsANonAsciiByteAtEveryPosition) {
  for (size_t n = 0; n <= 20; ++n) {
    std::string text(n, 'a');
    EXPECT_TRUE(RWClassicCString(text).isAscii()) << n;
    EXPECT_TRUE(RWClassicWString(RWClassicCString(text), RWClassicWString::ascii).isAscii()) << n;
    for (size_t at = 0; at < n; ++at) {
      SCOPED_TRACE(std::to_string(n) + " bytes, at " + std::to_string(at));
      std::string high = text;
      high[at] = static_cast<char>(0xE9);
      EXPECT_FALSE(RWClassicCString(high).isAscii());
      RWClassicWString wide(RWClassicCString(high), RWClassicWString::ascii);
      EXPECT_FALSE(wide.isAscii());
      ASSERT_EQ(wide.length(), n);
      EXPECT_EQ(wide[at], wchar_t(0xE9)) << "widened byte for byte";
    }
  }
}

// Regression: narrow text widened byte for byte took its block from the heap
// even while a text arena was current.
TEST(RWClassicWString, NarrowTextWidenedInAnArenaScopeLiesInTheArena) {
  RWTextArena arena;
  RWClassicWString widened;
  {
    RWTextArenaScope scope(&arena);
    widened = RWClassicWString(RWClassicCString("Part 000123"), RWClassicWString::ascii);
  }
  EXPECT_TRUE(widened.blockInArena());
  EXPECT_EQ(widened, RWClassicWString(L"Part 000123"));
  EXPECT_TRUE(widened.isAscii());
}

// A text made in an arena (a byte-unit text there keeps its length out of
// its block) answers every question as the same text on the heap does,
// alone, copied and changed.
TEST(RWClassicWString, TextsInAnArenaBehaveAsOnTheHeap) {
  const std::wstring texts[] = {
      L"P",
      L"Part 000123",
      L"Description of part 000123, created by bench",
      L"caf\u00e9 \u00ff",
      L"H\u00e9 \u20ac",
      L"\U0001F600 x",
      std::wstring(1000, L'n'),
  };
  RWTextArena arena;
  for (const std::wstring& text : texts) {
    SCOPED_TRACE(testing::Message() << text.size() << " units, first " << static_cast<uint32_t>(text[0]));
    RWClassicWString inArena;
    {
      RWTextArenaScope scope(&arena);
      inArena = RWClassicWString(text);
    }
    const RWClassicWString onHeap(text);
    ASSERT_TRUE(inArena.blockInArena());
    EXPECT_FALSE(onHeap.blockInArena());
    EXPECT_EQ(inArena.toWString(), text);
    EXPECT_EQ(inArena.length(), text.size());
    EXPECT_EQ(inArena, onHeap);
    EXPECT_EQ(onHeap, inArena);
    EXPECT_FALSE(inArena < onHeap || onHeap < inArena);
    EXPECT_EQ(inArena.hash(), onHeap.hash());
    EXPECT_EQ(inArena.isAscii(), onHeap.isAscii());
    EXPECT_EQ(inArena.byteUnits() != nullptr, onHeap.byteUnits() != nullptr);
    EXPECT_EQ(inArena.heapBytes(), onHeap.heapBytes());
    EXPECT_EQ(saved(inArena), saved(onHeap));
    EXPECT_EQ(inArena.toUtf8(), onHeap.toUtf8());
    EXPECT_EQ(inArena.index(text.back()), onHeap.index(text.back()));
    EXPECT_EQ(inArena.rindex(text[0]), onHeap.rindex(text[0]));
    EXPECT_NE(inArena, RWClassicWString(text + L"!"));
    EXPECT_TRUE(inArena < RWClassicWString(text + L"!"));
    {
      RWClassicWString copy = inArena;
      EXPECT_EQ(copy.block(), inArena.block());
      copy.append(RWClassicWString(L"!"));
      EXPECT_EQ(copy.toWString(), text + L"!");
      EXPECT_NE(copy.block(), inArena.block()) << "a changed copy makes its own block";
      EXPECT_EQ(inArena.toWString(), text);
    }
    RWClassicWString cut = inArena;
    cut.truncate(text.size() - 1);
    EXPECT_EQ(cut.toWString(), text.substr(0, text.size() - 1));
    EXPECT_EQ(inArena.toWString(), text);
  }
}

}  // namespace
