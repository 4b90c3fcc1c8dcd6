// `kvmodel demo [--keep DIR]`: the library's main road, step by step, on a
// real database file in a fresh private folder in the temporary folder
// (TMPDIR, or /tmp), removed at the end; with --keep, in DIR, kept. Every change goes
// through the library's actions and readers, inside transactions of the
// transaction manager, and a registered observer prints what it hears. The
// output is the same on every run but for the folder's name.
#include <stdlib.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

#include <kestrelmodel/host/ApiBaseKv/ApiObjObserverData.h>
#include <kestrelmodel/host/ApiBaseTools/ApiErrStream.h>
#include <kestrelmodel/host/ApiBaseTools/ApiSysFileAccess.h>
#include <kestrelmodel/Create/KvDomainApplyCreatorForCopy.h>
#include <kestrelmodel/Create/KvObjAllocator.h>
#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/Database/KvReadAndAdd.h>
#include <kestrelmodel/Database/KvReadToObj.h>
#include <kestrelmodel/host/DbActions/DbObjDeleteAlertingAction.h>
#include <kestrelmodel/host/KvExecute/KvExObserverMgr.h>
#include <kestrelmodel/host/KvExecute/KvExTransactionMgr.h>
#include <kestrelmodel/host/Platform/Platform.h>
#include "KvmCommand.h"
#include "KvmDatabaseFile.h"
#include "KvmEdit.h"
#include "KvmList.h"
#include "KvmObjCreator.h"
#include <kestrelmodel/Model/KvObj.h>
#include <kestrelmodel/Modify/KvObjSetAsTransient.h>
#include <kestrelmodel/Modify/KvObjSetDescription.h>
#include <kestrelmodel/Modify/KvObjSetDisplayName.h>

namespace kvmodel {
namespace {

// Prints each notification it is given, one line, indented; the same
// notification several times in a row is one line with a count (a new
// object, for one, is told of by its global unique id, its approval and its
// creator).
class DemoObserver : public ApiBaseObserverAct {
 public:
  explicit DemoObserver(Output& out) : out_(out) {}
  // Without this the last notification heard would be lost. It writes to `out_`, which must
  // therefore outlive the observer.
  ~DemoObserver() override { flush(); }
  // Prints the line held back.
  void flush() {
    if (repeats_ == 0) return;
    out_.line(last_ + (repeats_ > 1 ? " (" + std::to_string(repeats_) + " times)" : ""), 2);
    repeats_ = 0;
  }
  bool objSetAsPersistent(const ApiId& id, ApiObjObserverData* d) override {
    return hear("objSetAsPersistent", id, d, "");
  }
  bool objSetAsTransient(const ApiId& id, ApiObjObserverData* d) override {
    return hear("objSetAsTransient", id, d, "");
  }
  bool objSetDisplayName(const ApiId& id, ApiObjObserverData* d) override {
    // Null when the data is missing or of another class; the line is then printed without the old
    // name.
    auto* data = dynamic_cast<ApiObjSetDisplayNameObserverData*>(d);
    return hear("objSetDisplayName", id, d, data ? ", old name " + Output::quoted(data->oldDisplayName()) : "");
  }
  bool objSetDescription(const ApiId& id, ApiObjObserverData* d) override {
    auto* data = dynamic_cast<ApiObjSetDescriptionObserverData*>(d);
    return hear("objSetDescription", id, d, data ? ", old description " + Output::quoted(data->oldDescription()) : "");
  }
  bool objModified(const ApiId& id, ApiObjObserverData* d) override { return hear("objModified", id, d, ""); }

