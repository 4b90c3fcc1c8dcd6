/*
 * Drives KvModelFile through real files in a scratch folder: create, save, reopen, edit, undo,
 * observe and walk. Many tests compare text, such as node keys or recorded change lines, so a
 * wrong order fails as surely as wrong content. Refusals are often checked twice, by the returned
 * error and by the last report in apiErr. The transaction manager and apiErr are shared by the
 * whole process, so the fixture clears both before each test. An open model holds its path, so a
 * test must close it or let it go out of scope before opening that file again.
 */
#include <kestrelmodel/KestrelModel.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include <kestrelmodel/Model/KvObj.h>
#include <kestrelmodel/host/ApiBaseKv/ApiObjType.h>
#include <kestrelmodel/host/ApiBaseTools/ApiErrStream.h>
#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/Database/DbDatabaseMgr.h>
#include <kestrelmodel/host/KvExecute/KvExAspectAction.h>
#include <kestrelmodel/host/KvExecute/KvExTransactionMgr.h>

namespace fs = std::filesystem;

namespace {

// A private scratch folder per test; the model files live in it.
class KvModelFileTest : public ::testing::Test {
 protected:
  // mkdtemp replaces the X's in the buffer it is given and creates the folder, so it needs a
  // writable string, and t holds the real name only after the call. Clearing the history and the
  // reports keeps an earlier test's steps and errors out of this one's checks.
  void SetUp() override {
    std::string t = (fs::temp_directory_path() / "kvmodelfile-XXXXXX").string();
    ASSERT_NE(mkdtemp(t.data()), nullptr);
    dir = t;
    KvExTransactionMgr::the().clear();
    apiErr.clear();
  }
  void TearDown() override {
    KvExTransactionMgr::the().clear();
    fs::remove_all(dir);
  }
  std::string file(const char* name) const { return (dir / name).string(); }

  // Hands the new model out by move. The check is an EXPECT because an ASSERT returns without a
  // value, which does not compile in a function that returns a model.
  KvModelFile make(const char* name) {
    auto m = KvModelFile::create(file(name));
    EXPECT_TRUE(m) << m.error().message();
    return std::move(m).value();
  }

  fs::path dir;
};

// Changes as text, to compare whole sequences.
std::function<void(const KvModelChange&)> recorder(std::vector<std::string>& log) {
  // Holds the log by reference, so the vector must still exist whenever the observer is called.
  // Renaming "Part" at key 1.1 gives "renamed 1.1 was Part"; if the old text is empty, the "was"
  // part is left out.
  return [&log](const KvModelChange& c) {
    std::string line = std::string(KvModelChange::kindName(c.kind())) + " " + c.node().keyText();
    if (!c.oldText().empty()) line += " was " + c.oldText();
    if (c.byUndoOrRedo()) line += " (undo/redo)";
    log.push_back(line);
  };
}

TEST_F(KvModelFileTest, WhatIsSavedIsReadBack) {
  ApiGlobalUniqueId outerId, objectId;
  {
    // The inner scope ends the model before the file is opened again; while it lived, the open
    // would be refused with KVMODEL_FILE_OPEN. Only the two ids are carried out, to compare with
    // what is read back.
    KvModelFile model = make("parts.kvdb");
    KvModelNode outer = *model.addDomain();
    KvModelNode inner = *model.addDomain(outer);
    KvModelNode bracket = *model.addObject("Träger", "Stahl, 2\u00a0mm", inner);
    KvModelNode scratch = *model.addObject("scratch", "", inner);
    // A transient object stays in the open model but is skipped by the save, so three of the four
    // nodes made here come back: the two domains and the bracket.
    ASSERT_TRUE(model.makeTransient(scratch));
    // A key is the path of numbers from the top level down: outer is 1, inner is 1.1, and the
    // first object in inner is 1.1.1.
    EXPECT_EQ(bracket.keyText(), "1.1.1");
    outerId = outer.globalUniqueId();
    objectId = bracket.globalUniqueId();
    EXPECT_TRUE(model.isModified());
    ASSERT_TRUE(model.save()) << model.save().error().message();
    EXPECT_FALSE(model.isModified());
  }
  auto model = KvModelFile::open(file("parts.kvdb"));
  ASSERT_TRUE(model) << model.error().message();
  EXPECT_FALSE(model->isModified());
  EXPECT_TRUE(model->undoHistory().empty()) << "reading is no step";
  EXPECT_EQ(model->nodeCount(), 3u) << "the transient object is not in the file";
  std::vector<KvModelNode> found = model->findByName("Träger");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].keyText(), "1.1.1");
  EXPECT_EQ(found[0].description(), "Stahl, 2\u00a0mm");
  EXPECT_EQ(found[0].globalUniqueId(), objectId);
  EXPECT_EQ(model->lookUp("1")->globalUniqueId(), outerId);
  EXPECT_TRUE(model->findByName("scratch").empty());
  // Real ids: version 4, and not the same twice.
  EXPECT_EQ(objectId.bytes[6] >> 4, 4);
  EXPECT_NE(objectId, outerId);
}

