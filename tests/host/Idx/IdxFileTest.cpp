#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <kestrelmodel/host/Idx/IdxIFile.h>
#include <kestrelmodel/host/Idx/IdxOFile.h>
#include <kestrelmodel/host/Idx/IdxSpecificObject.h>
#include <kestrelmodel/host/RW/RWClassicWString.h>

namespace {

using WStringObj = IdxSpecificObject<RWClassicWString>;

std::string fromHex(const std::string& hex) {
  std::string out;
  int hi = -1;
  for (char c : hex) {
    int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (v < 0) continue;
    if (hi < 0) hi = v;
    else { out.push_back(static_cast<char>(hi * 16 + v)); hi = -1; }
  }
  return out;
}

// One entry: a number, then a record 0 holding a string.
std::string smallFile(const RWClassicWString& text = L"H\u00e9") {
  IdxOFile f;
  f.putVarint(7);
  f.beginRecord(0);
  RWClassicWString copy = text;
  f << WStringObj(copy);
  f.endRecord();
  f.endRecords();
  return f.finish(1, 1, 1);
}

// An object that writes given bytes and reads back a given number of them.
class RawObj : public IdxObject {
 public:
  RawObj(std::string out, size_t readCount) : out_(std::move(out)), readCount_(readCount) {}
  RWvostream& write(RWvostream& s) const override { s.put(out_.data(), out_.size()); return s; }
  RWvistream& read(RWvistream& s) override {
    in_.resize(readCount_);
    s.get(in_.data(), readCount_);
    return s;
  }
  std::string in_;

