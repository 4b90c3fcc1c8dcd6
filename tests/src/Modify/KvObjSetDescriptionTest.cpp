// Changing a model object's description through KvObjSetDescription.
#include <kestrelmodel/Modify/KvObjSetDescription.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/Model/KvActionTestSupport.h"

namespace {

using kvtest::IndexSnapshot;
using kvtest::RecordingAspect;
using kvtest::RecordingObserver;
using Lines = std::vector<std::string>;

// Neither member is attached by the fixture itself. A test has to call observe and addAspect
// before they record or refuse anything.
class KvObjSetDescriptionTest : public kvtest::KvActionTest {
 protected:
  RecordingObserver observer;
  RecordingAspect aspect;
};

TEST_F(KvObjSetDescriptionTest, SetUndoRedoAtEachStepLeavesTheIndexAlone) {
  KvObj* a = addObj(L"Alpha");
  KvObj* out = addObj(L"Out");
  // Taken out of the index: the description's undo must not put it back.
  ASSERT_TRUE(dbActionExecute(out->createDbDisplayNameMapRemover().get()));
  // Drops any step left by the setup, so the three undos below match exactly the three
  // descriptions set here.
  tm.clear();
  observe(observer, *a);
  observe(observer, *out);
  addAspect(lists.wmObjSetDescriptionList, aspect);
  // Holds "Alpha" alone, because "Out" was removed. Each later comparison with it would catch an
  // undo or redo that puts "Out" back.
  const IndexSnapshot idx = index();
  ASSERT_EQ(idx, (IndexSnapshot{{L"Alpha", a}}));

  ASSERT_TRUE(KvObjSetDescription(*a, L"first").execute());
  ASSERT_TRUE(KvObjSetDescription(*out, L"other").execute());
  EXPECT_EQ(a->description(), RWClassicWString(L"first"));
  EXPECT_EQ(a->displayName(), RWClassicWString(L"Alpha"));
  EXPECT_EQ(observer.heard, (Lines{"description 19 ''", "description 19 ''"}));
  // The aspect actions run after act, with no data from this action.
  EXPECT_EQ(aspect.seen, (Lines{"'Alpha' 'first' |", "'Out' 'other' |"}));
  EXPECT_EQ(index(), idx);

  ASSERT_TRUE(KvObjSetDescription(*a, L"second").execute());
  EXPECT_EQ(observer.heard.back(), "description 19 'first'");
  ASSERT_TRUE(tm.undo());
  EXPECT_EQ(a->description(), RWClassicWString(L"first"));
  // The old value is the text being replaced at that moment: undoing "second" reports 'second',
  // although the object now holds "first". The aspect runs during undo as well and sees the
  // restored text.
  EXPECT_EQ(observer.heard.back(), "description 19 'second' (undo/redo)");
  EXPECT_EQ(aspect.seen.back(), "'Alpha' 'first' |");
  EXPECT_EQ(index(), idx);
  // Undo works backwards, so these two take back "other" on `out` and then "first" on `a`.
  ASSERT_TRUE(tm.undo());
  ASSERT_TRUE(tm.undo());
  EXPECT_EQ(a->description(), RWClassicWString());
  EXPECT_EQ(out->description(), RWClassicWString());
  EXPECT_EQ(index(), idx);

  // Redo follows the original order: "first", "other", "second". The last notification therefore
  // reports 'first' as the text replaced.
  ASSERT_TRUE(tm.redo());
  ASSERT_TRUE(tm.redo());
  ASSERT_TRUE(tm.redo());
  EXPECT_EQ(a->description(), RWClassicWString(L"second"));
  EXPECT_EQ(out->description(), RWClassicWString(L"other"));
  EXPECT_EQ(observer.heard.back(), "description 19 'first' (undo/redo)");
  EXPECT_EQ(index(), idx);
  // One notification for each of three executes, three undos and three redos.
  EXPECT_EQ(observer.heard.size(), 9u);
}

// The text is stored as given (see the display-name table for why the round
// trip changes nothing), equal and empty texts included; each is a step.
TEST_F(KvObjSetDescriptionTest, TextStoredAsGivenWithOldTextHandedOn) {
  struct Case { const char* what; std::wstring from, to; };
  const Case cases[] = {
      {"equal old and new text", L"same", L"same"},
      {"empty text", L"some", L""},
      {"non-ASCII", L"", L"\u00fcber \U0001F600"},
      {"lone surrogate", L"x", std::wstring(1, wchar_t(0xDBFF))},
  };
  KvObj* o = addObj(L"Obj");
  observe(observer, *o);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set directly on the object and followed by a clear of both records, so the single step and
    // the single old value checked below belong to the action.
    o->setDescription(c.from);
    tm.clear();
    observer.clear();
    ASSERT_TRUE(KvObjSetDescription(*o, c.to).execute());
    EXPECT_EQ(kvtest::wide(o->description()), c.to);
    EXPECT_EQ(observer.oldValues, std::vector<std::wstring>{c.from});
    ASSERT_EQ(tm.undoCount(), 1u);
    ASSERT_TRUE(tm.undo());
    EXPECT_EQ(kvtest::wide(o->description()), c.from);
  }
}

TEST_F(KvObjSetDescriptionTest, NonWideTextIsWidenedAndFailsExactlyWhenExecuteFails) {
  KvObj* o = addObj(L"Obj");
  // The bytes are read as UTF-8: C3 A9 is one accented letter, while FF can never occur in UTF-8
  // and becomes the replacement character U+FFFD.
  ASSERT_TRUE(kvObjSetNonWideStringDescription(*o, "\xC3\xA9t\xC3\xA9 \xFF"));
  EXPECT_EQ(kvtest::wide(o->description()), L"\u00e9t\u00e9 \uFFFD");

  struct Case { const char* what; bool refuse, failAspect, ok; };
  const Case cases[] = {
      {"nothing refuses", false, false, true},
      {"an observer refuses", true, false, false},
      {"an aspect action fails", false, true, false},
  };
  // Attached once for all cases; the loop changes just their answers, so the first case also
  // proves that their presence alone refuses nothing.
  observe(observer, *o);
  addAspect(lists.wmObjSetDescriptionList, aspect);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    o->setDescription(L"keep");
    tm.clear();
    observer.refuse = c.refuse;
    aspect.fail = c.failAspect;
    // The action's own answer is the yardstick. The text and the history are then reset, and the
    // narrow function runs under the same refusal, so the two results can be compared.
    bool viaAction = KvObjSetDescription(*o, L"new").execute();
    o->setDescription(L"keep");
    tm.clear();
    bool viaNarrow = kvObjSetNonWideStringDescription(*o, "new");
    EXPECT_EQ(viaNarrow, viaAction);
    EXPECT_EQ(viaNarrow, c.ok);
    // A refusal by an observer or a failing aspect action leaves the old text "keep" in place and
    // no undo step behind.
    EXPECT_EQ(o->description(), RWClassicWString(c.ok ? L"new" : L"keep"));
    EXPECT_EQ(tm.undoCount(), c.ok ? 1u : 0u);
  }
}

}  // namespace