TEST_F(KvModelFileTest, OpeningAndCreatingRefuseWhatTheyCannotDo) {
  // Stays open for the whole test, which is what makes the last three rows fail: each reaches this
  // same file, by its plain path, through "folder/..", or through a symbolic link. Comparing path
  // strings alone would miss the last two.
  KvModelFile open = make("open.kvdb");
  ASSERT_TRUE(open.save());
  // The unnamed stream is destroyed at the end of the statement, so the text is on disk before the
  // file is opened as a model.
  std::ofstream(file("garbage.kvdb")) << "not a model file";
  fs::create_directory(dir / "folder");
  fs::create_symlink(file("open.kvdb"), dir / "link.kvdb");
  std::string relative = (dir / "folder" / ".." / "open.kvdb").string();

  struct Row {
    const char* what;
    bool create;
    std::string path;
    const char* code;
  } rows[] = {
      {"create over a file", true, file("open.kvdb"), "KVMODEL_FILE_EXISTS"},
      {"open a missing file", false, file("missing.kvdb"), "KVMODEL_NO_SUCH_FILE"},
      {"open a folder", false, file("folder"), "KVMODEL_NOT_A_FILE"},
      {"open a file open already", false, file("open.kvdb"), "KVMODEL_FILE_OPEN"},
      {"another spelling of it", false, relative, "KVMODEL_FILE_OPEN"},
      {"a link to it", false, file("link.kvdb"), "KVMODEL_FILE_OPEN"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    auto m = r.create ? KvModelFile::create(r.path) : KvModelFile::open(r.path);
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().code(), r.code);
    EXPECT_FALSE(m.error().text().empty());
    ASSERT_FALSE(apiErr.reports().empty());
    EXPECT_EQ(apiErr.reports().back().code, r.code) << "the error is the report";
  }

  // A file that is no model file: the reader's own report, and no database left behind.
  size_t databases = DbDatabaseMgr::the().databases().size();
  auto bad = KvModelFile::open(file("garbage.kvdb"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code(), apiErr.reports().back().code);
  EXPECT_NE(bad.error().code(), "KVMODEL_READ_FAILED") << "the reader said what was wrong";
  EXPECT_EQ(DbDatabaseMgr::the().databases().size(), databases);
}

TEST_F(KvModelFileTest, ObserversHearEveryChangeOnceAsItIs) {
  KvModelFile model = make("observed.kvdb");
  KvModelFile other = make("other.kvdb");
  std::vector<std::string> log, otherLog;
  int id = model.observe(recorder(log));
  other.observe(recorder(otherLog));

  KvModelNode domain = *model.addDomain();
  KvModelNode part = *model.addObject("Part", "", domain);
  ASSERT_TRUE(model.rename(part, "Part A"));
  ASSERT_TRUE(model.describe(part, "cast"));
  ASSERT_TRUE(model.makeTransient(part));
  ASSERT_TRUE(model.makePersistent(part));
  ASSERT_TRUE(model.remove(part));
  // From here undo and redo move over the removal: undo brings 1.1 back, redo takes it away, undo
  // brings it back again. Removing the domain is then a new step, and once that is undone too, the
  // newest step left is the switch to persistent, so the last undo makes 1.1 transient.
  ASSERT_TRUE(model.undo());
  ASSERT_TRUE(model.redo());
  ASSERT_TRUE(model.undo());
  ASSERT_TRUE(model.remove(domain));  // the domain alone is told of
  ASSERT_TRUE(model.undo());
  ASSERT_TRUE(model.undo());  // the persistence switch
  std::vector<std::string> expected = {
      "added 1",
      "added 1.1",
      "renamed 1.1 was Part",
      "described 1.1",  // the description before was empty
      "made transient 1.1",
      "made persistent 1.1",
      "removed 1.1",
      "added 1.1 (undo/redo)",
      "removed 1.1 (undo/redo)",
      "added 1.1 (undo/redo)",
      "removed 1",
      "added 1 (undo/redo)",
      "made transient 1.1 (undo/redo)",
  };
  EXPECT_EQ(log, expected);
  EXPECT_TRUE(otherLog.empty()) << "another model's observers hear nothing of this one";

  ASSERT_TRUE(model.unobserve(id));
  EXPECT_FALSE(model.unobserve(id));
  // The handle still works although its node was removed and brought back several times, so a
  // caller need not look it up again after an undo.
  ASSERT_TRUE(model.rename(part, "quiet"));
  EXPECT_EQ(log.size(), expected.size());
}

TEST_F(KvModelFileTest, UndoRedoAndHistoryAreTheModelsSteps) {
  KvModelFile model = make("history.kvdb");
  ASSERT_TRUE(model.save());
  KvModelNode a = *model.addObject("A");
  ASSERT_TRUE(model.rename(a, "B"));
  // Newest step first. The label of a rename carries the node's key, here 1, while that of an add
  // carries the name, here A.
  EXPECT_EQ(model.undoHistory(), (std::vector<std::string>{"rename 1", "add A"}));
  ASSERT_TRUE(model.undo());
  EXPECT_EQ(a.name(), "A");
  EXPECT_EQ(model.redoHistory(), (std::vector<std::string>{"rename 1"}));
  EXPECT_TRUE(model.findByName("B").empty());
  ASSERT_EQ(model.findByName("A").size(), 1u);
  ASSERT_TRUE(model.redo());
  EXPECT_EQ(a.name(), "B");

  // A step of the caller's own groups changes into one undo.
  model.beginStep("import");
  for (const char* name : {"x", "y", "z"}) ASSERT_TRUE(model.addObject(name));
  ASSERT_TRUE(model.commitStep());
  EXPECT_EQ(model.undoHistory().front(), "import");
  // One undo takes back x, y and z together, leaving the single node made at the start.
  ASSERT_TRUE(model.undo());
  EXPECT_EQ(model.nodeCount(), 1u);
  model.beginStep("dropped");
  ASSERT_TRUE(model.addObject("w"));
  // Aborting takes the new object back and closes the step, so the commit that follows finds none
  // open and is refused.
  ASSERT_TRUE(model.abortStep());
  EXPECT_EQ(model.nodeCount(), 1u);
  EXPECT_EQ(model.commitStep().error().code(), "KVMODEL_NO_STEP_OPEN");

  // The saved marker follows undo and redo.
  ASSERT_TRUE(model.save());
  EXPECT_FALSE(model.isModified());
  // This undoes the rename, because "import" is undone already and "dropped" never became a step.
  // It moves the model off the saved state, so it counts as modified; the redo returns to that
  // state, and it matches the file again without another save.
  ASSERT_TRUE(model.undo());
  EXPECT_TRUE(model.isModified());
  ASSERT_TRUE(model.redo());
  EXPECT_FALSE(model.isModified());

  while (model.canUndo()) ASSERT_TRUE(model.undo());
  EXPECT_EQ(model.undo().error().code(), "KVMODEL_NOTHING_TO_UNDO");
  EXPECT_EQ(model.nodeCount(), 0u);
}

// A listing as text, to compare whole listings.
std::vector<std::string> listed(const std::vector<KvModelHistoryStep>& steps) {
  // Writes a step as label, actions and bytes, then its flags: an undone "rename 1" with 1 action
  // and 80 bytes would read "rename 1 1 80 undone". Comparing these lines shows a change in any of
  // the five values.
  std::vector<std::string> out;
  for (const KvModelHistoryStep& s : steps)
    out.push_back(s.label + " " + std::to_string(s.actions) + " " + std::to_string(s.bytes) +
                  (s.undone ? " undone" : "") + (s.shared ? " shared" : ""));
  return out;
}

TEST_F(KvModelFileTest, HistoryStepsListEveryStepWithWhatItKeeps) {
  KvModelFile model = make("steps.kvdb");
  EXPECT_TRUE(model.historySteps().empty());
  KvModelNode a = *model.addObject("A");
  model.beginStep("group");
  ASSERT_TRUE(model.describe(a, "d"));
  ASSERT_TRUE(model.addObject("x"));
  ASSERT_TRUE(model.addDomain());
  ASSERT_TRUE(model.commitStep());
  ASSERT_TRUE(model.rename(a, "B"));
  // Leaves the rename undone but still listed, so the listing has both kinds of step to tell
  // apart.
  ASSERT_TRUE(model.undo());

  std::vector<KvModelHistoryStep> steps = model.historySteps();
  ASSERT_EQ(steps.size(), 3u);
  struct Row {
    const char* label;
    bool undone;
  };
  // Oldest step first, the reverse of undoHistory, with the undone ones at the end.
  const Row rows[] = {{"add A", false}, {"group", false}, {"rename 1", true}};
  size_t total = 0;
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(rows[i].label);
    EXPECT_EQ(steps[i].label, rows[i].label);
    EXPECT_EQ(steps[i].undone, rows[i].undone);
    EXPECT_GT(steps[i].actions, 0u);
    EXPECT_GT(steps[i].bytes, 0u);
    EXPECT_FALSE(steps[i].shared);
    total += steps[i].bytes;
  }
  EXPECT_GT(steps[1].actions, steps[0].actions) << "a step of several kinds of change holds more than one action";
  EXPECT_GT(steps[1].bytes, steps[0].bytes);
  // The sum includes the undone rename, so the kept bytes cover what redo needs as well as what
  // undo needs. None of the steps is shared, so each is counted once.
  EXPECT_EQ(total, KvExTransactionMgr::the().keptBytes(*model.database())) << "the steps' bytes are what is kept";

  // Saving keeps the history as it was.
  std::vector<std::string> before = listed(steps);
  ASSERT_TRUE(model.save());
  EXPECT_EQ(listed(model.historySteps()), before);

  // Undone steps come the next to redo first, as redoHistory has them.
  ASSERT_TRUE(model.undo());
  steps = model.historySteps();
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_FALSE(steps[0].undone);
  EXPECT_TRUE(steps[1].undone && steps[2].undone);
  // Now "group" and "rename 1" are both undone. Redo must go in the order the steps were made, so
  // "group" comes first in both lists.
  EXPECT_EQ(model.redoHistory(), (std::vector<std::string>{steps[1].label, steps[2].label}));

  model.close();
  EXPECT_TRUE(model.historySteps().empty()) << "a closed model lists nothing";
}