 private:
  std::string out_;
  size_t readCount_;
};

// Reads `bytes` as a file piece by piece; `reads` counts the reads.
IdxIFile::ReadAt readerOf(const std::string& bytes, size_t* reads = nullptr) {
  return [&bytes, reads](uint64_t offset, char* out, size_t n, size_t& got) {
    if (reads) ++*reads;
    got = offset < bytes.size() ? std::min<size_t>(n, bytes.size() - offset) : 0;
    std::copy_n(bytes.data() + std::min<size_t>(offset, bytes.size()), got, out);
    return true;
  };
}

// The bytes were worked out with an independent CRC-32C; they are the
// example of docs/object-file-format.md's container section.
TEST(IdxFileTest, KnownBytesOfASmallFile) {
  EXPECT_EQ(smallFile(), fromHex("4b564442 0100 0100 337038a9"       // header
                                 "09000000 070105040248e90100 1d987c96"  // one block
                                 "00000000 0100000000000000 0900000000000000 3d22ce45"));  // trailer
}

TEST(IdxFileTest, RoundTripOfValuesRecordsAndObjects) {
  IdxOFile out;
  const uint64_t numbers[] = {0, 1, 127, 128, 16383, 16384, 0xFFFFFFFFull, ~0ull};
  for (uint64_t n : numbers) out.putVarint(n);
  const int64_t signedNumbers[] = {0, -1, 1, -64, 63, INT64_MIN, INT64_MAX};
  for (int64_t n : signedNumbers) out.putSignedVarint(n);
  // A record long enough to need a two-byte length, then one with a lone
  // surrogate and an empty string.
  RWClassicWString longText(std::wstring(300, L'x'));
  RWClassicWString odd(std::wstring(L"a\xD800z"));
  RWClassicWString empty;
  out.beginRecord(0);
  out << WStringObj(longText);
  out.endRecord();
  out.beginRecord(70000);
  out << WStringObj(odd) << WStringObj(empty);
  out.endRecord();
  out.endRecords();
  ASSERT_TRUE(out.good());
  std::string file = out.finish(1, 0, 3);

  IdxIFile in;
  ASSERT_TRUE(in.open(file)) << in.errorText();
  EXPECT_EQ(in.majorVersion(), 1);
  EXPECT_EQ(in.minorVersion(), 0);
  EXPECT_EQ(in.entryCount(), 3u);
  for (uint64_t n : numbers) {
    uint64_t v;
    ASSERT_TRUE(in.getVarint(v));
    EXPECT_EQ(v, n);
  }
  for (int64_t n : signedNumbers) {
    int64_t v;
    ASSERT_TRUE(in.getSignedVarint(v));
    EXPECT_EQ(v, n);
  }
  uint32_t tag;
  RWClassicWString a, b(L"not empty"), c(L"not empty");
  WStringObj objA(a), objB(b), objC(c);
  ASSERT_TRUE(in.nextRecord(tag));
  EXPECT_EQ(tag, 0u);
  in >> objA;
  EXPECT_TRUE(in.atEnd()) << "the record holds one object";
  in.endRecord();
  ASSERT_TRUE(in.nextRecord(tag));
  EXPECT_EQ(tag, 70000u);
  in >> objB >> objC;
  in.endRecord();
  EXPECT_FALSE(in.nextRecord(tag)) << "the list of records ends";
  EXPECT_TRUE(in.good()) << in.errorText();
  EXPECT_TRUE(in.atEnd());
  EXPECT_EQ(a, longText);
  EXPECT_EQ(b, odd);
  EXPECT_EQ(c, empty);
}

// A reader that does not know a record skips it whole, whatever it holds.
TEST(IdxFileTest, EndRecordSkipsWhatWasNotRead) {
  IdxOFile out;
  RWClassicWString first(L"first"), second(L"second");
  out.beginRecord(3);
  out << WStringObj(first) << WStringObj(second);
  out.endRecord();
  out.putVarint(99);
  std::string file = out.finish(1, 1, 1);

  IdxIFile in;
  ASSERT_TRUE(in.open(file));
  uint32_t tag;
  ASSERT_TRUE(in.nextRecord(tag));
  RWClassicWString got;
  WStringObj obj(got);
  in >> obj;
  in.endRecord();
  uint64_t v;
  ASSERT_TRUE(in.getVarint(v));
  EXPECT_EQ(v, 99u);
  EXPECT_EQ(got, first);
}

// Bodies beyond one block are cut into 64 KiB blocks and joined again; the
// offsets of failures are offsets in the file, across the block headers.
TEST(IdxFileTest, BodiesOfSeveralBlocks) {
  IdxOFile out;
  const size_t n = 150000;
  for (size_t i = 0; i < n; ++i) out.putByte(static_cast<uint8_t>(i * 7));
  std::string file = out.finish(1, 1, n);
  // Two full blocks and a third of 150000 - 131072 bytes.
  EXPECT_EQ(file.size(), 12 + 3 * 8 + n + 24);

  // Joined into a copy, in place in bytes handed over, or a window at a time.
  for (const char* how : {"copied", "in place", "streamed"}) {
    SCOPED_TRACE(how);
    std::string mine = file;
    IdxIFile in;
    const bool opened = how[0] == 'c'   ? in.open(file)
                        : how[0] == 'i' ? in.openInPlace(mine)
                                        : in.openStreamed(readerOf(file), file.size());
    ASSERT_TRUE(opened) << in.errorText();
    std::string body(n, '\0');
    ASSERT_TRUE(in.getBytes(body.data(), n));
    for (size_t i = 0; i < n; ++i)
      ASSERT_EQ(static_cast<uint8_t>(body[i]), static_cast<uint8_t>(i * 7)) << i;
    uint8_t extra;
    EXPECT_FALSE(in.getByte(extra));
    // Body byte n sits after three block headers and two block checksums.
    EXPECT_EQ(in.errorOffset(), 12u + 4 + 65536 + 4 + 4 + 65536 + 4 + 4 + (n - 131072));
    EXPECT_NE(in.errorText().find("needs 1 bytes, 0 left"), std::string::npos) << in.errorText();
  }
}

// A file read piece by piece reads as the whole file does: objects larger
// than a window, a record skipped across several, varints and frames across
// the blocks' ends. Only a sound container opens so; a block that changes
// before the body reaches it fails the file there.
TEST(IdxFileTest, StreamedFilesReadAsWholeOnes) {
  IdxOFile out;
  RWClassicWString big(std::wstring(3'000'000, L'\u00e9'));  // two bytes a unit: 6 MB
  RWClassicWString skipped(std::wstring(2'500'000, L'x'));
  const size_t n = 40000;
  for (size_t i = 0; i < n; ++i) {
    out.putVarint(i * 977);
    if (i == 7) {
      out.beginRecord(0);
      out << WStringObj(big);
      out.endRecord();
    }
    if (i == 20000) {
      out.beginRecord(1);
      out << WStringObj(skipped);
      out.endRecord();
    }
  }
  const std::string file = out.finish(1, 2, n);
  auto readAll = [&](IdxIFile& in, RWClassicWString& got) {
    for (size_t i = 0; i < n; ++i) {
      uint64_t v;
      if (!in.getVarint(v) || v != i * 977) return false;
      uint32_t tag;
      if (i == 7) {
        WStringObj obj(got);
        if (!in.nextRecord(tag)) return false;
        in >> obj;
        in.endRecord();
      }
      if (i == 20000) {
        if (!in.nextRecord(tag)) return false;
        in.endRecord();
      }
    }
    return in.good() && in.atEnd();
  };
  IdxIFile whole, streamed;
  RWClassicWString fromWhole, fromStreamed;
  ASSERT_TRUE(whole.open(file));
  ASSERT_TRUE(readAll(whole, fromWhole)) << whole.errorText();
  size_t reads = 0;
  ASSERT_TRUE(streamed.openStreamed(readerOf(file, &reads), file.size()));
  ASSERT_TRUE(readAll(streamed, fromStreamed)) << streamed.errorText();
  EXPECT_EQ(fromStreamed, big);
  EXPECT_EQ(fromWhole, big);
  EXPECT_FALSE(streamed.changedWhileRead());
  EXPECT_LT(reads, file.size() / 65536) << "read in pieces larger than a block";
  // Reading on past the end fails as it does in the whole file.
  uint8_t extra;
  EXPECT_FALSE(whole.getByte(extra));
  EXPECT_FALSE(streamed.getByte(extra));
  EXPECT_EQ(streamed.errorText(), whole.errorText());

  // What is not a sound container does not open piece by piece.
  for (size_t at : {size_t{0}, size_t{20}, file.size() / 2, file.size() - 3}) {
    SCOPED_TRACE(at);
    std::string damaged = file;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x40);
    IdxIFile in;
    EXPECT_FALSE(in.openStreamed(readerOf(damaged), damaged.size()));
  }
  IdxIFile longer;
  const std::string withMore = file + "x";
  EXPECT_FALSE(longer.openStreamed(readerOf(withMore), file.size()));

