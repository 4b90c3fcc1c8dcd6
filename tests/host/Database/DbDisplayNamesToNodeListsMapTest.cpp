#include <kestrelmodel/host/Database/DbDisplayNamesToNodeListsMap.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <random>
#include <set>

#include <kestrelmodel/host/Database/DbObj.h>

namespace {

using Names = std::map<DbNode*, std::wstring>;

// The index must hold exactly the (name, node) pairs of the reference.
void expectAgrees(const DbDisplayNamesToNodeListsMap& idx, const Names& names) {
  std::set<std::pair<std::wstring, DbNode*>> want, got;
  for (auto& [n, s] : names) want.emplace(s, n);
  idx.forEach([&](const RWClassicWString& s, DbNode* n) { got.emplace(s.toWString(), n); });
  ASSERT_EQ(got, want);
  for (auto& [n, s] : names) {
    ASSERT_TRUE(idx.contains(RWClassicWString(s), n));
    auto v = idx.nodes(RWClassicWString(s));
    ASSERT_NE(std::find(v.begin(), v.end(), n), v.end());
    DbNode* first = idx.firstNode(RWClassicWString(s));
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(names.at(first), s) << "firstNode answers a node of another name";
  }
  for (const wchar_t* absent : {L"", L"absent", L"n9999"}) {
    bool named = false;
    for (auto& [n, s] : names) named = named || s == absent;
    if (!named) {
      ASSERT_EQ(idx.firstNode(RWClassicWString(absent)), nullptr) << "a name no node bears";
    }
  }
  EXPECT_EQ(idx.entryCount(), names.size());
}

class DisplayNameIndex : public ::testing::Test {
 protected:
  std::vector<std::unique_ptr<DbObj>> nodes;
  DbDisplayNamesToNodeListsMap idx;
  Names names;
  void make(size_t n) { for (size_t i = 0; i < n; ++i) nodes.push_back(std::make_unique<DbObj>()); }
};

TEST_F(DisplayNameIndex, ManyNodesUnderOneName) {
  make(500);  // beyond the size where a name's list keeps positions
  for (auto& n : nodes) { idx.insertNode(RWClassicWString(L"Part"), n.get()); names[n.get()] = L"Part"; }
  expectAgrees(idx, names);
  EXPECT_EQ(idx.count(RWClassicWString(L"Part")), 500u);
  EXPECT_EQ(idx.nameCount(), 1u);
  // Take every other one out; then rename the rest one by one.
  for (size_t i = 0; i < nodes.size(); i += 2) {
    EXPECT_TRUE(idx.removeNode(RWClassicWString(L"Part"), nodes[i].get()));
    names.erase(nodes[i].get());
  }
  expectAgrees(idx, names);
  for (size_t i = 1; i < nodes.size(); i += 2) {
    idx.renameNode(RWClassicWString(L"Part"), nodes[i].get(), RWClassicWString(L"P" + std::to_wstring(i)));
    names[nodes[i].get()] = L"P" + std::to_wstring(i);
  }
  expectAgrees(idx, names);
  EXPECT_EQ(idx.count(RWClassicWString(L"Part")), 0u);
}

TEST_F(DisplayNameIndex, InsertTwiceAndRemoveMissing) {
  make(2);
  EXPECT_EQ(idx.firstNode(RWClassicWString(L"a")), nullptr) << "an index that never held a name";
  idx.insertNode(RWClassicWString(L"a"), nodes[0].get());
  idx.insertNode(RWClassicWString(L"a"), nodes[0].get());
  EXPECT_EQ(idx.count(RWClassicWString(L"a")), 1u);
  EXPECT_FALSE(idx.removeNode(RWClassicWString(L"a"), nodes[1].get()));
  EXPECT_FALSE(idx.removeNode(RWClassicWString(L"b"), nodes[0].get()));
  // Rename with equal names keeps it; rename of a node not under the old name inserts it.
  idx.renameNode(RWClassicWString(L"a"), nodes[0].get(), RWClassicWString(L"a"));
  EXPECT_TRUE(idx.contains(RWClassicWString(L"a"), nodes[0].get()));
  idx.renameNode(RWClassicWString(L"zzz"), nodes[1].get(), RWClassicWString());
  EXPECT_TRUE(idx.contains(RWClassicWString(), nodes[1].get())) << "the empty name is a name";
}

// The empty name is skipped without a probe while no slot holds it: it must
// still be found whenever it comes back, also after its slot moved or went.
TEST_F(DisplayNameIndex, EmptyNameComesAndGoes) {
  make(40);
  const RWClassicWString empty;
  EXPECT_FALSE(idx.removeNode(empty, nodes[0].get()));
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    for (size_t i = 0; i < nodes.size(); ++i) {
      idx.renameNode(empty, nodes[i].get(), RWClassicWString(L"x" + std::to_wstring(i)));
      names[nodes[i].get()] = L"x" + std::to_wstring(i);
    }
    // Two nodes under the empty name, the table growing around them.
    idx.renameNode(RWClassicWString(L"x0"), nodes[0].get(), empty);
    idx.renameNode(RWClassicWString(L"x1"), nodes[1].get(), empty);
    names[nodes[0].get()] = names[nodes[1].get()] = L"";
    for (size_t i = 2; i < nodes.size(); i += 3) {
      ASSERT_TRUE(idx.removeNode(RWClassicWString(names[nodes[i].get()]), nodes[i].get()));
      names.erase(nodes[i].get());
    }
    expectAgrees(idx, names);
    EXPECT_EQ(idx.count(empty), 2u);
    EXPECT_TRUE(idx.removeNode(empty, nodes[0].get()));
    names.erase(nodes[0].get());
    expectAgrees(idx, names);
    EXPECT_TRUE(idx.removeNode(empty, nodes[1].get()));
    names.erase(nodes[1].get());
    EXPECT_EQ(idx.count(empty), 0u);
    EXPECT_FALSE(idx.removeNode(empty, nodes[1].get()));
    expectAgrees(idx, names);
    for (auto& [n, s] : names) ASSERT_TRUE(idx.removeNode(RWClassicWString(s), n));
    names.clear();
    EXPECT_EQ(idx.nameCount(), 0u);
  }
}