TEST_F(KvModelFileTest, EachModelUndoesItsOwnSteps) {
  KvModelFile first = make("first.kvdb");
  KvModelFile second = make("second.kvdb");
  KvModelNode a = *first.addObject("a");
  KvModelNode b = *second.addObject("b");
  ASSERT_TRUE(first.undo()) << "the newer step of the other model is no obstacle";
  // A handle may outlive its node. exists() follows the history: false after this undo, true again
  // after the redo below.
  EXPECT_FALSE(a.exists());
  EXPECT_TRUE(b.exists());
  EXPECT_EQ(second.undoHistory(), (std::vector<std::string>{"add b"}));
  EXPECT_EQ(first.redoHistory(), (std::vector<std::string>{"add a"}));
  second.close();
  ASSERT_TRUE(first.redo()) << "closing the other model leaves this history alone";
  EXPECT_TRUE(a.exists());
}

TEST_F(KvModelFileTest, RefusalsComeBackAsTheReport) {
  KvModelFile model = make("refusals.kvdb");
  KvModelFile other = make("elsewhere.kvdb");
  KvModelNode domain = *model.addDomain();
  KvModelNode part = *model.addObject("part", "", domain);
  KvModelNode stranger = *other.addObject("stranger");
  struct Row {
    const char* what;
    // Kept as a function so the call runs inside the loop, right before its report is checked. Had
    // the rows held finished errors, every call would have run first and the last report could
    // match only the last row.
    std::function<KvModelError()> run;
    const char* code;
  } rows[] = {
      {"rename a domain", [&] { return model.rename(domain, "x").error(); }, "KVMODEL_NOT_A_MODEL_OBJECT"},
      {"describe another model's node", [&] { return model.describe(stranger, "x").error(); }, "KVMODEL_NO_SUCH_NODE"},
      {"add into a model object", [&] { return model.addObject("x", "", part).error(); }, "KVMODEL_NOT_A_DOMAIN"},
      {"remove the null node", [&] { return model.remove(KvModelNode()).error(); }, "KVMODEL_NO_SUCH_NODE"},
      {"look up no key", [&] { return model.lookUp("1..2").error(); }, "KVMODEL_BAD_KEY"},
      {"look up a missing node", [&] { return model.lookUp("7").error(); }, "KVMODEL_NO_SUCH_NODE"},
      {"save as the other model's file", [&] { return model.saveAs(other.path()).error(); }, "KVMODEL_FILE_OPEN"},
  };
  ::testing::internal::CaptureStderr();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    KvModelError e = r.run();
    EXPECT_EQ(e.code(), r.code);
    ASSERT_FALSE(apiErr.reports().empty());
    EXPECT_EQ(apiErr.reports().back().code, r.code);
  }
  // A refusal of the library's own action carries that action's report: no
  // behaviour switch while observers hear of an undo.
  ASSERT_TRUE(model.rename(part, "renamed"));
  KvModelError inObserver;
  // The rename came before this observer was added, so it first hears of the undo below, while
  // that undo is still running. The error is stored outside the lambda so that it can be checked
  // once the undo has returned.
  int id = model.observe([&](const KvModelChange& c) {
    if (c.byUndoOrRedo()) inObserver = model.makeTransient(part).error();
  });
  ASSERT_TRUE(model.undo());
  model.unobserve(id);
  EXPECT_EQ(inObserver.code(), "APIFUNCKV_ACTION_IN_UNDO_OBSERVER");
  EXPECT_FALSE(part.isTransient());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "nothing is printed unless asked";
  // The two steps are the adding of the domain and of the part; the rename has been undone.
  EXPECT_EQ(model.undoHistory().size(), 2u) << "refusals are no steps";

  model.close();
  EXPECT_FALSE(model.isOpen());
  EXPECT_EQ(model.addObject("late").error().code(), "KVMODEL_NOT_OPEN");
  EXPECT_EQ(model.save().error().code(), "KVMODEL_NOT_OPEN");
  EXPECT_EQ(model.undo().error().code(), "KVMODEL_NOT_OPEN");
  EXPECT_FALSE(part.exists()) << "closing ends the database";
}

