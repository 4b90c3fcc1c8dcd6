#include <kestrelmodel/host/Idx/IdxCrc32c.h>

#include <gtest/gtest.h>

#include <string>

namespace {

struct CrcCase {
  const char* name;
  std::string bytes;
  uint32_t crc;
};

std::string repeat(unsigned char b, size_t n) { return std::string(n, static_cast<char>(b)); }
std::string ascending(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(i));
  return s;
}

// The check value and the test vectors of RFC 3720 (B.4).
TEST(IdxCrc32cTest, KnownValues) {
  const CrcCase cases[] = {
      {"empty", "", 0x00000000u},
      {"check", "123456789", 0xE3069283u},
      {"32 zeros", repeat(0x00, 32), 0x8A9136AAu},
      {"32 ones", repeat(0xFF, 32), 0x62A8AB43u},
      {"0..31", ascending(32), 0x46DD794Eu},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(idxCrc32c(c.bytes.data(), c.bytes.size()), c.crc);
    EXPECT_EQ(idxCrc32cExtendPortable(0, c.bytes.data(), c.bytes.size()), c.crc) << "the tables";
  }
}

// The processor's instruction (where used) and the tables agree on every
// length and alignment.
TEST(IdxCrc32cTest, InstructionAndTablesAgree) {
  std::string s;
  for (int i = 0; i < 300; ++i) s.push_back(static_cast<char>(i * 131 + 7));
  for (size_t start = 0; start < 9; ++start)
    for (size_t n = 0; start + n <= s.size(); n += 7) {
      // Built by appends: GCC 12 at -O3 warns falsely (-Wrestrict) on string + literal.
      std::string where = std::to_string(start);
      where.append("+").append(std::to_string(n));
      SCOPED_TRACE(where);
      ASSERT_EQ(idxCrc32cExtend(0x12345678u, s.data() + start, n), idxCrc32cExtendPortable(0x12345678u, s.data() + start, n));
    }
}

// Long inputs, folded in lanes, agree with the tables too, at the lengths
// around each lane boundary.
TEST(IdxCrc32cTest, LongInputsAgree) {
  std::string s;
  for (int i = 0; i < 70000; ++i) s.push_back(static_cast<char>((i * 2654435761u) >> 13));
  for (size_t n : {12287u, 12288u, 12289u, 24575u, 24576u, 24583u, 65536u, 70000u - 3u})
    for (size_t start : {0u, 1u, 3u}) {
      SCOPED_TRACE(std::to_string(n) + " from " + std::to_string(start));
      ASSERT_EQ(idxCrc32cExtend(0xA5A5A5A5u, s.data() + start, n), idxCrc32cExtendPortable(0xA5A5A5A5u, s.data() + start, n));
    }
}

// The eight-byte steps and the byte steps agree wherever the input is split.
TEST(IdxCrc32cTest, ExtendingOverPiecesEqualsTheWhole) {
  std::string s = ascending(100) + "tail of odd length";
  uint32_t whole = idxCrc32c(s.data(), s.size());
  for (size_t cut = 0; cut <= s.size(); ++cut) {
    SCOPED_TRACE(cut);
    EXPECT_EQ(idxCrc32cExtend(idxCrc32c(s.data(), cut), s.data() + cut, s.size() - cut), whole);
  }
}

}  // namespace