  // A block changed between the check and the read of the body.
  std::string changing = file;
  IdxIFile in;
  ASSERT_TRUE(in.openStreamed(readerOf(changing), changing.size()));
  changing[file.size() / 2] = static_cast<char>(changing[file.size() / 2] ^ 1);
  RWClassicWString got;
  EXPECT_FALSE(readAll(in, got));
  EXPECT_TRUE(in.changedWhileRead());
  EXPECT_NE(in.errorText().find("the file changed while it was read"), std::string::npos) << in.errorText();
}

// Every cut of a valid file, and every changed byte, is refused when the
// file is opened, with a report of what is wrong.
TEST(IdxFileTest, TruncationsAndByteFlipsAreRefused) {
  std::string file = smallFile(L"some text to carry");
  for (size_t cut = 0; cut < file.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    IdxIFile in;
    EXPECT_FALSE(in.open(std::string_view(file).substr(0, cut)));
    EXPECT_FALSE(in.good());
    EXPECT_FALSE(in.errorText().empty());
  }
  for (size_t at = 0; at < file.size(); ++at) {
    for (unsigned char mask : {0x01, 0x80, 0xFF}) {
      SCOPED_TRACE("byte " + std::to_string(at) + " ^ " + std::to_string(mask));
      std::string bad = file;
      bad[at] = static_cast<char>(bad[at] ^ mask);
      IdxIFile in;
      EXPECT_FALSE(in.open(bad));
      EXPECT_FALSE(in.errorText().empty());
    }
  }
}

struct ContainerCase {
  const char* name;
  std::string bytes;
  const char* says;       // part of the report
  uint64_t offset;        // where the report points
};

std::string withTrailingByte() { return smallFile() + "x"; }
std::string badMagic() { std::string f = smallFile(); f[0] = 'X'; return f; }
std::string withoutBlock() {
  // A valid header and trailer that claim a body the file does not have.
  std::string f = smallFile();
  IdxOFile none;
  std::string empty = none.finish(1, 1, 0);
  return f.substr(0, 12) + empty.substr(12, 4) + f.substr(f.size() - 20);
}
std::string oversizedBlock() {
  std::string f = smallFile();
  f[12] = 0; f[13] = 0; f[14] = 2; f[15] = 0;  // 131072
  return f;
}