TEST_F(KvModelFileTest, CreationsAndRenamesRunTheAspectActions) {
  struct Counting : KvExAspectAction {
    int runs = 0;
    bool act() override {
      ++runs;
      return true;
    }
  } created, renamed;
  auto& lists = KvExAspectActionsMap::the();
  // The lists belong to the whole process and are given the addresses of locals, so both actions
  // must be taken out again before this function returns.
  lists.dbObjCreateList.add(&created);
  lists.wmObjSetDisplayNameList.add(&renamed);
  KvModelFile model = make("aspects.kvdb");
  KvModelNode d = *model.addDomain();
  KvModelNode o = *model.addObject("o", "", d);
  ASSERT_TRUE(model.rename(o, "p"));
  lists.dbObjCreateList.remove(&created);
  lists.wmObjSetDisplayNameList.remove(&renamed);
  // The domain and the object each run the creation action. Giving the object its first name "o"
  // does not count as a rename, so the other action runs once, for "p".
  EXPECT_EQ(created.runs, 2);
  EXPECT_EQ(renamed.runs, 1);
}

TEST_F(KvModelFileTest, WalksFindAndSaveAs) {
  KvModelFile model = make("walk.kvdb");
  KvModelNode d1 = *model.addDomain();
  KvModelNode d2 = *model.addDomain(d1);
  // The first object goes to the top level, where d1 already has 1, and gets key 2. The other two
  // go into d2 as 1.1.1 and 1.1.2.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(model.addObject("same", "", i == 0 ? KvModelNode() : d2));
  struct Row {
    const char* what;
    // Selects which nodes are reported, not where the walk goes: asking for objects alone still
    // passes through both domains to reach 1.1.1. An empty `from` walks the whole model.
    unsigned kinds;
    KvModelNode from;
    std::vector<std::string> keys;
  } rows[] = {
      {"all", KvModelFile::kAllNodes, {}, {"1", "1.1", "1.1.1", "1.1.2", "2"}},
      {"objects", KvModelFile::kModelObjects, {}, {"1.1.1", "1.1.2", "2"}},
      {"domains", KvModelFile::kDomains, {}, {"1", "1.1"}},
      {"objects below a domain", KvModelFile::kModelObjects, d2, {"1.1.1", "1.1.2"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::vector<std::string> keys;
    model.walk([&keys](const KvModelNode& n) { keys.push_back(n.keyText()); }, r.kinds, r.from);
    EXPECT_EQ(keys, r.keys);
  }
  // By object type: objects nobody gave a type (domains too) are of the
  // default type; a registered type of it is found under it as well.
  ApiObjTypeCatalogue::the().registerType(9001, "special part", {ApiObjType::kDefaultObjectType});
  model.lookUp("1.1.2")->modelObject()->setObjType(9001);
  std::vector<std::string> special, every;
  model.walkByObjectType(9001, [&](const KvModelNode& n) { special.push_back(n.keyText()); });
  model.walkByObjectType(ApiObjType::kDefaultObjectType, [&](const KvModelNode& n) { every.push_back(n.keyText()); });
  EXPECT_EQ(special, (std::vector<std::string>{"1.1.2"}));
  EXPECT_EQ(every, (std::vector<std::string>{"1", "1.1", "1.1.1", "1.1.2", "2"}));

  std::vector<std::string> sameKeys;
  for (const KvModelNode& n : model.findByName("same")) sameKeys.push_back(n.keyText());
  // Key order, not the order of creation: the object at 2 was made first and comes last.
  EXPECT_EQ(sameKeys, (std::vector<std::string>{"1.1.1", "1.1.2", "2"}));

  ASSERT_TRUE(model.saveAs(file("copy.kvdb")));
  // The model now belongs to the new path and reports it in resolved form, so the expected path is
  // resolved too; the temporary folder may itself lie behind a link.
  EXPECT_EQ(model.path(), fs::weakly_canonical(file("copy.kvdb")).string());
  EXPECT_FALSE(fs::exists(file("walk.kvdb"))) << "the first name was never saved";
  auto again = KvModelFile::create(file("walk.kvdb"));
  EXPECT_TRUE(again) << "the first name is free again";
  EXPECT_EQ(KvModelFile::open(file("copy.kvdb")).error().code(), "KVMODEL_FILE_OPEN");
  // Lets go of copy.kvdb, which the model has held since saveAs; the same open was refused just
  // above.
  model.close();
  auto copy = KvModelFile::open(file("copy.kvdb"));
  ASSERT_TRUE(copy) << copy.error().message();
  EXPECT_EQ(copy->nodeCount(), 5u);
}

TEST_F(KvModelFileTest, ChildrenAreADomainsOwnNodesInKeyOrder) {
  KvModelFile model = make("children.kvdb");
  KvModelNode d1 = *model.addDomain();
  KvModelNode a = *model.addObject("a", "", d1);
  KvModelNode d2 = *model.addDomain(d1);
  ASSERT_TRUE(model.addObject("b", "", d2));
  ASSERT_TRUE(model.addObject("c"));
  // Removing 1.1 does not renumber its sibling: d2 keeps key 1.2, as the second row expects.
  ASSERT_TRUE(model.remove(a));
  KvModelFile other = make("other.kvdb");
  // Has key 1 in its own model, just as d1 has here, so a check by key alone would take it for d1.
  // The last row needs the node's model compared too.
  KvModelNode elsewhere = *other.addDomain();
  struct Row {
    const char* what;
    KvModelNode of;
    std::vector<std::string> keys;  // empty: `code` is the error
    const char* code;
  } rows[] = {
      {"the top level", {}, {"1", "2"}, ""},
      {"a domain, without what was removed", d1, {"1.2"}, ""},
      {"not the grandchildren", d2, {"1.2.1"}, ""},
      {"a model object", *model.lookUp("2"), {}, "KVMODEL_NOT_A_DOMAIN"},
      {"a removed node", a, {}, "KVMODEL_NO_SUCH_NODE"},
      {"another model's domain", elsewhere, {}, "KVMODEL_NO_SUCH_NODE"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    auto children = model.children(r.of);
    // An empty code marks a row that should succeed. For the others, both kinds of walk must
    // refuse the start node with the same code as children().
    if (*r.code) {
      EXPECT_EQ(children.error().code(), r.code);
      EXPECT_EQ(model.walk([](const KvModelNode&) {}, KvModelFile::kAllNodes, r.of).error().code(), r.code)
          << "a walk from no domain is an error, not an empty walk";
      EXPECT_EQ(model.walkByObjectType(1, [](const KvModelNode&) {}, r.of).error().code(), r.code);
      continue;
    }
    ASSERT_TRUE(children) << children.error().message();
    std::vector<std::string> childKeys;
    for (const KvModelNode& n : *children) childKeys.push_back(n.keyText());
    EXPECT_EQ(childKeys, r.keys);
  }
  model.close();
  EXPECT_EQ(model.children().error().code(), "KVMODEL_NOT_OPEN");
  EXPECT_EQ(model.walk([](const KvModelNode&) {}).error().code(), "KVMODEL_NOT_OPEN");
}

TEST_F(KvModelFileTest, AFailedSaveSaysWhy) {
  // Creating succeeds because it does not write the file yet; the absent folder is first noticed
  // by save().
  KvModelFile model = make("gone/away.kvdb");  // a folder that does not exist
  ASSERT_TRUE(model.addObject("x"));
  KvModelStatus s = model.save();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().code(), apiErr.reports().back().code);
  EXPECT_NE(s.error().code(), "KVMODEL_WRITE_FAILED") << "the writer said what was wrong";
  // Only a save that succeeds moves the saved marker, so the unsaved change is still reported.
  EXPECT_TRUE(model.isModified());
}

}  // namespace