// Random steps across many names checked against a plain reference; probing
// and backward-shift removal get exercised at every table size.
TEST_F(DisplayNameIndex, AgreesWithReferenceAfterEveryChange) {
  const unsigned seed = 20261222;
  std::mt19937 rng(seed);
  make(300);
  for (int step = 0; step < 20000; ++step) {
    DbNode* n = nodes[rng() % nodes.size()].get();
    std::wstring nn = L"n" + std::to_wstring(rng() % 120);
    auto it = names.find(n);
    switch (rng() % 3) {
      case 0:
        if (it == names.end()) { idx.insertNode(RWClassicWString(nn), n); names[n] = nn; }
        break;
      case 1:
        if (it != names.end()) { idx.renameNode(RWClassicWString(it->second), n, RWClassicWString(nn)); it->second = nn; }
        break;
      case 2:
        if (it != names.end()) { ASSERT_TRUE(idx.removeNode(RWClassicWString(it->second), n)); names.erase(it); }
        break;
    }
    if (step % 997 == 0) { SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step)); expectAgrees(idx, names); }
  }
  expectAgrees(idx, names);
}

// Room made at once: as many names as were asked for go in without the
// table growing, and the entries already there are kept.
TEST_F(DisplayNameIndex, ReserveMakesRoomOnce) {
  make(1000);
  idx.insertNode(RWClassicWString(L"first"), nodes[0].get());
  names[nodes[0].get()] = L"first";
  idx.reserve(1000);
  const size_t reserved = idx.heapBytes();
  for (size_t i = 1; i < nodes.size(); ++i) {
    std::wstring n = L"name " + std::to_wstring(i);
    idx.insertNode(RWClassicWString(n), nodes[i].get());
    names[nodes[i].get()] = n;
  }
  EXPECT_EQ(idx.heapBytes(), reserved);
  expectAgrees(idx, names);
  idx.reserve(10);  // never shrinks
  EXPECT_EQ(idx.heapBytes(), reserved);
  expectAgrees(idx, names);
}