 private:
  // Holds one line back. A notification whose whole text equals the held one just raises the
  // count; a different one prints the held line first. Hearing A, A, B prints "A (2 times)" when B
  // arrives, and B waits for the next flush(). That is why Demo flushes before it prints lines of
  // its own: otherwise a notification would appear below text that came after it.
  bool hear(const char* what, const ApiId& id, ApiObjObserverData* d, const std::string& detail) {
    std::string text = std::string("observer heard ") + what + " " + Output::key(id.key()) +
                       (d ? " (observer data " + std::to_string(d->type()) + detail + ")" : "");
    if (repeats_ > 0 && text != last_) flush();
    last_ = text;
    ++repeats_;
    return true;
  }
  Output& out_;
  std::string last_;  // the notification held back, heard repeats_ times
  int repeats_ = 0;
};

// The working folder: made under a unique name and removed with everything
// in it, or the --keep folder, left alone. Through the platform layer.
class WorkFolder {
 public:
  ~WorkFolder() {
    // An empty path means that no folder was taken on, so there is nothing to remove. A kept
    // folder is the user's and may hold other files, so the whole-tree removal must not reach it.
    if (!path_.empty() && !keep_) (void)Platform::current().removeDirectoryTree(path_);
  }
  bool makeTemporary(std::string& why) {
    Platform& platform = Platform::current();
    std::string tmp;
    if (!platform.tempFolder(tmp)) {
      why = "no temporary folder";
      return false;
    }
    PlatformResult r = platform.makeUniqueDirectory(tmp, "kvmodel-demo-", path_);
    if (!r) {
      why = "could not make a temporary folder in " + tmp + ": " + r.text;
      return false;
    }
    return true;
  }
  bool useKept(const std::string& dir, std::string& why) {
    PlatformFileInfo info;
    // The result of making the folder is ignored because the second look decides: it refuses alike
    // a folder that could not be made and a plain file of that name.
    if (!Platform::current().fileInfo(dir, info)) (void)ApiSysFileAccess::makePath(ApiSysFileName(RWClassicCString(dir)));
    if (!Platform::current().fileInfo(dir, info) || info.kind != PlatformFileInfo::Kind::kDirectory) {
      why = "cannot use " + dir + " as the folder to keep: not a directory";
      return false;
    }
    // Set only after the checks, and before the path, so that the destructor cannot find a kept
    // folder's path without the flag that protects it.
    keep_ = true;
    // Trailing slashes are cut because the file names are joined on with one: "out//" becomes
    // "out". A lone "/" stays, so the path does not become empty.
    path_ = dir;
    while (path_.size() > 1 && path_.back() == '/') path_.pop_back();
    return true;
  }
  const std::string& path() const { return path_; }
  bool kept() const { return keep_; }

 private:
  std::string path_;
  bool keep_ = false;
};

// Runs the demo as a chain of parts that share the two databases and the paths. Each part finds
// its objects by the keys that createObjects() brought about, and returns an exit code that run()
// checks before it starts the next.
class Demo {
 public:
  explicit Demo(Output& out) : out_(out), progress_(out.err()), observer_(out) {}
  // The destructor's body runs before the members end, so the manager has let go of the observer's
  // address by the time the observer is destroyed.
  ~Demo() { KvExObserverMgr::the().removeObserver(&observer_); }
  int run(const std::string& keepDir);

 private:
  // The flush comes before the heading, so that a notification held from the previous step is
  // printed under that step.
  void step(const std::string& title) {
    apiErr.clear();  // an error line gives the report of this step's work only
    observer_.flush();
    out_.line("");
    out_.line(std::to_string(++step_) + ". " + title);
  }
  void note(const std::string& text) {
    observer_.flush();
    out_.line(text, 1);
  }
  void line(const std::string& text) {
    observer_.flush();
    out_.line(text, 2);
  }
  // The database as a tree, and its display-name index.
  void show(DatabaseFile& file);
  int fail(const std::string& text) {
    out_.error("demo: " + text);
    return kExitFailed;
  }
  KvObj* create(DbDomain& domain, const std::string& name);
  DbDomain* createDomain(DbDomain& domain);
  KvObj* modelObject(DatabaseFile& file, const std::string& key);

  int createObjects();
  int renameAndDescribe();
  int transientAndSave();
  int readBack();
  int copyAndDelete();

