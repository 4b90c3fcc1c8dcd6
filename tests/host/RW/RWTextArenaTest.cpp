// Text arenas: strings made in one take their blocks from its slabs, behave
// as any other string, and a slab lasts as long as any block of it is held,
// whoever holds it and on whatever thread it is let go.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <kestrelmodel/host/RW/RWClassicWString.h>
#include <kestrelmodel/host/RW/RWTextArena.h>

namespace {

TEST(RWTextArenaTest, StringsMadeInAScopeTakeTheirBlocksFromTheArena) {
  RWTextArena arena;
  RWClassicWString inside, wide, huge, next;
  {
    RWTextArenaScope scope(&arena);
    inside = RWClassicWString(L"Part 000123");
    wide = RWClassicWString(L"H\u00e9 \u20ac \U0001F600");
    huge = RWClassicWString(std::wstring(RWTextArena::kMaxBlockBytes + 1, L'x'));
    next = RWClassicWString(L"Part 000124");
  }
  RWClassicWString outside(L"Part 000123");
  EXPECT_TRUE(inside.blockInArena());
  EXPECT_TRUE(wide.blockInArena());
  EXPECT_FALSE(huge.blockInArena()) << "a block larger than the arena takes goes to the heap";
  EXPECT_FALSE(outside.blockInArena());
  EXPECT_FALSE(RWClassicWString().blockInArena());
  EXPECT_EQ(inside, outside);
  EXPECT_EQ(inside.hash(), outside.hash());
  EXPECT_EQ(wide.toWString(), L"H\u00e9 \u20ac \U0001F600");
  EXPECT_EQ(inside.heapBytes(), outside.heapBytes());
  EXPECT_EQ(arena.slabsMade(), 1u);
  // A text of byte units is its units alone (its slab counts its holders).
  const auto step = static_cast<const char*>(next.block()) - static_cast<const char*>(inside.block());
  EXPECT_EQ(step, 12 + (wide.heapBytes() + 3) / 4 * 4) << "11 units rounded to 4, then the wide text's block";
}

TEST(RWTextArenaTest, ABlockOutlivesItsArenaWhileAStringHoldsIt) {
  RWClassicWString kept, copy;
  {
    auto arena = std::make_unique<RWTextArena>();
    RWTextArenaScope scope(arena.get());
    std::vector<RWClassicWString> many;
    for (int i = 0; i < 30000; ++i) many.emplace_back(L"Description of part " + std::to_wstring(i));
    EXPECT_GT(arena->slabsMade(), 1u);
    kept = many[4321];
    copy = kept;
    arena.reset();  // the arena ends first, then the other strings
  }
  EXPECT_TRUE(kept.blockInArena());
  EXPECT_EQ(kept.toWString(), L"Description of part 4321");
  EXPECT_EQ(kept.block(), copy.block());
  kept = RWClassicWString();
  EXPECT_EQ(copy.toWString(), L"Description of part 4321") << "the last holder still reads its text";
}

TEST(RWTextArenaTest, ChangingAStringOfTheArenaMakesItsOwnBlock) {
  RWTextArena arena;
  RWClassicWString s;
  {
    RWTextArenaScope scope(&arena);
    s = RWClassicWString(L"abc");
  }
  RWClassicWString t = s;
  t.append(RWClassicWString(L"def"));
  t.replaceAt(0, L'X');
  EXPECT_EQ(s.toWString(), L"abc");
  EXPECT_EQ(t.toWString(), L"Xbcdef");
  EXPECT_FALSE(t.blockInArena());
}

TEST(RWTextArenaTest, BlocksLetGoOnOtherThreadsEndTheirSlabs) {
  std::vector<RWClassicWString> made;
  {
    RWTextArena arena;
    RWTextArenaScope scope(&arena);
    for (int i = 0; i < 20000; ++i) made.emplace_back(L"name " + std::to_wstring(i));
  }
  // Half the copies go on each of two threads, while the originals go here.
  std::vector<RWClassicWString> a(made.begin(), made.begin() + 10000), b(made.begin() + 10000, made.end());
  std::thread ta([&] { a.clear(); });
  std::thread tb([&] { b.clear(); });
  made.clear();
  ta.join();
  tb.join();
  SUCCEED() << "the sanitizer builds see every slab freed once";
}

// Texts let go of in a bulk release (nested, and in any order) end their
// slabs at its end, while copies let go of on another thread meanwhile, and
// one kept past it, still count.
TEST(RWTextArenaTest, ABulkReleaseCountsOffItsTextsAtItsEnd) {
  std::vector<RWClassicWString> made;
  {
    RWTextArena arena;
    RWTextArenaScope scope(&arena);
    for (int i = 0; i < 40000; ++i) made.emplace_back(L"Description of part " + std::to_wstring(i));
    EXPECT_GT(arena.slabsMade(), 2u);
  }
  RWClassicWString kept = made[12345];
  std::vector<RWClassicWString> copies(made.begin(), made.begin() + 20000);
  {
    RWTextArenaBulkRelease bulk;
    std::thread other([&] { copies.clear(); });
    {
      RWTextArenaBulkRelease nested;
      for (size_t i = 0; i < made.size(); i += 2) made[i] = RWClassicWString();
    }
    for (size_t i = made.size(); i-- > 0;) made[i] = RWClassicWString();
    other.join();
    EXPECT_EQ(kept.toWString(), L"Description of part 12345");
  }
  EXPECT_EQ(kept.toWString(), L"Description of part 12345") << "a text kept past the release";
  EXPECT_EQ(kept.holders(), 1u);
  SUCCEED() << "the sanitizer builds see every slab freed once, none leaked";
}

TEST(RWTextArenaTest, ScopesNestAndRestore) {
  RWTextArena outer, inner;
  EXPECT_EQ(RWTextArena::current(), nullptr);
  {
    RWTextArenaScope a(&outer);
    {
      RWTextArenaScope b(&inner);
      EXPECT_EQ(RWTextArena::current(), &inner);
      RWTextArenaScope none(nullptr);
      EXPECT_EQ(RWTextArena::current(), nullptr);
    }
    EXPECT_EQ(RWTextArena::current(), &outer);
  }
  EXPECT_EQ(RWTextArena::current(), nullptr);
}

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer still sees a text read after its last holder let it go: a
// wide text's block at once, a text of byte units (whose slab counts its
// holders) once its slab ends with the last holder of any of its texts.
TEST(RWTextArenaTest, UseOfATextLetGoIsReported) {
  RWClassicWString keepSlab, wideGone, bytesGone;
  {
    RWTextArena arena;
    RWTextArenaScope scope(&arena);
    keepSlab = RWClassicWString(L"first");
    wideGone = RWClassicWString(L"s\u00e9cond \u20ac");
    bytesGone = RWClassicWString(L"third");
  }
  const auto* wide = static_cast<const volatile unsigned char*>(wideGone.block());
  const auto* bytes = static_cast<const volatile unsigned char*>(bytesGone.block());
  wideGone = RWClassicWString();
  EXPECT_DEATH({ (void)wide[8]; }, "use-after-poison");
  bytesGone = RWClassicWString();
  keepSlab = RWClassicWString();
  EXPECT_DEATH({ (void)bytes[0]; }, "use-after-free");
}
#endif

}  // namespace