// In bulk the index answers as without: random steps (first namings from the
// empty name, the empty name itself, names shared by several nodes, renames
// and removals) with bulk switched on and off at random, each answer
// checked against the reference, the counts asked in the middle of a bulk.
TEST_F(DisplayNameIndex, BulkAnswersAsWithout) {
  const unsigned seed = 20261224;
  std::mt19937 rng(seed);
  make(400);
  bool bulk = false;
  for (int step = 0; step < 20000; ++step) {
    if (rng() % 50 == 0) {
      bulk = !bulk;
      if (bulk) idx.beginBulk();
      else idx.endBulk();
    }
    DbNode* n = nodes[rng() % nodes.size()].get();
    // The empty name only in the second half: in the first, first namings
    // in bulk are only noted.
    std::wstring nn = step >= 10000 && rng() % 10 == 0 ? std::wstring() : L"n" + std::to_wstring(rng() % 150);
    auto it = names.find(n);
    switch (rng() % 4) {
      case 0:  // a first naming, as a new object's: from the empty name
        if (it == names.end()) { idx.renameNode(RWClassicWString(), n, RWClassicWString(nn)); names[n] = nn; }
        break;
      case 1:
        if (it == names.end()) { idx.insertNode(RWClassicWString(nn), n); names[n] = nn; }
        break;
      case 2:
        if (it != names.end()) { idx.renameNode(RWClassicWString(it->second), n, RWClassicWString(nn)); it->second = nn; }
        break;
      case 3:
        if (it != names.end()) { ASSERT_TRUE(idx.removeNode(RWClassicWString(it->second), n)); names.erase(it); }
        break;
    }
    if (step % 331 == 0) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step));
      ASSERT_EQ(idx.entryCount(), names.size());
      if (step % 993 == 0) expectAgrees(idx, names);
    }
  }
  if (bulk) idx.endBulk();
  expectAgrees(idx, names);
}

// A bulk of more entries than one of its blocks of noted entries holds goes
// in whole: short names and long ones (held by their text block), names
// shared by several nodes, a wide name; and a clear in the middle of such a
// bulk drops every noted entry.
TEST_F(DisplayNameIndex, LargeBulkGoesInWholeOrIsDroppedWhole) {
  make(40000);
  auto nameOf = [](size_t i) {
    switch (i % 4) {
      case 0: return L"Part " + std::to_wstring(i);                              // kept whole in its slot
      case 1: return L"A name too long for a slot " + std::to_wstring(i);        // held
      case 2: return L"Shared " + std::to_wstring(i % 7);                        // several nodes
      default: return L"\u4e2d " + std::to_wstring(i);                           // wide units
    }
  };
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "put in" : "cleared");
    idx.clear();
    names.clear();
    idx.beginBulk();
    for (size_t i = 0; i < nodes.size(); ++i) {
      const std::wstring n = nameOf(i);
      if (i % 2) idx.insertNode(RWClassicWString(n), nodes[i].get());
      else idx.renameNode(RWClassicWString(), nodes[i].get(), RWClassicWString(n));
      names[nodes[i].get()] = n;
    }
    if (round == 1) {
      idx.clear();
      names.clear();
    }
    idx.endBulk();
    expectAgrees(idx, names);
  }
}

// A node named from the empty name while it stands under the empty name
// leaves it, in bulk too; clear drops what bulk noted.
TEST_F(DisplayNameIndex, BulkFirstNamingOfANodeUnderTheEmptyName) {
  make(3);
  idx.insertNode(RWClassicWString(), nodes[0].get());
  idx.beginBulk();
  idx.renameNode(RWClassicWString(), nodes[0].get(), RWClassicWString(L"named"));
  idx.renameNode(RWClassicWString(), nodes[1].get(), RWClassicWString(L"other"));
  EXPECT_EQ(idx.count(RWClassicWString()), 0u) << "the empty name was left";
  EXPECT_EQ(idx.firstNode(RWClassicWString(L"named")), nodes[0].get());
  idx.insertNode(RWClassicWString(L"later"), nodes[2].get());
  idx.clear();
  idx.endBulk();
  EXPECT_EQ(idx.entryCount(), 0u);
  EXPECT_EQ(idx.count(RWClassicWString(L"later")), 0u);
}

}  // namespace

