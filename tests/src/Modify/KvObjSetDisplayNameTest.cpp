// Renaming a model object through KvObjSetDisplayName: the name, the
// display-name index, what observers and aspect actions are handed, undo and
// redo through the transaction manager.
#include <kestrelmodel/Modify/KvObjSetDisplayName.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/Model/KvActionTestSupport.h"

namespace {

using kvtest::IndexSnapshot;
using kvtest::RecordingAspect;
using kvtest::RecordingObserver;
using Lines = std::vector<std::string>;

class KvObjSetDisplayNameTest : public kvtest::KvActionTest {
 protected:
  RecordingObserver observer;
  RecordingAspect aspect;
};

TEST_F(KvObjSetDisplayNameTest, RenameUndoRedoAtEachStep) {
  KvObj* a = addObj(L"Alpha");
  KvObj* b = addObj(L"Alpha");  // same name, not renamed: must stay in the index
  observe(observer, *a);
  addAspect(lists.wmObjSetDisplayNameList, aspect);

  ASSERT_TRUE(KvObjSetDisplayName(*a, L"Beta").execute());
  EXPECT_EQ(a->displayName(), RWClassicWString(L"Beta"));
  EXPECT_EQ(index(), (IndexSnapshot{{L"Alpha", b}, {L"Beta", a}}));
  EXPECT_EQ(observer.heard, (Lines{"name 18 'Alpha'"}));
  // Aspect actions run after act (the object has the new name) and get the
  // old name under 0, 9 and 10: the action's own member, handed three times.
  EXPECT_EQ(aspect.seen, (Lines{"'Beta' '' | 0:'Alpha' 9:'Alpha' 10:'Alpha' shared"}));
  EXPECT_EQ(tm.undoCount(), 1u);

  ASSERT_TRUE(tm.undo());
  EXPECT_EQ(a->displayName(), RWClassicWString(L"Alpha"));
  EXPECT_EQ(index(), (IndexSnapshot{{L"Alpha", a}, {L"Alpha", b}}));
  EXPECT_EQ(observer.heard, (Lines{"name 18 'Alpha'", "name 18 'Beta' (undo/redo)"}));
  EXPECT_EQ(aspect.seen.back(), "'Alpha' '' | 0:'Beta' 9:'Beta' 10:'Beta' shared");
  EXPECT_EQ(tm.undoCount(), 0u);
  EXPECT_EQ(tm.redoCount(), 1u);

  ASSERT_TRUE(tm.redo());
  EXPECT_EQ(a->displayName(), RWClassicWString(L"Beta"));
  EXPECT_EQ(index(), (IndexSnapshot{{L"Alpha", b}, {L"Beta", a}}));
  EXPECT_EQ(observer.heard.back(), "name 18 'Alpha' (undo/redo)");
  EXPECT_EQ(aspect.seen.back(), "'Beta' '' | 0:'Alpha' 9:'Alpha' 10:'Alpha' shared");
  EXPECT_EQ(tm.undoCount(), 1u);
  EXPECT_EQ(tm.redoCount(), 0u);

  for (const ApiId& id : observer.ids) EXPECT_EQ(id, a->apiId());
  EXPECT_EQ(observer.heard.size(), 3u) << "one notification per step";
}

// What is stored is what was given: the round trip through the narrow
// encoding (UTF-8) gives back every text it can encode, and a text it cannot
// encode (a lone surrogate, a unit above U+10FFFF) is kept as it is. No input
// is changed by the normalisation; the table covers each kind of text.
TEST_F(KvObjSetDisplayNameTest, NameStoredAsGivenWithOldNameHandedOn) {
  struct Case { const char* what; std::wstring from, to; };
  const Case cases[] = {
      {"equal old and new name", L"Same", L"Same"},
      {"empty name", L"Named", L""},
      {"ASCII", L"Named", L"plain name"},
      {"two-byte UTF-8", L"Named", L"\u00e9t\u00e9"},
      {"three-byte UTF-8", L"Named", L"\u03a9\u20ac"},
      {"astral", L"Named", L"smile \U0001F600"},
      {"embedded NUL", L"Named", std::wstring(L"a\0b", 3)},
      {"lone high surrogate", L"Named", std::wstring(L"x") + wchar_t(0xD800) + L"y"},
      {"lone low surrogate", L"Named", std::wstring(1, wchar_t(0xDFFF))},
      {"above U+10FFFF", L"Named", std::wstring(1, wchar_t(0x110000))},
      {"negative unit", L"Named", std::wstring(1, wchar_t(-1))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tm.clear();
    observer.clear();
    aspect.data0.clear();
    KvObj* o = addObj(RWClassicWString(c.from));
    observe(observer, *o);
    addAspect(lists.wmObjSetDisplayNameList, aspect);
    IndexSnapshot before = index();

    ASSERT_TRUE(KvObjSetDisplayName(*o, c.to).execute());
    EXPECT_EQ(kvtest::wide(o->displayName()), c.to);
    IndexSnapshot after = before;
    after.erase({c.from, o});
    after.emplace(c.to, o);
    EXPECT_EQ(index(), after);
    EXPECT_EQ(observer.oldValues, std::vector<std::wstring>{c.from});
    EXPECT_EQ(aspect.data0, std::vector<std::wstring>{c.from});
    ASSERT_EQ(tm.undoCount(), 1u) << "an undo even when the name does not change";

    ASSERT_TRUE(tm.undo());
    EXPECT_EQ(kvtest::wide(o->displayName()), c.from);
    EXPECT_EQ(index(), before);
    lists.wmObjSetDisplayNameList.remove(&aspect);
  }
}

// The narrow form is widened byte by byte when it is ASCII, else decoded from
// UTF-8 (a malformed sequence gives U+FFFD), then renamed as above.
TEST_F(KvObjSetDisplayNameTest, NonWideNameIsWidened) {
  struct Case { const char* what; const char* narrow; std::wstring wide; };
  const Case cases[] = {
      {"ASCII", "plain", L"plain"},
      {"UTF-8", "\xC3\xA9t\xC3\xA9", L"\u00e9t\u00e9"},
      {"invalid byte", "a\xFF", L"a\uFFFD"},
      {"truncated sequence", "\xE2\x82", L"\uFFFD"},
      {"empty", "", L""},
  };
  KvObj* o = addObj(L"Start");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(kvObjSetNonWideStringDisplayName(*o, c.narrow));
    EXPECT_EQ(kvtest::wide(o->displayName()), c.wide);
    EXPECT_TRUE(db->displayNameMap().contains(RWClassicWString(c.wide), o));
  }
  EXPECT_EQ(tm.undoCount(), 5u);
  while (tm.canUndo()) ASSERT_TRUE(tm.undo());
  EXPECT_EQ(o->displayName(), RWClassicWString(L"Start"));
}

// The narrow-string function answers what execute answers, and a refused
// rename leaves name, index and history as they were.
TEST_F(KvObjSetDisplayNameTest, NonWideFailsExactlyWhenExecuteFails) {
  struct Case { const char* what; bool refuse, failAspect, ok; };
  const Case cases[] = {
      {"nothing refuses", false, false, true},
      {"an observer refuses", true, false, false},
      {"an aspect action fails", false, true, false},
  };
  KvObj* o = addObj(L"Keep");
  observe(observer, *o);
  addAspect(lists.wmObjSetDisplayNameList, aspect);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    observer.refuse = c.refuse;
    aspect.fail = c.failAspect;
    IndexSnapshot before = index();
    bool viaAction = KvObjSetDisplayName(*o, L"New").execute();
    if (viaAction) {
      ASSERT_TRUE(tm.undo());
    }
    EXPECT_EQ(tm.undoCount(), 0u);
    bool viaNarrow = kvObjSetNonWideStringDisplayName(*o, "New");
    EXPECT_EQ(viaNarrow, viaAction);
    EXPECT_EQ(viaNarrow, c.ok);
    if (!c.ok) {
      EXPECT_EQ(o->displayName(), RWClassicWString(L"Keep"));
      EXPECT_EQ(index(), before);
      EXPECT_EQ(tm.undoCount(), 0u);
    } else {
      EXPECT_EQ(o->displayName(), RWClassicWString(L"New"));
      ASSERT_TRUE(tm.undo());
    }
    tm.clear();
  }
  // The observer that refused heard the rename, then its taking back; an
  // aspect action fails before any observer hears of the change.
  observer.clear();
  observer.refuse = true;
  aspect.fail = false;
  EXPECT_FALSE(KvObjSetDisplayName(*o, L"New").execute());
  EXPECT_EQ(observer.heard, (Lines{"name 18 'Keep'", "name 18 'New'"}));
  observer.clear();
  observer.refuse = false;
  aspect.fail = true;
  EXPECT_FALSE(KvObjSetDisplayName(*o, L"New").execute());
  EXPECT_EQ(observer.heard, Lines{});
}

