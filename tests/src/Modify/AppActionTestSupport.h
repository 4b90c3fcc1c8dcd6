// What the application action bridge tests share: a journal of what the
// test's application actions were asked, lifetimes of those actions by serial
// number, an observer that records what it hears, and a fixture with one
// model object in a database of its own.
#ifndef KV_TESTS_SRC_MODIFY_APPACTIONTESTSUPPORT_H
#define KV_TESTS_SRC_MODIFY_APPACTIONTESTSUPPORT_H

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <kestrelmodel/host/ApiBaseKv/ApiObjObserverData.h>
#include <kestrelmodel/host/ApiBaseTools/ApiErrStream.h>
#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/Database/DbDatabaseMgr.h>
#include <kestrelmodel/host/Database/DbNodeFactory.h>
#include <kestrelmodel/host/KvExecute/KvExObserverMgr.h>
#include <kestrelmodel/host/KvExecute/KvExTransactionMgr.h>
#include <kestrelmodel/Model/KvInit.h>
#include <kestrelmodel/Model/KvObj.h>

namespace apptest {

// Everything the test application actions were asked, in order.
inline std::vector<std::string> journal;

// Each test application action gets a serial number when it is made (copies
// and clones too); `ended` counts destructions per serial, so a leak shows as
// 0 and a double delete as 2 (and as a sanitizer report).
struct Lives {
  static inline int next = 0;
  static inline std::map<int, int> ended;
  static inline std::vector<int> endOrder;  // serials in the order they ended
  static void reset() {
    next = 0;
    ended.clear();
    endOrder.clear();
  }
  // Serials made and not yet destroyed.
  static std::vector<int> alive() {
    std::vector<int> v;
    for (int s = 1; s <= next; ++s)
      if (!ended.count(s)) v.push_back(s);
    return v;
  }
  // True when every serial was destroyed exactly once, except `kept`.
  static bool eachEndedOnceExcept(const std::vector<int>& kept) {
    for (int s = 1; s <= next; ++s) {
      bool isKept = std::find(kept.begin(), kept.end(), s) != kept.end();
      int n = ended.count(s) ? ended.at(s) : 0;
      if (n != (isKept ? 0 : 1)) return false;
    }
    return true;
  }
};

class Counted {
 public:
  Counted() : serial(++Lives::next) {}
  Counted(const Counted&) : serial(++Lives::next) {}
  Counted& operator=(const Counted&) = delete;
  ~Counted() {
    ++Lives::ended[serial];
    Lives::endOrder.push_back(serial);
  }
  const int serial;
};

inline std::string tag(int serial) { return "#" + std::to_string(serial); }

inline std::string narrow(const RWClassicWString& w) {
  std::string s;
  for (wchar_t c : w.toWString()) s += static_cast<char>(c);
  return s;
}
inline RWClassicWString widen(const std::string& s) { return RWClassicWString(std::wstring(s.begin(), s.end())); }

// Observer data of the test's application actions: one text.
class TextData : public ApiObjObserverData {
 public:
  explicit TextData(std::string t) : ApiObjObserverData(100), text(std::move(t)) {}
  ApiObjObserverData* clone() const override { return new TextData(*this); }
  std::string text;
};

// Records each notification as "<operation> <data>", the data being a
// TextData's text, "old:<text>" for description data, "-" for none; a
// notification heard while an undo or redo is told gets " (undo/redo)", one
// about another object " @other". Refuses while `refuse` is set.
class Observer : public ApiBaseObserverAct {
 public:
  std::vector<std::string> heard;
  bool refuse = false;
  ApiId expected;

  bool objSetDescription(const ApiId& id, ApiObjObserverData* d) override { return note("description", id, d); }
  bool objModified(const ApiId& id, ApiObjObserverData* d) override { return note("modified", id, d); }

 private:
  bool note(const std::string& op, const ApiId& id, ApiObjObserverData* d) {
    std::string s = op + " ";
    if (!d) s += "-";
    else if (auto* t = dynamic_cast<TextData*>(d)) s += t->text;
    else if (auto* o = dynamic_cast<ApiObjSetDescriptionObserverData*>(d)) s += "old:" + narrow(o->oldDescription());
    else s += "type " + std::to_string(d->type());
    if (!KvExObserverMgr::the().isExecutionEnabled()) s += " (undo/redo)";
    if (id != expected) s += " @other";
    heard.push_back(s);
    return !refuse;
  }
};

// The model object an identifier names in `mgr`, or null.
inline KvObj* kvObjOf(DbDatabaseMgr& mgr, const ApiId& id) {
  DbNode* n = dbNodeNonConstFromApiId(mgr, id);
  return n && n->type() == KvObj::kType ? static_cast<KvObj*>(n) : nullptr;
}

// One model object, described "start", in a database of a local manager; the
// observer registered for it. History, journal and lifetimes start empty.
class AppActionFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    kvInit();
    apiErr.setSilent(true);
    apiErr.clear();
    tm.clear();
    journal.clear();
    Lives::reset();
    obj = static_cast<KvObj*>(DbNodeFactory::the().create(KvObj::kType));
    ASSERT_NE(obj, nullptr);
    ASSERT_TRUE(db->addChild(obj));
    obj->setDescription(L"start");
    observer.expected = obj->apiId();
    KvExObserverMgr::the().addObserver(&observer, obj->apiId());
  }
  void TearDown() override {
    KvExObserverMgr::the().removeObserver(&observer);
    tm.clear();
    apiErr.clear();
  }
  std::string description() const { return narrow(obj->description()); }
  // The codes of the reports apiErr holds.
  static std::vector<std::string> reportCodes() {
    std::vector<std::string> v;
    for (const auto& r : apiErr.reports()) v.push_back(r.code);
    return v;
  }

  KvExTransactionMgr& tm = KvExTransactionMgr::the();
  DbDatabaseMgr mgr;
  DbDatabase* db = mgr.createDatabase();
  KvObj* obj = nullptr;
  Observer observer;
};

}  // namespace apptest

#endif