namespace {

// Names the slots keep whole (up to 11 units below 256) and names they do
// not (longer, or with a wider unit), side by side with their near misses:
// a prefix, the same prefix longer, a unit changed past the kept ones, the
// same text in wider units. Each is found as itself only.
TEST_F(DisplayNameIndex, ShortAndLongNamesAndTheirNearMisses) {
  const std::wstring named[] = {
      L"",
      L"a",
      L"Part 000123",                // 11 units: kept whole
      L"Part 0001234",               // 12: the first 11 agree with the one above
      L"Part 000123 and more text",  // longer still
      L"caf\u00e9 cr\u00e8me",       // units below 256, kept whole
      L"\u4e2d\u6587",               // wider units
      L"Part 00012\u4e2d",           // 11 units, one of them wide
      L"Part 000123 and more texT",  // differs in the last unit only
  };
  const std::wstring absent[] = {L"Part 00012", L"Part 0001235", L"Part 000124", L"caf\u00e9 cr\u00e8m",
                                 L"\u4e2d", L"Part 000123 and more tex", L"A"};
  make(std::size(named));
  for (size_t i = 0; i < std::size(named); ++i) {
    idx.insertNode(RWClassicWString(named[i]), nodes[i].get());
    names[nodes[i].get()] = named[i];
  }
  expectAgrees(idx, names);
  for (const std::wstring& a : absent) EXPECT_EQ(idx.firstNode(RWClassicWString(a)), nullptr);
  // Renamed to one another's names and back, then all taken out.
  for (size_t i = 0; i + 1 < std::size(named); ++i) {
    idx.renameNode(RWClassicWString(named[i]), nodes[i].get(), RWClassicWString(named[i + 1]));
    names[nodes[i].get()] = named[i + 1];
  }
  expectAgrees(idx, names);
  for (auto& [n, s] : names) EXPECT_TRUE(idx.removeNode(RWClassicWString(s), n));
  EXPECT_EQ(idx.entryCount(), 0u);
  EXPECT_EQ(idx.nameCount(), 0u);
}

// Names of every length from empty to past what a slot keeps and past two
// words of text, each beside its neighbours one unit away (a unit changed
// at each position, the last unit above 127): each is found as itself only
// and given back unchanged, put in one at a time and in bulk, and all go.
TEST_F(DisplayNameIndex, EveryLengthAndItsOneUnitNeighbours) {
  std::vector<std::wstring> all;
  for (size_t n = 0; n <= 20; ++n) {
    std::wstring base;
    for (size_t i = 0; i < n; ++i) base += static_cast<wchar_t>(L'a' + i);
    all.push_back(base);
    for (size_t i = 0; i < n; ++i) {
      std::wstring near = base;
      near[i] = L'Z';
      all.push_back(near);
    }
    if (n) all.push_back(base.substr(0, n - 1) + L"\u00ff");
  }
  make(all.size());
  for (bool bulk : {false, true}) {
    SCOPED_TRACE(bulk ? "in bulk" : "one at a time");
    if (bulk) idx.beginBulk();
    for (size_t i = 0; i < all.size(); ++i) {
      idx.renameNode(RWClassicWString(), nodes[i].get(), RWClassicWString(all[i]));
      names[nodes[i].get()] = all[i];
    }
    if (bulk) idx.endBulk();
    EXPECT_EQ(idx.nameCount(), all.size());
    expectAgrees(idx, names);
    for (auto& [n, s] : names) ASSERT_TRUE(idx.removeNode(RWClassicWString(s), n)) << "a name lost after removals";
    names.clear();
    EXPECT_EQ(idx.entryCount(), 0u);
  }
}

// clear lets go of every name the index holds a share of and of every list
// of nodes, whether or not it ever held one, and the index is as new after.
TEST_F(DisplayNameIndex, ClearLetsGoOfHeldNamesAndLists) {
  const std::wstring held = L"Part 000123 and more text";  // not kept whole in a slot
  for (bool shared : {false, true}) {
    for (bool withHeld : {false, true}) {
      SCOPED_TRACE(testing::Message() << (shared ? "shared" : "alone") << (withHeld ? ", a held name" : ""));
      make(3);
      RWClassicWString longName(held);
      const size_t n = nodes.size();
      idx.insertNode(RWClassicWString(L"Part 1"), nodes[n - 3].get());
      if (shared) idx.insertNode(RWClassicWString(L"Part 1"), nodes[n - 2].get());
      if (withHeld) idx.insertNode(longName, nodes[n - 1].get());
      EXPECT_EQ(longName.holders(), withHeld ? 2u : 1u);
      idx.clear();
      EXPECT_EQ(longName.holders(), 1u) << "the index's share of the name is let go";
      EXPECT_EQ(idx.entryCount(), 0u);
      EXPECT_EQ(idx.firstNode(RWClassicWString(L"Part 1")), nullptr);
      idx.insertNode(longName, nodes[n - 3].get());
      EXPECT_EQ(idx.firstNode(longName), nodes[n - 3].get());
      idx.clear();
    }
  }
}

// A table large enough to be aligned to huge pages (several MiB), grown and
// reserved on several threads with huge pages asked for: it answers and
// shrinks to nothing as a small one does, in bulk too.
TEST_F(DisplayNameIndex, ALargeTable) {
  make(150000);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    if (round == 1) {
      idx.reserve(150000, 4, true);
      idx.beginBulk();
    }
    for (size_t i = 0; i < nodes.size(); ++i) {
      std::wstring n = L"Part " + std::to_wstring(i % 100000);  // a third of them shared
      idx.insertNode(RWClassicWString(n), nodes[i].get());
      names[nodes[i].get()] = n;
    }
    if (round == 1) idx.endBulk();
    EXPECT_EQ(idx.nameCount(), 100000u);
    EXPECT_GT(idx.heapBytes(), size_t{4} << 20);
    expectAgrees(idx, names);
    for (size_t i = 0; i < nodes.size(); i += 2) {
      ASSERT_TRUE(idx.removeNode(RWClassicWString(names[nodes[i].get()]), nodes[i].get()));
      names.erase(nodes[i].get());
    }
    expectAgrees(idx, names);
    idx.clear();
    names.clear();
  }
}

}  // namespace