// The undo action is made before act, from the name the object has then.
TEST_F(KvObjSetDisplayNameTest, UndoIsMadeFromTheNameBeforeAct) {
  KvObj* o = addObj(L"First");
  KvObjSetDisplayName second(*o, L"Second");
  o->setDisplayName(L"Changed meanwhile");
  ASSERT_TRUE(second.execute());
  ASSERT_TRUE(tm.undo());
  EXPECT_EQ(o->displayName(), RWClassicWString(L"Changed meanwhile"));
}

// Many renames of several objects in one transaction are one step: undoing
// it gives every name back and the index as it was.
TEST_F(KvObjSetDisplayNameTest, ManyRenamesInOneTransactionUndoneAsOneStep) {
  const wchar_t* firstNames[] = {L"Pump", L"Valve", L"Shared", L"Shared", L""};
  std::vector<KvObj*> objs;
  for (const wchar_t* n : firstNames) objs.push_back(addObj(n));
  observeAll(observer);
  const std::vector<std::wstring> pool = {L"Shared", L"Pump", L"Motor", L"", L"\u00c4rger", L"Pump 2"};
  const IndexSnapshot before = index();

  tm.begin("rename many");
  for (size_t i = 0; i < 60; ++i)
    ASSERT_TRUE(KvObjSetDisplayName(*objs[i % objs.size()], pool[(i * 7 + i / 5) % pool.size()]).execute());
  ASSERT_TRUE(tm.commit());
  std::vector<std::wstring> lastNames;
  for (KvObj* o : objs) lastNames.push_back(kvtest::wide(o->displayName()));
  const IndexSnapshot after = index();
  EXPECT_EQ(tm.undoCount(), 1u);
  EXPECT_EQ(tm.undoLabel(), "rename many");

  observer.clear();
  ASSERT_TRUE(tm.undo());
  for (size_t i = 0; i < objs.size(); ++i) EXPECT_EQ(kvtest::wide(objs[i]->displayName()), firstNames[i]) << i;
  EXPECT_EQ(index(), before);
  EXPECT_EQ(observer.heard.size(), 60u);
  for (const std::string& h : observer.heard) EXPECT_NE(h.find("(undo/redo)"), std::string::npos) << h;

  ASSERT_TRUE(tm.redo());
  for (size_t i = 0; i < objs.size(); ++i) EXPECT_EQ(kvtest::wide(objs[i]->displayName()), lastNames[i]) << i;
  EXPECT_EQ(index(), after);
}

}  // namespace
