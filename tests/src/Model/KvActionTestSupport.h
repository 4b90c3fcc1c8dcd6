// Shared by the tests of the model object's actions: a fixture with a
// database of its own and a clean undo history, an observer and an aspect
// action that record what they are handed, and a snapshot of a database's
// display-name index. Registrations made through the fixture are removed in
// TearDown, so a failing test leaves nothing registered for the next.
#ifndef KV_TESTS_SRC_MODEL_KVACTIONTESTSUPPORT_H
#define KV_TESTS_SRC_MODEL_KVACTIONTESTSUPPORT_H

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <kestrelmodel/host/ApiBaseTools/ApiErrStream.h>
#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/Database/DbDatabaseMgr.h>
#include <kestrelmodel/host/Database/DbNodeFactory.h>
#include <kestrelmodel/host/KvExecute/KvExAspectAction.h>
#include <kestrelmodel/host/KvExecute/KvExObserverMgr.h>
#include <kestrelmodel/host/KvExecute/KvExTransactionMgr.h>
#include <kestrelmodel/Model/KvInit.h>
#include <kestrelmodel/Model/KvObj.h>

namespace kvtest {

inline std::wstring wide(const RWClassicWString& s) { return s.toWString(); }

// Readable form of a wide text for messages: UTF-8, with units that are no
// Unicode scalar value written as \x{...}.
inline std::string show(const std::wstring& s) {
  std::string out;
  for (wchar_t c : s) {
    auto u = static_cast<uint32_t>(c);
    if (u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF) || u == 0) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\x{%X}", u);
      out += buf;
    } else {
      out += RWClassicWString(std::wstring(1, c)).toUtf8().str();
    }
  }
  return out;
}
inline std::string show(const RWClassicWString& s) { return show(s.toWString()); }
// The text shown between single quotes. Built by appending: GCC 12 warns
// wrongly (-Wrestrict) about "literal" + std::string at -O3.
template <class Text>
std::string inQuotes(const Text& s) {
  std::string out = "'";
  out.append(show(s));
  out.push_back('\'');
  return out;
}

// Every (name, node) entry of an index.
using IndexSnapshot = std::set<std::pair<std::wstring, const DbNode*>>;
inline IndexSnapshot snapshot(const DbDatabase& db) {
  IndexSnapshot s;
  db.displayNameMap().forEach([&](const RWClassicWString& name, DbNode* n) { s.emplace(name.toWString(), n); });
  EXPECT_EQ(s.size(), db.displayNameMap().entryCount()) << "an entry listed twice";
  return s;
}

// Records each notification as "<operation> <data type> '<old value>'", with
// " (undo/redo)" when actions are disabled while it is told, and the ids told.
// It can refuse.
class RecordingObserver : public ApiBaseObserverAct {
 public:
  std::vector<std::string> heard;
  std::vector<std::wstring> oldValues;  // exact, for texts `show` cannot tell apart
  std::vector<ApiId> ids;
  bool refuse = false;

  bool objSetDisplayName(const ApiId& id, ApiObjObserverData* d) override { return keep("name", id, d); }
  bool objSetDescription(const ApiId& id, ApiObjObserverData* d) override { return keep("description", id, d); }
  bool objModified(const ApiId& id, ApiObjObserverData* d) override { return keep("modified", id, d); }
  bool objSetAsPersistent(const ApiId& id, ApiObjObserverData* d) override { return keep("persistent", id, d); }
  bool objSetAsTransient(const ApiId& id, ApiObjObserverData* d) override { return keep("transient", id, d); }

  void clear() { heard.clear(); oldValues.clear(); ids.clear(); }

 private:
  bool keep(const char* op, const ApiId& id, ApiObjObserverData* d) {
    std::wstring old;
    if (auto* n = dynamic_cast<ApiObjSetDisplayNameObserverData*>(d)) old = n->oldDisplayName().toWString();
    if (auto* t = dynamic_cast<ApiObjSetDescriptionObserverData*>(d)) old = t->oldDescription().toWString();
    std::string line = op;
    line.append(" ").append(std::to_string(d ? d->type() : -1));
    if (d && d->type() >= 18) line.append(" ").append(inQuotes(old));
    if (!KvExObserverMgr::the().isExecutionEnabled()) line += " (undo/redo)";
    heard.push_back(line);
    oldValues.push_back(old);
    ids.push_back(id);
    return !refuse;
  }
};

// Records, each time it acts, the object's name and description and the
// aspect data it is handed: "'<name>' '<description>' | <type>:'<name>' ...",
// with " shared" when two or more types hand the very same data object.
class RecordingAspect : public KvExAspectAction {
 public:
  std::vector<std::string> seen;
  std::vector<std::wstring> data0;  // exact aspect data of type 0 (a display name), per act
  bool fail = false;

  bool act() override {
    KvExAction* action = currentAction();
    auto& obj = static_cast<KvObj&>(action->object());
    std::string line = inQuotes(obj.displayName());
    line.append(" ").append(inQuotes(obj.description())).append(" |");
    std::set<const ApiData*> distinct;
    std::vector<DbObjAspect::Type> types = action->aspectDataList().types();
    for (DbObjAspect::Type t : types) {
      ApiData* d = aspectData(t);
      distinct.insert(d);
      auto* n = dynamic_cast<ApiDisplayName*>(d);
      line.append(" ").append(std::to_string(t)).append(":").append(n ? inQuotes(n->name()) : std::string("?"));
    }
    if (types.size() > 1 && distinct.size() == 1) line += " shared";
    seen.push_back(line);
    auto* d0 = dynamic_cast<ApiDisplayName*>(aspectData(0));
    data0.push_back(d0 ? d0->name().toWString() : L"(none)");
    return !fail;
  }
};

class KvActionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kvInit();
    apiErr.setSilent(true);
    apiErr.clear();
    tm.clear();
  }
  void TearDown() override {
    for (auto* o : observers_) KvExObserverMgr::the().removeObserver(o);
    for (auto& [list, a] : aspects_) list->remove(a);
    if (tm.isOpen()) tm.abort();
    tm.clear();
    apiErr.clear();
  }

  // A new model object in the database; named through setDisplayName (so it
  // stands in the index) unless `name` is null.
  KvObj* addObj(const RWClassicWString* name) {
    auto* o = static_cast<KvObj*>(DbNodeFactory::the().create(KvObj::kType));
    EXPECT_NE(o, nullptr);
    EXPECT_TRUE(db->addChild(o));
    if (name) o->setDisplayName(*name);
    return o;
  }
  KvObj* addObj(const RWClassicWString& name) { return addObj(&name); }

  void observe(RecordingObserver& o, const DbNode& node) {
    KvExObserverMgr::the().addObserver(&o, node.apiId());
    observers_.push_back(&o);
  }
  void observeAll(RecordingObserver& o) {
    KvExObserverMgr::the().addObserverForAll(&o);
    observers_.push_back(&o);
  }
  void addAspect(KvExAspectActionList& list, KvExAspectAction& a) {
    ASSERT_TRUE(list.add(&a));
    aspects_.emplace_back(&list, &a);
  }
  IndexSnapshot index() const { return snapshot(*db); }

  KvExTransactionMgr& tm = KvExTransactionMgr::the();
  KvExAspectActionsMap& lists = KvExAspectActionsMap::the();
  DbDatabaseMgr mgr;
  DbDatabase* db = mgr.createDatabase();

 private:
  std::vector<ApiBaseObserverAct*> observers_;
  std::vector<std::pair<KvExAspectActionList*, KvExAspectAction*>> aspects_;
};

}  // namespace kvtest

#endif