namespace {

// Names whose hash has `top` in its top 8 bits: their home slots crowd the
// same 1/256 of any table, whatever its size.
std::vector<std::wstring> namesHashedAt(uint32_t top, size_t count) {
  std::vector<std::wstring> found;
  for (size_t i = 0; found.size() < count; ++i) {
    std::wstring n = L"c" + std::to_wstring(i);
    if ((DbDisplayNamesToNodeListsMap::hashOf(RWClassicWString(n)) >> 24) == top) found.push_back(n);
  }
  return found;
}

// A large bulk goes in region by region of the table, possibly on several
// threads: it must answer every look-up, and remove, as entries put in one
// at a time do, also where probes run on across regions, across the
// threads' runs and around the table's end.
// A case's `what` as a test name.
template <class Case>
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
  std::string name;
  for (const char* p = info.param.what; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

struct BulkCase {
  const char* what;
  size_t before;       // names put in one at a time first
  size_t bulk;         // entries noted in bulk
  unsigned threads;    // given to reserve before the bulk (0: no reserve)
  bool crowded;        // a crowd of names at the middle's and the end's homes
  size_t sharedEvery;  // every this many entries share names (0: none)
  bool mixedNames;     // long and wide names among short ones
  size_t expected;     // entries the bulk says it expects (a read's count)
};

void PrintTo(const BulkCase& c, std::ostream* os) { *os << c.what; }

class DisplayNameIndexBulk : public DisplayNameIndex, public ::testing::WithParamInterface<BulkCase> {};

TEST_P(DisplayNameIndexBulk, AnswersAsOneAtATime) {
  const BulkCase& c = GetParam();
  std::vector<std::wstring> crowd;
  if (c.crowded) {
    crowd = namesHashedAt(0x7F, 400);  // just before the middle: spills into the next run
    for (std::wstring& n : namesHashedAt(0xFF, 400)) crowd.push_back(n);  // spills around the end
  }
  auto nameOf = [&](size_t i) -> std::wstring {
    // The crowd comes last, when a bulk notes its entries by region.
    if (i < c.bulk && i + crowd.size() >= c.bulk) return crowd[i + crowd.size() - c.bulk];
    if (c.sharedEvery && i % c.sharedEvery == 0) return L"Shared " + std::to_wstring(i % 997);
    if (c.mixedNames && i % 3 == 1) return L"A name too long for a slot " + std::to_wstring(i);
    if (c.mixedNames && i % 3 == 2) return L"\u4e2d " + std::to_wstring(i);
    return L"Part " + std::to_wstring(i % 700000);
  };
  make(c.before + c.bulk);
  // The names before overlap those of the bulk: the bulk joins their slots.
  for (size_t i = 0; i < c.before; ++i) {
    const std::wstring n = nameOf(c.bulk + i - c.before / 2);
    idx.insertNode(RWClassicWString(n), nodes[i].get());
    names[nodes[i].get()] = n;
  }
  if (c.threads) idx.reserve(c.before + c.bulk, c.threads);
  idx.beginBulk(c.expected);
  for (size_t i = 0; i < c.bulk; ++i) {
    const std::wstring n = nameOf(i);
    idx.renameNode(RWClassicWString(), nodes[c.before + i].get(), RWClassicWString(n));
    names[nodes[c.before + i].get()] = n;
  }
  idx.endBulk();
  expectAgrees(idx, names);
  if (c.sharedEvery) {
    // A shared name's nodes in the order they were named, as one at a time.
    DbDisplayNamesToNodeListsMap oneByOne;
    for (auto& n : nodes) oneByOne.insertNode(RWClassicWString(names[n.get()]), n.get());
    for (size_t s = 0; s < 997; s += 37) {
      const RWClassicWString shared(L"Shared " + std::to_wstring(s));
      ASSERT_EQ(idx.nodes(shared), oneByOne.nodes(shared)) << "the nodes of a shared name in another order";
    }
  }
  // Removal shifts entries back along their probes: every probe the bulk
  // made must be unbroken.
  for (size_t i = 0; i < nodes.size(); i += 2) {
    ASSERT_TRUE(idx.removeNode(RWClassicWString(names[nodes[i].get()]), nodes[i].get()));
    names.erase(nodes[i].get());
  }
  expectAgrees(idx, names);
}

// A bulk expecting a million entries, as a large read's, notes them by
// region almost from the start.
constexpr size_t kMany = 1000000;
const BulkCase kBulkCases[] = {
    {"many regions, from empty", 0, 70000, 0, false, 0, false, kMany},
    {"many regions, on threads", 0, 70000, 4, false, 0, false, kMany},
    {"crowds spilling across a run and around the end", 0, 70000, 4, true, 0, false, kMany},
    {"crowds spilling, one thread", 0, 70000, 1, true, 0, false, kMany},
    {"many nodes sharing names", 0, 70000, 4, false, 5, false, kMany},
    {"many nodes sharing names, one thread", 0, 70000, 1, true, 5, false, kMany},
    {"long and wide names, one thread", 0, 70000, 1, true, 3, true, kMany},
    {"long and wide names", 0, 70000, 4, true, 0, true, kMany},
    {"into a table holding names", 30000, 70000, 4, true, 7, false, kMany},
    {"growing a small table", 1000, 70000, 0, true, 0, true, kMany},
    {"in the order noted", 1000, 70000, 4, true, 3, true, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, DisplayNameIndexBulk, ::testing::ValuesIn(kBulkCases),
                         caseName<BulkCase>);

}  // namespace

namespace {

// Entries noted apart (as a read's threads note them) and handed to a bulk
// must answer as the same entries noted in the bulk in the same order: the
// same nodes under each name, in the same order, and probes that removal
// keeps unbroken.
struct NotesCase {
  const char* what;
  size_t inBulkFirst;  // entries noted in the bulk before the notes come
  size_t parts;        // notes made apart, handed over in turn
  size_t each;         // entries a part notes
  size_t expected;     // what the bulk, and each part's notes, expect
};

class DisplayNameIndexNotes : public DisplayNameIndex, public ::testing::WithParamInterface<NotesCase> {};

TEST_P(DisplayNameIndexNotes, AnswerAsNotedInTheBulk) {
  const NotesCase& c = GetParam();
  const size_t total = c.inBulkFirst + c.parts * c.each + 50;  // 50 noted in the bulk after the notes
  make(total);
  // The empty name only among the notes: the bulk notes first namings until it comes.
  auto nameOf = [&c](size_t i) -> std::wstring {
    if (i % 1009 == 3 && i >= c.inBulkFirst && i < c.inBulkFirst + c.parts * c.each) return L"";
    if (i % 5 == 0) return L"Shared " + std::to_wstring(i % 13);
    if (i % 7 == 1) return L"A name too long for a slot " + std::to_wstring(i);
    if (i % 7 == 2) return L"\u4e2d " + std::to_wstring(i);
    return L"Part " + std::to_wstring(i);
  };
  DbDisplayNamesToNodeListsMap inBulk;
  inBulk.beginBulk(c.expected);
  idx.beginBulk(c.expected);
  for (size_t i = 0; i < total; ++i) {
    inBulk.renameNode(RWClassicWString(), nodes[i].get(), RWClassicWString(nameOf(i)));
    names[nodes[i].get()] = nameOf(i);
  }
  size_t i = 0;
  for (; i < c.inBulkFirst; ++i) idx.renameNode(RWClassicWString(), nodes[i].get(), RWClassicWString(nameOf(i)));
  std::vector<DbDisplayNamesToNodeListsMap::Notes> notes;
  for (size_t p = 0; p < c.parts; ++p) {
    notes.emplace_back(c.expected / (c.parts ? c.parts : 1));
    for (size_t k = 0; k < c.each; ++k, ++i) notes.back().note(RWClassicWString(nameOf(i)), nodes[i].get());
    EXPECT_EQ(notes.back().size(), c.each);
  }
  ASSERT_TRUE(idx.notesFirstNamings());
  for (auto& n : notes) {
    idx.addNotes(n);
    EXPECT_EQ(n.size(), 0u);
  }
  for (; i < total; ++i) idx.renameNode(RWClassicWString(), nodes[i].get(), RWClassicWString(nameOf(i)));
  inBulk.endBulk();
  idx.endBulk();
  expectAgrees(idx, names);
  EXPECT_EQ(idx.nameCount(), inBulk.nameCount());
  for (size_t s = 0; s <= 13; ++s) {
    const RWClassicWString shared(s < 13 ? L"Shared " + std::to_wstring(s) : L"");
    EXPECT_EQ(idx.nodes(shared), inBulk.nodes(shared)) << "the nodes of a shared name in another order";
  }
  for (size_t k = 0; k < nodes.size(); k += 2) {
    ASSERT_TRUE(idx.removeNode(RWClassicWString(names[nodes[k].get()]), nodes[k].get()));
    names.erase(nodes[k].get());
  }
  expectAgrees(idx, names);
}

const NotesCase kNotesCases[] = {
    {"notes alone, a read's expectation", 0, 4, 20000, 1000000},
    {"after entries in order, part of a chunk", 100, 3, 5000, 0},
    {"after entries by region", 300000, 2, 3000, 1000000},
    {"small notes, many chunks a region", 10, 3, 30000, 0},
    {"an empty part among others", 0, 3, 0, 1000},
};

INSTANTIATE_TEST_SUITE_P(Cases, DisplayNameIndexNotes, ::testing::ValuesIn(kNotesCases),
                         caseName<NotesCase>);

TEST_F(DisplayNameIndex, NotesNotHandedOverLetGoOfTheirNames) {
  make(3);
  {
    DbDisplayNamesToNodeListsMap::Notes notes;
    notes.note(RWClassicWString(L"A name too long for a slot, held by the note"), nodes[0].get());
    notes.note(RWClassicWString(L""), nodes[1].get());
    notes.note(RWClassicWString(L"Part 1"), nodes[2].get());
    DbDisplayNamesToNodeListsMap::Notes moved(std::move(notes));
    EXPECT_EQ(moved.size(), 3u);
    EXPECT_EQ(notes.size(), 0u);
  }  // the sanitizer finds a held name never let go of
  idx.beginBulk();
  EXPECT_TRUE(idx.notesFirstNamings());
  idx.insertNode(RWClassicWString(L""), nodes[0].get());
  EXPECT_FALSE(idx.notesFirstNamings()) << "an entry of the empty name is noted";
  idx.endBulk();
  EXPECT_FALSE(idx.notesFirstNamings());
}

}  // namespace
