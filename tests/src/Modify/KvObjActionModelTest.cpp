// Random sequences of renames, description changes, index removals and
// restorations (alone or grouped in committed or aborted transactions), undos
// and redos on a few objects, checked after every step against a plain model:
// each object's name, description and whether it stands in the index, with
// undo and redo stacks of whole model states.
//
// The model's rules: a rename or a description change is always a step; an
// index removal or restoration is a step only when it changes something; a
// transaction is one step when anything in it was; a step cuts the redo
// history off; an aborted transaction changes nothing. Renames pick objects
// that stand in the index (a rename of one taken out puts it back in, which
// its undo does not take back: see the index action tests).
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <kestrelmodel/Modify/KvObjSetDescription.h>
#include <kestrelmodel/Modify/KvObjSetDisplayName.h>
#include "src/Model/KvActionTestSupport.h"

namespace {

using kvtest::IndexSnapshot;

struct ModelState {
  std::vector<std::wstring> names, descriptions;
  std::vector<bool> indexed;
  bool operator==(const ModelState&) const = default;
};

class KvObjActionModelTest : public kvtest::KvActionTest {
 protected:
  static constexpr uint32_t kSeed = 20261222;
  static constexpr int kSteps = 4000;
  static constexpr size_t kObjects = 5;

  std::vector<KvObj*> objs;
  ModelState model;
  std::vector<ModelState> undoStates, redoStates;  // states to go back (forward) to
  std::mt19937 rng{kSeed};
  std::deque<std::string> recent;  // the last steps, for the failure message

  // Texts of every kind: shared by several objects, empty, non-ASCII, and
  // texts that do not convert to the narrow encoding.
  const std::vector<std::wstring> pool = {
      L"Alpha", L"Beta", L"Shared", L"", L"\u00e9t\u00e9", L"\U0001F600 pump",
      std::wstring(L"lone ") + wchar_t(0xD83D), std::wstring(1, wchar_t(0x110000)), std::wstring(L"nul\0in", 6)};

  size_t pick(size_t n) { return rng() % n; }
  const std::wstring& text() { return pool[pick(pool.size())]; }
  // "rename 3 'Beta'" (built by appending; see kvtest::inQuotes).
  static std::string what(const char* op, size_t i, const std::wstring* text = nullptr) {
    std::string s = op;
    s.append(" ").append(std::to_string(i));
    if (text) s.append(" ").append(kvtest::inQuotes(*text));
    return s;
  }
  void note(const std::string& s) {
    recent.push_back(s);
    if (recent.size() > 16) recent.pop_front();
  }

  // One change, applied to the objects and to the model. Answers whether it
  // left an undo action behind.
  bool change() {
    size_t i = pick(objs.size());
    KvObj& o = *objs[i];
    switch (pick(4)) {
      case 0:
        if (model.indexed[i]) {
          const std::wstring& n = text();
          note(what("rename", i, &n));
          EXPECT_TRUE(KvObjSetDisplayName(o, n).execute());
          model.names[i] = n;
          return true;
        }
        [[fallthrough]];
      case 1: {
        const std::wstring& d = text();
        note(what("describe", i, &d));
        EXPECT_TRUE(KvObjSetDescription(o, d).execute());
        model.descriptions[i] = d;
        return true;
      }
      case 2: {
        note(what("remove", i));
        EXPECT_TRUE(dbActionExecute(o.createDbDisplayNameMapRemover().get()));
        bool changed = model.indexed[i];
        model.indexed[i] = false;
        return changed;
      }
      default: {
        note(what("restore", i));
        EXPECT_TRUE(dbActionExecute(o.createDbDisplayNameMapAdder().get()));
        bool changed = !model.indexed[i];
        model.indexed[i] = true;
        return changed;
      }
    }
  }

  void step() {
    switch (pick(10)) {
      case 0: case 1: {
        bool can = !undoStates.empty();
        note("undo");
        EXPECT_EQ(tm.undo(), can);
        if (can) {
          redoStates.push_back(model);
          model = undoStates.back();
          undoStates.pop_back();
        }
        return;
      }
      case 2: {
        bool can = !redoStates.empty();
        note("redo");
        EXPECT_EQ(tm.redo(), can);
        if (can) {
          undoStates.push_back(model);
          model = redoStates.back();
          redoStates.pop_back();
        }
        return;
      }
      case 3: {
        const ModelState before = model;
        bool abort = pick(4) == 0;
        note(abort ? "begin (to abort)" : "begin");
        tm.begin();
        bool recorded = false;
        for (size_t k = 1 + pick(4); k > 0; --k) recorded = change() || recorded;
        if (abort) {
          note("abort");
          EXPECT_TRUE(tm.abort());
          model = before;
        } else {
          note("commit");
          EXPECT_TRUE(tm.commit());
          if (recorded) {
            undoStates.push_back(before);
            redoStates.clear();
          }
        }
        return;
      }
      default: {
        const ModelState before = model;
        if (change()) {
          undoStates.push_back(before);
          redoStates.clear();
        }
      }
    }
  }

  // Where the objects differ from the model; empty when they agree.
  std::string differences() {
    std::ostringstream out;
    IndexSnapshot expected;
    for (size_t i = 0; i < objs.size(); ++i) {
      if (kvtest::wide(objs[i]->displayName()) != model.names[i])
        out << "name of " << i << " is '" << kvtest::show(objs[i]->displayName()) << "', model '"
            << kvtest::show(model.names[i]) << "'\n";
      if (kvtest::wide(objs[i]->description()) != model.descriptions[i])
        out << "description of " << i << " is '" << kvtest::show(objs[i]->description()) << "', model '"
            << kvtest::show(model.descriptions[i]) << "'\n";
      if (model.indexed[i]) expected.emplace(model.names[i], objs[i]);
    }
    IndexSnapshot actual = index();
    if (actual != expected) {
      out << "index:";
      for (const auto& [n, node] : actual) out << " '" << kvtest::show(n) << "'@" << node;
      out << "\nmodel:";
      for (const auto& [n, node] : expected) out << " '" << kvtest::show(n) << "'@" << node;
      out << "\n";
    }
    if (tm.undoCount() != undoStates.size() || tm.redoCount() != redoStates.size())
      out << "undo/redo steps " << tm.undoCount() << "/" << tm.redoCount() << ", model " << undoStates.size() << "/"
          << redoStates.size() << "\n";
    return out.str();
  }
};

TEST_F(KvObjActionModelTest, RandomStepsAgreeWithTheModel) {
  for (size_t i = 0; i < kObjects; ++i) {
    objs.push_back(addObj(pool[i % 3]));  // several objects share a name
    model.names.push_back(pool[i % 3]);
    model.descriptions.emplace_back();
    model.indexed.push_back(true);
  }
  for (int n = 0; n < kSteps; ++n) {
    step();
    std::string diff = differences();
    if (!diff.empty() || HasFailure()) {
      std::string last;
      for (const std::string& s : recent) last.append("  ").append(s).append("\n");
      FAIL() << "seed " << kSeed << ", step " << n << ":\n" << diff << "last steps:\n" << last;
    }
  }
  // The history is used, not just built: unwind it all and compare again.
  while (!undoStates.empty()) {
    ASSERT_TRUE(tm.undo());
    redoStates.push_back(model);
    model = undoStates.back();
    undoStates.pop_back();
  }
  EXPECT_EQ(differences(), "") << "seed " << kSeed;
}

}  // namespace