TEST(IdxFileTest, DamagedContainersSayWhatAndWhere) {
  std::string f = smallFile();
  const ContainerCase cases[] = {
      {"empty file", "", "fewer than the 12-byte header", 0},
      {"bad magic", badMagic(), "magic number", 0},
      {"bytes after the end", withTrailingByte(), "1 bytes after the end", f.size()},
      {"trailer without its block", withoutBlock(), "blocks lost", 12},
      {"block too large", oversizedBlock(), "more than 65536", 12},
      {"cut in the block", f.substr(0, 20), "runs past the end of the file", 12},
      {"cut before the trailer", f.substr(0, 30), "no end marker", 29},
      {"cut in the trailer", f.substr(0, f.size() - 1), "inside the trailer", 29},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IdxIFile in;
    EXPECT_FALSE(in.open(c.bytes));
    EXPECT_NE(in.errorText().find(c.says), std::string::npos) << in.errorText();
    EXPECT_EQ(in.errorOffset(), c.offset) << in.errorText();
  }
}

// Bodies with valid checksums but lengths that lie: nothing is read beyond
// the record or the body, and the report says which frame did not fit.
TEST(IdxFileTest, LyingLengthsInsideTheBodyAreCaught) {
  struct BodyCase {
    const char* name;
    std::vector<uint8_t> body;
    const char* says;
  };
  const BodyCase cases[] = {
      {"record longer than the body", {0x01, 0x09, 0x00}, "runs past the end of the body"},
      {"object longer than its record", {0x01, 0x02, 0x05, 0x00}, "object frame of 5 bytes runs past its record"},
      {"string longer than its frame", {0x01, 0x03, 0x02, 0x05, 0x41}, "could not be read"},
      {"string shorter than its frame", {0x01, 0x04, 0x03, 0x01, 0x41, 0x42}, "left 1 bytes of its frame unread"},
      {"varint beyond 64 bits",
       {0x01, 0x0B, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01},
       "varint longer than 64 bits"},
      {"tag out of range", {0x81, 0x80, 0x80, 0x80, 0x20, 0x00}, "out of range"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IdxOFile out;
    out.putBytes(c.body.data(), c.body.size());
    std::string file = out.finish(1, 1, 1);
    IdxIFile in;
    ASSERT_TRUE(in.open(file)) << in.errorText();
    uint32_t tag;
    RWClassicWString s;
    WStringObj obj(s);
    if (in.nextRecord(tag)) in >> obj;
    EXPECT_FALSE(in.good());
    EXPECT_NE(in.errorText().find(c.says), std::string::npos) << in.errorText();
    // Once failed, nothing more is handed out.
    uint8_t b;
    EXPECT_FALSE(in.getByte(b));
  }
}

// The object's own read decides how many bytes it takes; the frame holds it
// to exactly its length.
TEST(IdxFileTest, FramesHoldObjectsToTheirLength) {
  IdxOFile out;
  out << RawObj("abcd", 0) << RawObj("ef", 0);
  std::string file = out.finish(1, 1, 2);
  {
    IdxIFile in;
    ASSERT_TRUE(in.open(file));
    RawObj exact("", 4), rest("", 2);
    in >> exact >> rest;
    EXPECT_TRUE(in.good()) << in.errorText();
    EXPECT_EQ(exact.in_, "abcd");
    EXPECT_EQ(rest.in_, "ef");
  }
  {
    IdxIFile in;
    ASSERT_TRUE(in.open(file));
    RawObj greedy("", 5);
    in >> greedy;
    EXPECT_FALSE(in.good()) << "reading past the frame's 4 bytes";
  }
}

// A wide string's frame is decoded in place when it holds text of ASCII;
// whatever the frame holds, the string, the position and any failure are
// those of the string's own read through the frame of any object.
TEST(IdxFileTest, FramedTextReadsAsTheTextsOwnRead) {
  class ByItsRead : public IdxObject {
   public:
    explicit ByItsRead(RWClassicWString& text) : text_(text) {}
    RWvistream& read(RWvistream& s) override {
      text_.restoreFrom(s);
      return s;
    }

   private:
    RWClassicWString& text_;
  };
  auto framed = [](const std::string& form) {
    IdxOFile f;
    f.putVarint(form.size());
    f.putBytes(form.data(), form.size());
    std::string file = f.finish(1, 1, 1);
    IdxIFile in;
    EXPECT_TRUE(in.open(file));
    return std::string(in.body(), in.remaining());
  };
  struct Case {
    const char* name;
    std::string body;  // the frame, then whatever follows it
    bool reads;
  };
  const Case cases[] = {
      {"a name", framed(std::string("\x0b") + "Part 000001"), true},
      {"the empty text", framed(std::string(1, '\0')), true},
      {"the longest one-byte count", framed("\x7f" + std::string(127, 'a')), true},
      {"two-byte count and frame", framed("\xac\x02" + std::string(300, 'b')), true},
      {"a count of needless length", framed(std::string("\x85\x00", 2) + "abcde"), true},
      {"a unit beyond ASCII", framed("\x02H\xe9\x01"), true},
      {"a unit cut short", framed("\x01\x80"), false},
      {"a frame longer than its text", framed("\x01" "ab"), false},
      {"a frame shorter than its text", "\x02\x03" "abc", false},
      {"a count beyond 64 bits", framed(std::string(10, '\xff') + "\x01"), false},
      {"a frame past the body", "\x09\x02" "ab", false},
      {"a frame's length cut short", "\x80", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IdxOFile out;
    out.putBytes(c.body.data(), c.body.size());
    out.putByte(0x2a);
    const std::string file = out.finish(1, 1, 1);
    for (bool streamed : {false, true}) {
      SCOPED_TRACE(streamed ? "streamed" : "whole");
      IdxIFile inPlace, byItsRead;
      ASSERT_TRUE(streamed ? inPlace.openStreamed(readerOf(file), file.size()) : inPlace.open(file));
      ASSERT_TRUE(streamed ? byItsRead.openStreamed(readerOf(file), file.size()) : byItsRead.open(file));
      RWClassicWString a(L"before"), b(L"before");
      WStringObj objA(a);
      ByItsRead objB(b);
      inPlace >> objA;
      byItsRead >> objB;
      EXPECT_EQ(inPlace.good(), c.reads) << inPlace.errorText();
      EXPECT_EQ(inPlace.good(), byItsRead.good());
      EXPECT_EQ(inPlace.errorText(), byItsRead.errorText());
      EXPECT_EQ(inPlace.position(), byItsRead.position());
      EXPECT_EQ(a, b);
      EXPECT_EQ(a.byteUnits() != nullptr, b.byteUnits() != nullptr) << "stored a byte a unit either way";
    }
  }
}

TEST(IdxFileTest, EmptyBodyHasNoBlocks) {
  IdxOFile out;
  std::string file = out.finish(1, 1, 0);
  EXPECT_EQ(file.size(), 12u + 24u);
  IdxIFile in;
  ASSERT_TRUE(in.open(file));
  EXPECT_TRUE(in.atEnd());
  EXPECT_EQ(in.entryCount(), 0u);
}

}  // namespace

namespace {

// The trailer grew by the content generation in 1.2; older files keep the
// shorter one and still open, and the two ends alone tell a file from junk.
TEST(IdxFileTest, TrailersOfEachVersionAndTheirEndsCheckedAlone) {
  struct Case {
    uint16_t major, minor;
    uint64_t generation;  // written
    uint64_t read;        // read back
    size_t trailer;
  } cases[] = {{1, 0, 7, 0, 24}, {1, 1, 7, 0, 24}, {1, 2, 7, 7, 32}, {1, 2, 0, 0, 32}, {2, 0, 9, 9, 32}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
    IdxOFile out;
    out.putBytes("abc", 3);
    std::string file = out.finish(c.major, c.minor, 1, c.generation);
    EXPECT_EQ(file.size(), 12 + 8 + 3 + c.trailer);
    IdxIFile in;
    ASSERT_TRUE(in.open(file)) << in.errorText();
    EXPECT_EQ(in.generation(), c.read);

    uint16_t major = 0, minor = 0;
    uint64_t generation = 99;
    std::string error;
    ASSERT_TRUE(IdxIFile::checkHeader(std::string_view(file).substr(0, 12), file.size(), major, minor, error));
    EXPECT_EQ(major, c.major);
    EXPECT_EQ(minor, c.minor);
    ASSERT_TRUE(IdxIFile::checkTrailer(std::string_view(file).substr(file.size() - c.trailer), major, minor,
                                       file.size(), generation, error))
        << error;
    EXPECT_EQ(generation, c.read);
    // The same ends on a file that claims other sizes: the body cannot fit.
    for (uint64_t size : {file.size() - 1, file.size() + 1000}) {
      SCOPED_TRACE(size);
      EXPECT_FALSE(IdxIFile::checkTrailer(std::string_view(file).substr(file.size() - c.trailer), major, minor, size,
                                          generation, error));
      EXPECT_NE(error.find("does not fit a file of " + std::to_string(size) + " bytes"), std::string::npos) << error;
    }
  }
  std::string error;
  uint16_t major = 0, minor = 0;
  EXPECT_FALSE(IdxIFile::checkHeader("KVDB", 4, major, minor, error));
  EXPECT_NE(error.find("fewer than the 12-byte header"), std::string::npos) << error;
}

}  // namespace