  Output& out_;
  Progress progress_;
  DemoObserver observer_;
  int step_ = 0;
  WorkFolder folder_;
  std::string demoPath_, assemblyPath_;
  // readBack() replaces `demo_`, so a KvObj pointer taken from it must not be carried from one
  // part to another; the parts look their objects up again by key.
  std::unique_ptr<DatabaseFile> demo_, assembly_;
};

// The listing is first written to a string and then sent on line by line through line(), which
// gives it the demo's indent. Errors still go straight to the real error stream.
void Demo::show(DatabaseFile& file) {
  std::ostringstream listing;
  Output held(listing, out_.err());
  LsArgs tree;
  tree.tree = true;
  listNodes(Job{held, progress_, file, "demo"}, tree);
  // Shows only what follows the last slash, as the temporary folder's name differs from run to
  // run. Without a slash rfind() gives npos, npos + 1 wraps to 0, and the name is shown whole.
  note("database " + file.name().substr(file.name().rfind('/') + 1) + ":");
  std::istringstream lines(listing.str());
  for (std::string l; std::getline(lines, l);) line(l);
  // The map gathers nodes that share a name and fixes the order of the names, so the output does
  // not hang on the order in which forEach() visits the index.
  std::map<std::string, std::vector<ApiKey>> byName;  // UTF-8 byte order
  const DbDisplayNamesToNodeListsMap& index = file.database().displayNameMap();
  index.forEach(
      [&](const RWClassicWString& name, DbNode* node) { byName[Output::quoted(name)].push_back(node->key()); });
  note("display-name index:");
  for (auto& [name, keys] : byName) {
    // One name can have several nodes: once 2.2.3 has been copied, "Spring" lists both the
    // original and the copy. Sorting keeps their order the same on every run.
    std::sort(keys.begin(), keys.end());
    std::string text = name + " ->";
    for (const ApiKey& k : keys) text += ' ' + Output::key(k);
    line(text);
  }
}

// Callers open a transaction first and commit or abort it themselves. Null means that the
// allocator refused or made something other than a model object; the type test is what makes the
// cast at the end valid.
KvObj* Demo::create(DbDomain& domain, const std::string& name) {
  KvObjAllocator allocator(domain);
  KvmObjCreator creator(name, newGlobalUniqueId());
  DbObj* made = allocator.create(creator);
  if (!made || made->type() != KvObj::kType) return nullptr;
  (void)creator.delegateCreationObservers();  // the creator tells observers once the object is there
  return static_cast<KvObj*>(made);
}

// Works as create() does, but with a plain creator that is given no name, and with isDomain() as
// the test that justifies the cast.
DbDomain* Demo::createDomain(DbDomain& domain) {
  KvmDomainAllocator allocator(domain);
  DbObjCreator creator;
  DbObj* made = allocator.create(creator);
  if (!made || !made->isDomain()) return nullptr;
  (void)creator.delegateCreationObservers();
  return static_cast<DbDomain*>(made);
}

// Gives null alike for a malformed key, a key without a node and a node of another type, such as
// the domain 2.2, so callers need one test.
KvObj* Demo::modelObject(DatabaseFile& file, const std::string& key) {
  ApiKey k;
  DbNode* n = parseKey(key, k) ? file.database().databaseKeyToNode(k) : nullptr;
  return n && n->type() == KvObj::kType ? static_cast<KvObj*>(n) : nullptr;
}

// The order of creation decides the keys that later parts look up: the bolt is 2.1, the washer
// 2.2.1, the spring 2.2.3 and the sketch 3. Adding, dropping or moving a creation here can shift
// them, and the texts and lookups further down would have to follow.
int Demo::createObjects() {
  step("Create model objects in nested domains (KvObjAllocator with kvmodel's KvObjCreator)");
  demo_ = DatabaseFile::create(out_, "demo", demoPath_);
  if (!demo_) return kExitFailed;
  // From here until Demo ends the observer hears of changes in both databases, not just in this
  // one.
  KvExObserverMgr::the().addObserverForAll(&observer_);
  note("one transaction; a registered observer hears of each new object from its creator:");
  KvExTransactionMgr& tm = KvExTransactionMgr::the();
  tm.begin("create the demo objects");
  DbDatabase& db = demo_->database();
  KvObj* bracket = create(db, "Bracket");
  // Each step is tried only if the one before gave an object. If this domain is refused,
  // `fasteners` is null, `made` becomes false, `small` and `washer` stay null, and the single test
  // below catches it.
  DbDomain* fasteners = bracket ? createDomain(db) : nullptr;
  bool made = fasteners && create(*fasteners, "Bolt M8");
  DbDomain* small = made ? createDomain(*fasteners) : nullptr;
  KvObj* washer = small ? create(*small, "Washer") : nullptr;
  made = washer && create(*small, "Écrou M8") && create(*small, "Spring") && create(db, "Sketch");
  if (made)
    made = kvObjSetNonWideStringDescription(*bracket, "steel, 2 mm") &&
           kvObjSetNonWideStringDescription(*washer, "DIN 125");
  if (!made) {
    // The abort takes back what was made before the failure and leaves no transaction open on
    // return.
    tm.abort();
    return fail("could not create the demo objects: " + demo_->lastReport("the allocator refused"));
  }
  note("inside the open transaction the new objects have behaviour \"new\" (tag 2):");
  // Shown before the commit, since the "new" behaviour can be seen only while the transaction is
  // open.
  show(*demo_);
  tm.commit();
  note("after the commit they are persistent; the whole creation is one undo step (\"" +
       (tm.canUndo() ? tm.undoLabel() : std::string("none")) + "\")");
  return kExitOk;
}

int Demo::renameAndDescribe() {
  step("Rename and describe through the actions, then undo and redo (KvExTransactionMgr)");
  KvObj* bolt = modelObject(*demo_, "2.1");
  if (!bolt) return fail("the bolt 2.1 is not there");
  KvExTransactionMgr& tm = KvExTransactionMgr::the();
  note("KvObjSetDisplayName: 2.1 \"Bolt M8\" -> \"Bolt M10\"");
  // The rename and the description get a transaction each, which makes them two undo steps; the
  // loop below counts on that.
  tm.begin("rename 2.1");
  bool ok = KvObjSetDisplayName(*bolt, L"Bolt M10").execute();
  tm.commit();
  note("KvObjSetDescription: 2.1 \"\" -> \"zinc plated\"");
  tm.begin("describe 2.1");
  // execute() stands before `ok` so that the description is tried even after a refused rename,
  // while the earlier failure is still remembered.
  ok = KvObjSetDescription(*bolt, L"zinc plated").execute() && ok;
  tm.commit();
  if (!ok) return fail("the rename or the description was refused: " + demo_->lastReport("refused"));
  // Prints the object beside the index counts, so that one can see both move together: with the
  // rename in force "Bolt M8" should have 0 nodes and "Bolt M10" 1, and after its undo the
  // reverse.
  auto state = [&] {
    note("now 2.1 is " + Output::quoted(bolt->displayName()) + ", description " + Output::quoted(bolt->description()) +
         "; index: \"Bolt M8\" -> " + std::to_string(demo_->database().displayNameMap().count(L"Bolt M8")) +
         " node(s), \"Bolt M10\" -> " + std::to_string(demo_->database().displayNameMap().count(L"Bolt M10")) +
         " node(s)");
  };
  state();
  // Undo goes newest first: the first takes back the description, the second the rename. The redos
  // then restore the rename and after it the description, so the part ends with both changes in
  // place for the save.
  for (const char* what : {"undo", "undo", "redo", "redo"}) {
    bool undo = what[0] == 'u';
    // Read before the call, because undo() or redo() moves on in the history and the label would
    // then name another step.
    std::string label = undo ? tm.undoLabel() : tm.redoLabel();
    note(std::string(what) + " (" + label + "):");
    if (!(undo ? tm.undo() : tm.redo())) return fail(std::string("could not ") + what + " " + label);
    state();
  }
  return kExitOk;
}

// The switch must be committed before the save: later parts count on the sketch being absent from
// the file, both when it is read back and when key 3 is taken by a copy.
int Demo::transientAndSave() {
  step("Switch one object to transient (KvObjSetAsTransient), then save (DbWrite)");
  KvObj* sketch = modelObject(*demo_, "3");
  if (!sketch) return fail("the sketch 3 is not there");
  KvExTransactionMgr::the().begin("make 3 transient");
  bool ok = KvObjSetAsTransient(*sketch).execute();
  KvExTransactionMgr::the().commit();
  if (!ok) return fail("the switch to transient was refused: " + demo_->lastReport("refused"));
  note("3 \"Sketch\" is now " + Output::behaviour(*sketch) + ": it is never written to a file");
  if (!demo_->save(out_, progress_, "demo")) return kExitFailed;
  PlatformFileInfo info;
  // The condition fills `info` before its size is read; if the lookup fails, the size is shown as
  // 0.
  note("saved demo.kvdb (" + sizeInWords(Platform::current().fileInfo(demoPath_, info) ? info.size : 0) +
       "), written atomically");
  return kExitOk;
}

int Demo::readBack() {
  step("Read the file back in the three ways");
  // Needed before the assignment below, which would otherwise open the file while the old database
  // was still there, as its right side runs first.
  demo_.reset();  // closes the working database (and drops its undo history)
  note("a) KvReadDatabase: the file as a database of its own");
  demo_ = DatabaseFile::open(out_, progress_, "demo", demoPath_);
  if (!demo_) return kExitFailed;
  show(*demo_);
  note("3 \"Sketch\" did not come back: it was transient");

  note("b) KvReadToObj: into a new instance manager beside a model object of another database");
  assembly_ = DatabaseFile::create(out_, "demo", assemblyPath_);
  if (!assembly_) return kExitFailed;
  // The assembly object has to exist, and its transaction be committed, before the two reads below
  // use it as their target.
  KvExTransactionMgr::the().begin("create the assembly");
  KvObj* assemblyObj = create(assembly_->database(), "Assembly");
  KvExTransactionMgr::the().commit();
  if (!assemblyObj) return fail("could not create the assembly object: " + assembly_->lastReport("refused"));
  KvReadToObj toObj(demo_->document(), *assemblyObj, nullptr);
  if (!toObj.read()) return fail("KvReadToObj could not read demo.kvdb: " + demo_->lastReport("the read failed"));
  // keyToObj() is asked with the key that the node has in demo.kvdb; the node it returns has a key
  // of its own, hence both are printed. The cast below relies on 2.1 being the bolt, a model
  // object.
  DbNode* viaMgr = toObj.keyToObj(ApiKey{2, 1});
  note("the instance manager is " + Output::key(toObj.getRootDomain()->key()) + "; demo.kvdb's key 2.1 (keyToObj) is " +
       (viaMgr ? Output::key(viaMgr->key()) + " " + Output::quoted(static_cast<KvObj*>(viaMgr)->displayName())
               : std::string("missing")));

  note("c) KvReadAndAdd: copied into the domain of the assembly object, with fresh keys");
  KvReadAndAdd andAdd(demo_->document(), *assemblyObj);
  if (!andAdd.read()) return fail("KvReadAndAdd could not read demo.kvdb: " + demo_->lastReport("the read failed"));
  note("key map through keyToObj (demo.kvdb -> assembly.kvdb):");
  // A sample of each kind: a model object at the top, a domain, and a model object two domains
  // down. The keys are well-formed literals, so parseKey()'s result is not tested.
  for (const char* k : {"1", "2", "2.2.1"}) {
    ApiKey key;
    parseKey(k, key);
    DbNode* n = andAdd.keyToObj(key);
    line(std::string(k) + " -> " + (n ? Output::key(n->key()) : std::string("none")));
  }
  show(*assembly_);
  return kExitOk;
}

int Demo::copyAndDelete() {
  step("Copy an object into another domain (KvDomainApplyCreatorForCopy)");
  KvObj* spring = modelObject(*demo_, "2.2.3");
  if (!spring) return fail("the spring 2.2.3 is not there");
  // The copy takes the spring's name but a new global unique id, as it is an object in its own
  // right; the origin id set next ties it to the spring.
  KvmObjCreator creator(spring->displayName().toUtf8().str(), newGlobalUniqueId());
  creator.setOriginId(spring->apiId());
  KvExTransactionMgr& tm = KvExTransactionMgr::the();
  tm.begin("copy 2.2.3");
  // The last component of 2.2.3 is 3, so in the database itself the copy's key is 3. That works
  // because `demo_` was read back from the file, where the sketch never arrived.
  KvDomainApplyCreatorForCopy copy(demo_->database(), &creator, true);
  bool ok = copy.execute();
  // The commit comes before the result is tested, so that the early return below leaves no
  // transaction open.
  tm.commit();
  if (!ok || !copy.newObject()) return fail("the copy failed: " + demo_->lastReport("refused"));
  (void)creator.delegateCopyObservers();
  note("2.2.3 \"Spring\" copied into the database keeping its key component: the copy is " +
       Output::key(copy.newObject()->key()) + " " +
       Output::quoted(static_cast<KvObj*>(copy.newObject())->displayName()) +
       " (3 is free: the transient sketch was not saved)");

  step("Delete with alerting (DbActionsFacadeObjDeleteWithAlert), then undo it");
  KvObj* washer = modelObject(*demo_, "2.2.1");
  if (!washer) return fail("the washer 2.2.1 is not there");
  tm.begin("remove 2.2.1");
  ok = DbActionsFacadeObjDeleteWithAlert(*washer).execute();
  tm.commit();
  if (!ok) return fail("the deletion was refused: " + demo_->lastReport("refused"));
  note("removed 2.2.1; find \"Washer\": " + std::to_string(demo_->database().displayNameMap().count(L"Washer")) +
       " node(s)");
  note("undo (" + tm.undoLabel() + "):");
  if (!tm.undo()) return fail("could not undo the deletion");
  // Looked up again by its key; `washer` was taken before the deletion and is not used after it.
  KvObj* back = modelObject(*demo_, "2.2.1");
  if (!back) return fail("the undo did not bring 2.2.1 back");
  note("2.2.1 is back: " + Output::quoted(back->displayName()) + ", description " +
       Output::quoted(back->description()));
  show(*demo_);
  // demo.kvdb is saved a second time, now with the copy in it, so that a kept folder holds the
  // final state. If that save fails, the assembly is not written.
  if (!demo_->save(out_, progress_, "demo") || !assembly_->save(out_, progress_, "demo")) return kExitFailed;
  return kExitOk;
}

int Demo::run(const std::string& keepDir) {
  std::string why;
  if (keepDir.empty() ? !folder_.makeTemporary(why) : !folder_.useKept(keepDir, why)) return fail(why);
  demoPath_ = folder_.path() + "/demo.kvdb";
  assemblyPath_ = folder_.path() + "/assembly.kvdb";
  for (const std::string& p : {demoPath_, assemblyPath_}) {
    PlatformFileInfo info;
    // Only the answer "not found" lets the demo go on. A second run with the same --keep folder
    // therefore stops here, before anything is written.
    if (Platform::current().fileInfo(p, info).code != Platform::kNotFound)
      return fail(p + " exists already; the demo does not overwrite it");
  }
  out_.line("kvmodel demo: model objects in a database file, changed through the library's actions");
  out_.line("working folder: " + folder_.path() + (folder_.kept() ? " (kept)" : " (removed at the end)"));

  // The order is fixed, as each part builds on what the earlier ones left behind. The first code
  // other than kExitOk ends the run and is returned.
  for (int (Demo::*part)() :
       {&Demo::createObjects, &Demo::renameAndDescribe, &Demo::transientAndSave, &Demo::readBack, &Demo::copyAndDelete})
    if (int code = (this->*part)(); code != kExitOk) return code;

  observer_.flush();
  out_.line("");
  if (folder_.kept())
    out_.line("done; demo.kvdb and assembly.kvdb are in " + folder_.path());
  else
    out_.line("done; the working folder is removed");
  return kExitOk;
}

}  // namespace

Command addDemoCommand(CLI::App& parent) {
  // Stays empty without --keep, which run() takes as the wish for a temporary folder. Shared so
  // that the string outlives this function until the handler reads it.
  auto keep = std::make_shared<std::string>();
  CLI::App* app = parent.add_subcommand(
      "demo", "Walk through a worked example step by step: make, change, undo, save and read back a database in a temporary folder");
  app->add_option("--keep", *keep, "work in DIR (made when missing) and keep the files there")->type_name("DIR");
  return {app, [keep](Output& out) {
            // Databases and the observer go before the folder does: Demo's
            // members end in reverse order, the folder last.
            Demo demo(out);
            return demo.run(*keep);
          }};
}

}  // namespace kvmodel
