/*
 * Implements the operations on one model: create or open it, change it, undo, observe, search and
 * save. A State owns the path, the document, the history and the observers, and closes its
 * database in DbDatabaseMgr when it ends. Operations on nodes first resolve the given KvModelNode
 * against that database, then run between history.begin and history.commit so that the change
 * becomes one named step. Failures come back as a KvModelError tied to an apiErr report.
 * Notifications come from KvExObserverMgr to KvModelFileObserver, which drops those of other
 * databases and passes the rest to the registered callables.
 */
#include <kestrelmodel/App/KvModelFile.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <unordered_set>

#include <kestrelmodel/App/KvModelHistory.h>
#include <kestrelmodel/Create/KvDomainAllocator.h>
#include <kestrelmodel/Create/KvDomainCreator.h>
#include <kestrelmodel/Create/KvGlobalUniqueIdGenerator.h>
#include <kestrelmodel/Create/KvObjAllocator.h>
#include <kestrelmodel/Create/KvObjBasicCreator.h>
#include <kestrelmodel/Database/KvReadDatabase.h>
#include <kestrelmodel/Model/KvInit.h>
#include <kestrelmodel/Model/KvObj.h>
#include <kestrelmodel/Modify/KvObjSetAsPersistent.h>
#include <kestrelmodel/Modify/KvObjSetAsTransient.h>
#include <kestrelmodel/Modify/KvObjSetDescription.h>
#include <kestrelmodel/Modify/KvObjSetDisplayName.h>
#include <kestrelmodel/Modify/KvObjTextNormalization.h>
#include <kestrelmodel/Traverse/KvApiTypeFilterTraverse.h>
#include <kestrelmodel/Traverse/KvFilterTraverse.h>
#include <kestrelmodel/host/ApiBaseKv/ApiObjObserverData.h>
#include <kestrelmodel/host/ApiBaseTools/ApiErrStream.h>
#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/Database/DbDatabaseMgr.h>
#include <kestrelmodel/host/Database/DbNodeFilter.h>
#include <kestrelmodel/host/DbActions/DbDocumentStore.h>
#include <kestrelmodel/host/DbActions/DbObjDeleteAlertingAction.h>
#include <kestrelmodel/host/DbActions/DbWrite.h>
#include <kestrelmodel/host/KvExecute/KvExObserverMgr.h>

namespace fs = std::filesystem;

namespace {

// The absolute path that names the file at `path`, symbolic links resolved
// as far as the path exists: two spellings of one file give one text.
// A location is named by its text as it stands (a model kept by a document
// store, such as a database server's).
std::string fileIdentity(std::string_view path) {
  // Must come first: the path functions below would rewrite a location as if it were a relative
  // file name.
  if (dbDocumentStoreFor(path)) return std::string(path);
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::absolute(fs::path(path), ec), ec);
  // The fallback works on the text alone: "/m/a/../b" becomes "/m/b", but symbolic links stay
  // unresolved.
  if (ec) p = fs::absolute(fs::path(path), ec).lexically_normal();
  return p.string();
}

ApiDocumentRef documentFor(const std::string& identity) {
  // Callers pass the result of fileIdentity rather than the path as given, so that two spellings
  // of one file lead to the same document.
  ApiDocumentRef doc;
  if (DbDocumentStore* store = dbDocumentStoreFor(identity))
    doc.setDocument(DbLocationDocument(store->kind(), identity));
  else
    doc.setDocument(ApiFullPathDocument(RWClassicCString(std::string(identity))));
  return doc;
}

// For a location of a document store: 1 when it holds a model, 0 when not,
// -1 (with `why`) when the text is no usable location or the store cannot
// tell. Null `store` for a file path.
int locationHolds(std::string_view path, DbDocumentStore*& store, std::string& why) {
  store = dbDocumentStoreFor(path);
  // This 0 says nothing about whether a file exists; callers have to look at `store` before they
  // use the answer.
  if (!store) return 0;
  if (!store->check(path, why)) return -1;
  DbLocationDocument doc(store->kind(), std::string(path));
  return store->exists(doc, why);
}

RWClassicCString narrow(std::string_view text) { return RWClassicCString(std::string(text)); }

// Walks a domain and hands each node of the kinds asked for to a callable.
class Visitor : public KvFilterTraverse {
 public:
  // Only a reference to `visit` is kept, so the std::function must outlive the visitor. A lambda
  // passed directly would become a temporary that is gone before execute runs.
  Visitor(DbDomain& domain, const DbNodeFilter& filter, const std::function<void(DbNode&)>& visit)
      : KvFilterTraverse(domain, filter), visit_(visit) {}
  bool action(DbNode& node) override {
    visit_(node);
    return true;
  }

 private:
  const std::function<void(DbNode&)>& visit_;
};

}  // namespace

// Hears every node's changes and passes those of its model's database on to
// the model's observers.
class KvModelFileObserver : public ApiBaseObserverAct {
 public:
  explicit KvModelFileObserver(KvModelFile::State& state) : state_(state) {}
  bool objSetAsPersistent(const ApiId& id, ApiObjObserverData*) override;
  bool objSetAsTransient(const ApiId& id, ApiObjObserverData*) override;
  bool objSetDisplayName(const ApiId& id, ApiObjObserverData* data) override;
  bool objSetDescription(const ApiId& id, ApiObjObserverData* data) override;
  bool objModified(const ApiId& id, ApiObjObserverData*) override;

  // Builds the change and calls the model's observers. It answers true in every case, so this
  // observer never refuses a change.
  bool tell(KvModelChange::Kind kind, const ApiId& id, std::string oldText = {});

 private:
  KvModelFile::State& state_;
};

struct KvModelFile::State {
  std::string path;
  ApiDocumentRef doc;
  DbDatabase* db = nullptr;  // in DbDatabaseMgr::the(); closed with the model
  KvModelHistory history;
  KvGlobalUniqueIdGenerator ids;
  // The observer keeps a reference to this State, so a State must not change its address. It lives
  // behind a unique_ptr, and moving a KvModelFile moves only the pointer.
  KvModelFileObserver observer{*this};
  bool observing = false;
  std::vector<std::pair<int, std::function<void(const KvModelChange&)>>> observers;
  // Starts at 1 because observe answers 0 when it registers nothing.
  int nextObserver = 1;
  int creating = 0;  // while a creation runs, its inner notifications are not passed on
  // The nodes observers were told are removed. The framework tells a plain
  // "modified" for many things (an approval, an index entry, a child); it
  // counts as a removal when the node is gone, and as an addition when a
  // node told removed is back (an undo or redo put it back). Additions by
  // the model's own operations are told by the model itself.
  std::unordered_set<ApiId> gone;

  // Relies on `path` being declared before `doc`: members are initialized in that order, and `p`
  // is already moved from when documentFor runs.
  explicit State(std::string p) : path(std::move(p)), doc(documentFor(path)) {}
  ~State() { closeDatabase(); }

  // Runs from close and again from the destructor, so each part must bear a second call. The
  // observer is taken off first, so that closing the database is not told as changes; the history
  // is emptied while the database still exists.
  void closeDatabase() {
    if (observing) KvExObserverMgr::the().removeObserver(&observer);
    observing = false;
    gone.clear();
    history.forget();
    if (db) DbDatabaseMgr::the().closeDatabase(db);
    db = nullptr;
  }

  // The node `node` names in this model, or null with `error` set.
  DbNode* nodeOf(const KvModelNode& node, const char* function, KvModelError& error) const {
    if (!db) {
      error = KvModelError::report("KVMODEL_NOT_OPEN", "the model is closed", function);
      return nullptr;
    }
    // The database id is compared before the node is resolved, so a node of another open model is
    // answered as KVMODEL_NO_SUCH_NODE instead of being changed through this one.
    DbNode* n = node.id().databaseId() == db->id() ? node.node() : nullptr;
    if (!n) error = KvModelError::report("KVMODEL_NO_SUCH_NODE", "no node " + node.keyText() + " in " + path, function);
    return n;
  }
  KvObj* objectOf(const KvModelNode& node, const char* function, KvModelError& error) const {
    DbNode* n = nodeOf(node, function, error);
    if (n && n->type() != KvObj::kType) {
      error = KvModelError::report("KVMODEL_NOT_A_MODEL_OBJECT", "node " + node.keyText() + " is no model object",
                                   function);
      return nullptr;
    }
    // The cast rests on the type check above; a null from nodeOf passes through with `error`
    // already set.
    return static_cast<KvObj*>(n);
  }
  // The domain to add to: the database itself for the null node.
  DbDomain* domainOf(const KvModelNode& in, const char* function, KvModelError& error) const {
    // Unlike nodeOf, which refuses a null node, this takes it as the top of the model.
    if (in.isNull()) {
      if (!db) error = KvModelError::report("KVMODEL_NOT_OPEN", "the model is closed", function);
      return db;
    }
    DbNode* n = nodeOf(in, function, error);
    if (n && !n->isDomain()) {
      error = KvModelError::report("KVMODEL_NOT_A_DOMAIN", "node " + in.keyText() + " is no domain", function);
      return nullptr;
    }
    return static_cast<DbDomain*>(n);
  }

  // Runs `action` (true: done) as one step named `label`; a refusal comes
  // back as the report the library wrote (or `code` and `text`).
  template <class F>
  KvModelStatus change(const std::string& label, const char* function, const char* code, const std::string& text,
                       F action) {
    // Taken before the action, so that fromReports can tell this action's reports from older ones.
    uint64_t before = apiErr.reportCount();
    history.begin(label);
    bool ok = action();
    history.commit();  // a refused action took itself back: nothing is recorded
    if (!ok) return KvModelError::fromReports(before, code, text, function);
    return {};
  }

  KvModelResult<KvModelNode> made(DbObjAllocator& allocator, DbObjCreator& creator, const std::string& label,
                                  const char* function) {
    uint64_t before = apiErr.reportCount();
    history.begin(label);
    // While the count is above zero, objModified stays silent, so a creation does not reach the
    // observers through its inner notifications. They hear one Added at the end instead.
    ++creating;
    DbObj* node = allocator.create(creator);
    --creating;
    // The creation is there whatever the observers answer: a refusal cannot take it back.
    if (node) {
      ++creating;
      (void)creator.delegateCreationObservers();
      --creating;
    }
    history.commit();
    if (!node) return KvModelError::fromReports(before, "KVMODEL_NOT_MADE", "could not make the node", function);
    // Without this, an id still listed in `gone` would make a later removal of the node go untold,
    // and a later plain modification would be told as a second addition.
    gone.erase(node->apiId());
    // Told after the commit, so observers hear of the node once its step has been recorded.
    if (observing) observer.tell(KvModelChange::Kind::Added, node->apiId());
    return KvModelNode(node->apiId());
  }
};

bool KvModelFileObserver::tell(KvModelChange::Kind kind, const ApiId& id, std::string oldText) {
  // The observer is registered for all nodes, so changes of other open models arrive here too and
  // are dropped.
  if (!state_.db || id.databaseId() != state_.db->id()) return true;
  // There is no direct sign of an undo or redo in the notification; the flag is derived from the
  // manager having execution disabled at this moment.
  KvModelChange change(kind, KvModelNode(id), std::move(oldText), !KvExObserverMgr::the().isExecutionEnabled());
  // Because a copy is walked, an observer taken off by another one during this loop still hears
  // this change.
  auto observers = state_.observers;  // an observer may unobserve while told
  for (auto& [number, observer] : observers) observer(change);
  return true;
}

bool KvModelFileObserver::objSetAsPersistent(const ApiId& id, ApiObjObserverData*) {
  return tell(KvModelChange::Kind::MadePersistent, id);
}

bool KvModelFileObserver::objSetAsTransient(const ApiId& id, ApiObjObserverData*) {
  return tell(KvModelChange::Kind::MadeTransient, id);
}

bool KvModelFileObserver::objSetDisplayName(const ApiId& id, ApiObjObserverData* data) {
  // With missing data or data of another type the cast gives null, and the rename is still told,
  // with an empty old text.
  auto* d = dynamic_cast<ApiObjSetDisplayNameObserverData*>(data);
  return tell(KvModelChange::Kind::Renamed, id, d ? d->oldDisplayName().toUtf8().str() : std::string());
}

bool KvModelFileObserver::objSetDescription(const ApiId& id, ApiObjObserverData* data) {
  auto* d = dynamic_cast<ApiObjSetDescriptionObserverData*>(data);
  return tell(KvModelChange::Kind::Described, id, d ? d->oldDescription().toUtf8().str() : std::string());
}

bool KvModelFileObserver::objModified(const ApiId& id, ApiObjObserverData*) {
  if (state_.creating || !state_.db || id.databaseId() != state_.db->id()) return true;
  // Existence now, compared with `gone`, decides what is told. A removal finds no node, inserts
  // the id and tells Removed; a second notice inserts nothing and stays silent. When an undo
  // brings the node back, erase returns 1 and Added is told; further modifications erase 0 and
  // tell nothing.
  bool there = dbNodeNonConstFromApiId(DbDatabaseMgr::the(), id) != nullptr;
  if (there && state_.gone.erase(id)) return tell(KvModelChange::Kind::Added, id);
  if (!there && state_.gone.insert(id).second) return tell(KvModelChange::Kind::Removed, id);
  return true;
}

// The special members are defined here because unique_ptr needs the complete State to destroy it.
// A moved-from model has a null state_, which is why methods test the pointer before using it.
KvModelFile::KvModelFile(std::unique_ptr<State> state) : state_(std::move(state)) {}
KvModelFile::KvModelFile(KvModelFile&& other) noexcept = default;
KvModelFile& KvModelFile::operator=(KvModelFile&& other) noexcept = default;
KvModelFile::~KvModelFile() = default;

KvModelResult<KvModelFile> KvModelFile::create(std::string_view path) {
  kvInit();
  DbDocumentStore* store = nullptr;
  std::string why;
  // `store` is set by this call and decides which branch applies; `held` has a meaning only when
  // it is not null.
  int held = locationHolds(path, store, why);
  if (store) {
    const std::string shown = store->shownName(path);
    if (held < 0)
      return KvModelError::report("KVMODEL_LOCATION", "cannot use " + shown + ": " + why, "KvModelFile::create");
    if (held > 0) return KvModelError::report("KVMODEL_FILE_EXISTS", shown + " exists already", "KvModelFile::create");
  }
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link counts as existing and creation is
  // refused.
  if (!store && fs::exists(fs::symlink_status(fs::path(path), ec)))
    return KvModelError::report("KVMODEL_FILE_EXISTS", std::string(path) + " exists already", "KvModelFile::create");
  auto state = std::make_unique<State>(fileIdentity(path));
  state->db = DbDatabaseMgr::the().createDatabase(state->doc);
  // A null database is reported as the file being open in another model.
  if (!state->db)
    return KvModelError::report("KVMODEL_FILE_OPEN", std::string(path) + " is open already", "KvModelFile::create");
  state->history.attach(state->db);
  state->history.markSaved();  // a new model is as its file will be: empty
  return KvModelFile(std::move(state));
}

KvModelResult<KvModelFile> KvModelFile::open(std::string_view path) {
  kvInit();
  std::error_code ec;
  // status follows links, unlike the test in create: a link to a model can be opened, while a
  // dangling one counts as no such file.
  fs::file_status st = fs::status(fs::path(path), ec);
  DbDocumentStore* store = dbDocumentStoreFor(path);
  const bool location = store != nullptr;  // the reader says what else is wrong with one
  std::string why;
  if (location && !store->check(path, why)) {
    return KvModelError::report("KVMODEL_LOCATION", "cannot open " + store->shownName(path) + ": " + why,
                                "KvModelFile::open");
  } else if (!location && !fs::exists(st))
    return KvModelError::report("KVMODEL_NO_SUCH_FILE", "cannot open " + std::string(path) + ": no such file",
                                "KvModelFile::open");
  if (!location && fs::is_directory(st))
    return KvModelError::report("KVMODEL_NOT_A_FILE", "cannot open " + std::string(path) + ": it is a directory",
                                "KvModelFile::open");
  auto state = std::make_unique<State>(fileIdentity(path));
  DbDatabaseMgr& mgr = DbDatabaseMgr::the();
  // Tested before reading. state->db is still null here, so dropping `state` on this return does
  // not close the other model's database.
  if (mgr.databaseOfDocument(state->doc))
    return KvModelError::report("KVMODEL_FILE_OPEN", std::string(path) + " is open already", "KvModelFile::open");
  uint64_t before = apiErr.reportCount();
  KvReadDatabase reader(state->doc, nullptr);
  bool ok = reader.read();
  // Fetched even when the read failed, so that State's destructor finds a partly read database and
  // closes it.
  state->db = mgr.databaseOfDocument(state->doc);
  state->history.attach(state->db);
  if (!ok || !state->db)  // the state's end closes a half-read database
    return KvModelError::fromReports(before, "KVMODEL_READ_FAILED", std::string(path) + " could not be read",
                                     "KvModelFile::open");
  // The database remembers the oldest file version it was read from, so
  // that what it is written to later knows what it holds.
  reader.updateOldestVersionToDatabase();
  // Comes last, so that nothing done while loading makes the model look modified.
  state->history.markSaved();
  return KvModelFile(std::move(state));
}

// False both for a moved-from model (no state) and for a closed one (a state without a database).
bool KvModelFile::isOpen() const { return state_ && state_->db; }

const std::string& KvModelFile::path() const {
  // A static, so that the returned reference stays valid when there is no state. A closed model
  // keeps its state and still answers its path.
  static const std::string none;
  return state_ ? state_->path : none;
}

DbDatabase* KvModelFile::database() const { return state_ ? state_->db : nullptr; }

KvModelStatus KvModelFile::save() {
  if (!isOpen()) return KvModelError::report("KVMODEL_NOT_OPEN", "the model is closed", "KvModelFile::save");
  uint64_t before = apiErr.reportCount();
  DbWrite writer(*state_->db, state_->db->documentRef(), *state_->db);
  if (!writer.execute())
    return KvModelError::fromReports(before, "KVMODEL_WRITE_FAILED", "could not write " + state_->path,
                                     "KvModelFile::save");
  // Reached only after a successful write; a failed one leaves the model marked as it was, so
  // isModified still tells of unsaved changes.
  state_->history.markSaved();
  return {};
}

KvModelStatus KvModelFile::saveAs(std::string_view path) {
  if (!isOpen()) return KvModelError::report("KVMODEL_NOT_OPEN", "the model is closed", "KvModelFile::saveAs");
  std::string identity = fileIdentity(path);
  // Compares resolved identities, so another spelling of the model's own path is a plain save and
  // does not run into the "open in another model" error below.
  if (identity == state_->path) return save();
  ApiDocumentRef doc = documentFor(identity);
  DbDatabaseMgr& mgr = DbDatabaseMgr::the();
  // Only a target open in this process's database manager is turned away here; unlike create, no
  // test is made for an existing file.
  if (mgr.databaseOfDocument(doc))
    return KvModelError::report("KVMODEL_FILE_OPEN", std::string(path) + " is open in another model",
                                "KvModelFile::saveAs");
  uint64_t before = apiErr.reportCount();
  DbWrite writer(*state_->db, doc, *state_->db);
  if (!writer.execute())
    return KvModelError::fromReports(before, "KVMODEL_WRITE_FAILED", "could not write " + std::string(path),
                                     "KvModelFile::saveAs");
  // The model moves to its new document only after the write succeeded. If the write fails, the
  // path and document stay the old ones and a later save goes there. The manager, `path` and `doc`
  // must change together, as later saves and open checks rely on them.
  mgr.moveToDocument(state_->db, doc);
  state_->path = identity;
  state_->doc = doc;
  state_->history.markSaved();
  return {};
}

bool KvModelFile::isModified() const { return isOpen() && state_->history.isModified(); }

void KvModelFile::close() {
  // The state itself stays, so path still answers, while the operations that need the database
  // report KVMODEL_NOT_OPEN. Closing twice does nothing more.
  if (state_) state_->closeDatabase();
}

KvModelResult<KvModelNode> KvModelFile::addObject(std::string_view name, std::string_view description,
                                                  const KvModelNode& in) {
  KvModelError error;
  // Catches only a moved-from model; a closed one has a state and is reported by domainOf.
  if (!state_) return KvModelError::report("KVMODEL_NOT_OPEN", "the model is closed", "KvModelFile::addObject");
  DbDomain* domain = state_->domainOf(in, "KvModelFile::addObject", error);
  if (!domain) return error;
  KvObjAllocator allocator(*domain);
  // The id is drawn before the creation is tried, so a refused creation uses one up as well.
  KvObjBasicCreator creator(name, description, kBehaviorPersistent, state_->ids.next());
  return state_->made(allocator, creator, "add " + std::string(name), "KvModelFile::addObject");
}

KvModelResult<KvModelNode> KvModelFile::addDomain(const KvModelNode& in) {
  KvModelError error;
  if (!state_) return KvModelError::report("KVMODEL_NOT_OPEN", "the model is closed", "KvModelFile::addDomain");
  DbDomain* domain = state_->domainOf(in, "KvModelFile::addDomain", error);
  if (!domain) return error;
  KvDomainAllocator allocator(*domain);
  KvDomainCreator creator(state_->ids.next());
  return state_->made(allocator, creator, "add domain", "KvModelFile::addDomain");
}

KvModelStatus KvModelFile::rename(const KvModelNode& object, std::string_view name) {
  KvModelError error;
  if (!state_) return KvModelError::report("KVMODEL_NOT_OPEN", "the model is closed", "KvModelFile::rename");
  KvObj* obj = state_->objectOf(object, "KvModelFile::rename", error);
  if (!obj) return error;
  // The lambda captures locals by reference, which works because change runs it before returning
  // and does not keep it.
  return state_->change("rename " + object.keyText(), "KvModelFile::rename", "KVMODEL_REFUSED",
                        "could not rename " + object.keyText(),
                        [&] { return kvObjSetNonWideStringDisplayName(*obj, narrow(name)); });
}

KvModelStatus KvModelFile::describe(const KvModelNode& object, std::string_view description) {
  KvModelError error;
  if (!state_) return KvModelError::report("KVMODEL_NOT_OPEN", "the model is closed", "KvModelFile::describe");
  KvObj* obj = state_->objectOf(object, "KvModelFile::describe", error);
  if (!obj) return error;
  return state_->change("describe " + object.keyText(), "KvModelFile::describe", "KVMODEL_REFUSED",
                        "could not describe " + object.keyText(),
                        [&] { return kvObjSetNonWideStringDescription(*obj, narrow(description)); });
}

KvModelStatus KvModelFile::remove(const KvModelNode& node) {
  KvModelError error;
  if (!state_) return KvModelError::report("KVMODEL_NOT_OPEN", "the model is closed", "KvModelFile::remove");
  DbNode* n = state_->nodeOf(node, "KvModelFile::remove", error);
  if (!n) return error;
  // asDbObj gives null for a node that is no database object, which is refused below. The
  // const_cast only undoes the const of that accessor, as `n` itself is not const.
  auto* obj = const_cast<DbObj*>(n->asDbObj());
  if (!obj)
    return KvModelError::report("KVMODEL_NOT_REMOVABLE", "node " + node.keyText() + " is no database object",
                                "KvModelFile::remove");
  // The label and the refusal text are built from the key before the action runs, so neither needs
  // the node after it is deleted.
  return state_->change("remove " + node.keyText(), "KvModelFile::remove", "KVMODEL_REFUSED",
                        "could not remove " + node.keyText(), [&] {
                          DbActionsFacadeObjDeleteWithAlert removal(*obj);
                          return removal.execute();
                        });
}

namespace {
// A behaviour switch of `object` in `state`'s model through the action `Switch`.
template <class Switch, class State>
KvModelStatus switchBehavior(State* state, const KvModelNode& object, const char* behavior, const char* function) {
  KvModelError error;
  if (!state) return KvModelError::report("KVMODEL_NOT_OPEN", "the model is closed", function);
  KvObj* obj = state->objectOf(object, function, error);
  if (!obj) return error;
  // One phrase serves as both step label and error: for key 1.4.2 and "transient" the step is
  // "make 1.4.2 transient" and a refusal reads "could not make 1.4.2 transient".
  std::string what = "make " + object.keyText() + " " + behavior;
  return state->change(what, function, "KVMODEL_REFUSED", "could not " + what, [&] {
    Switch toBehavior(*obj);
    return toBehavior.execute();
  });
}
}  // namespace

KvModelStatus KvModelFile::makeTransient(const KvModelNode& object) {
  return switchBehavior<KvObjSetAsTransient>(state_.get(), object, "transient", "KvModelFile::makeTransient");
}

KvModelStatus KvModelFile::makePersistent(const KvModelNode& object) {
  return switchBehavior<KvObjSetAsPersistent>(state_.get(), object, "persistent", "KvModelFile::makePersistent");
}

void KvModelFile::beginStep(std::string_view label) {
  // A closed model ignores the call without an error, since there is no status to return; the
  // matching commitStep or abortStep then reports KVMODEL_NO_STEP_OPEN.
  if (isOpen()) state_->history.begin(std::string(label));
}

KvModelStatus KvModelFile::commitStep() {
  if (!isOpen() || !state_->history.isInStep())
    return KvModelError::report("KVMODEL_NO_STEP_OPEN", "no step is open", "KvModelFile::commitStep");
  state_->history.commit();
  return {};
}

KvModelStatus KvModelFile::abortStep() {
  // The same guard as in commitStep: history.abort is reached only with a step open.
  if (!isOpen() || !state_->history.isInStep())
    return KvModelError::report("KVMODEL_NO_STEP_OPEN", "no step is open", "KvModelFile::abortStep");
  state_->history.abort();
  return {};
}

bool KvModelFile::canUndo() const { return isOpen() && state_->history.canUndo(); }
bool KvModelFile::canRedo() const { return isOpen() && state_->history.canRedo(); }

KvModelStatus KvModelFile::undo() {
  if (!isOpen()) return KvModelError::report("KVMODEL_NOT_OPEN", "the model is closed", "KvModelFile::undo");
  // The history's own status is passed on. Observers hear of nodes that vanish or return through
  // objModified, not from here.
  return state_->history.undo();
}

KvModelStatus KvModelFile::redo() {
  if (!isOpen()) return KvModelError::report("KVMODEL_NOT_OPEN", "the model is closed", "KvModelFile::redo");
  return state_->history.redo();
}

std::vector<std::string> KvModelFile::undoHistory() const {
  return isOpen() ? state_->history.undoLabels() : std::vector<std::string>();
}

std::vector<std::string> KvModelFile::redoHistory() const {
  return isOpen() ? state_->history.redoLabels() : std::vector<std::string>();
}

std::vector<KvModelHistoryStep> KvModelFile::historySteps() const {
  return isOpen() ? state_->history.steps() : std::vector<KvModelHistoryStep>();
}

int KvModelFile::observe(std::function<void(const KvModelChange&)> observer) {
  if (!isOpen() || !observer) return 0;
  // The framework is asked for notifications only once there is someone to tell; `observing` keeps
  // the one State observer from being registered twice.
  if (!state_->observing) KvExObserverMgr::the().addObserverForAll(&state_->observer);
  state_->observing = true;
  state_->observers.emplace_back(state_->nextObserver, std::move(observer));
  // Gives back the number just stored and advances. Numbers are not reused: after 1 and 2, taking
  // off 2 and observing again gives 3.
  return state_->nextObserver++;
}

bool KvModelFile::unobserve(int observer) {
  if (!state_) return false;
  auto& list = state_->observers;
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->first != observer) continue;
    list.erase(it);
    // When the last one leaves, the State observer is unregistered, and the next observe registers
    // it again. On a closed model `observing` is already false, so only the list entry goes.
    if (list.empty() && state_->observing) {
      KvExObserverMgr::the().removeObserver(&state_->observer);
      state_->observing = false;
    }
    return true;
  }
  return false;
}

std::vector<KvModelNode> KvModelFile::findByName(std::string_view name) const {
  std::vector<KvModelNode> found;
  if (!isOpen()) return found;
  for (DbNode* n : state_->db->displayNameMap().nodes(kvWidenNarrow(narrow(name)))) found.emplace_back(n->apiId());
  // Several nodes may share a name; sorting by key makes the result independent of the order in
  // which the name map yields them.
  std::sort(found.begin(), found.end(), [](const KvModelNode& a, const KvModelNode& b) { return a.key() < b.key(); });
  return found;
}

KvModelResult<KvModelNode> KvModelFile::lookUp(std::string_view keyText) const {
  if (!isOpen()) return KvModelError::report("KVMODEL_NOT_OPEN", "the model is closed", "KvModelFile::lookUp");
  ApiKey key;
  if (!ApiKey::fromString(std::string(keyText), key))
    return KvModelError::report("KVMODEL_BAD_KEY", "'" + std::string(keyText) + "' is not a key (keys read 1.4.2)",
                                "KvModelFile::lookUp");
  // A text that parses to the empty key is not looked up but reported as no such node;
  // KVMODEL_BAD_KEY is kept for texts that do not parse.
  DbNode* n = key.isEmpty() ? nullptr : state_->db->databaseKeyToNode(key);
  if (!n)
    return KvModelError::report("KVMODEL_NO_SUCH_NODE", "no node " + std::string(keyText) + " in " + state_->path,
                                "KvModelFile::lookUp");
  return KvModelNode(n->apiId());
}

KvModelStatus KvModelFile::walk(const std::function<void(const KvModelNode&)>& visit, unsigned kinds,
                                const KvModelNode& from) const {
  if (!isOpen()) return KvModelError::report("KVMODEL_NOT_OPEN", "the model is closed", "KvModelFile::walk");
  KvModelError error;
  DbDomain* start = state_->domainOf(from, "KvModelFile::walk", error);
  if (!start) return error;
  // Comes after the start has been resolved, so a bad `from` is reported even when there is
  // nothing to call.
  if (!visit) return {};
  // The constructor argument sets the default for all types, and the two explicit settings then
  // override it. With kDomains alone the default is off, model objects are off and domains on;
  // with kOtherNodes alone everything is on except those two.
  DbTypeFilter filter((kinds & kOtherNodes) != 0);
  if (kinds & kModelObjects)
    filter.setTypeOn(KvObj::kType);
  else
    filter.setTypeOff(KvObj::kType);
  if (kinds & kDomains)
    filter.setTypeOn(DbNode::kDomainType);
  else
    filter.setTypeOff(DbNode::kDomainType);
  // A named local, because Visitor keeps a reference to it until execute has finished.
  std::function<void(DbNode&)> each = [&visit](DbNode& node) { visit(KvModelNode(node.apiId())); };
  Visitor visitor(*start, filter, each);
  visitor.execute();
  return {};
}

KvModelResult<std::vector<KvModelNode>> KvModelFile::children(const KvModelNode& of) const {
  if (!isOpen()) return KvModelError::report("KVMODEL_NOT_OPEN", "the model is closed", "KvModelFile::children");
  KvModelError error;
  DbDomain* domain = state_->domainOf(of, "KvModelFile::children", error);
  if (!domain) return error;
  std::vector<KvModelNode> nodes;
  nodes.reserve(domain->childCount());
  // Lists only the domain's direct children, as a copied list of node ids; use walk to go deeper.
  for (DbNode* n : domain->children()) nodes.emplace_back(n->apiId());
  return nodes;
}

KvModelStatus KvModelFile::walkByObjectType(int objectType, const std::function<void(const KvModelNode&)>& visit,
                                            const KvModelNode& from) const {
  if (!isOpen())
    return KvModelError::report("KVMODEL_NOT_OPEN", "the model is closed", "KvModelFile::walkByObjectType");
  KvModelError error;
  DbDomain* start = state_->domainOf(from, "KvModelFile::walkByObjectType", error);
  if (!start) return error;
  if (!visit) return {};
  DbApiTypeFilter filter;
  filter.setTypeOn(objectType);
  RWClassicTValOrderedVector<ApiId> ids;
  // Ids are collected first and visited afterwards, so `visit` may change the model without
  // disturbing the traversal. An id later in the list may therefore name a node that an earlier
  // visit removed. In walk, by contrast, the callable runs during the traversal.
  KvApiTypeFilterTraverse collect(*start, filter, ids, true);
  collect.execute();
  for (size_t i = 0; i < ids.length(); ++i) visit(KvModelNode(ids[i]));
  return {};
}

uint64_t KvModelFile::nodeCount() const {
  uint64_t n = 0;
  // The status of walk is dropped, so a closed model counts 0 nodes.
  walk([&n](const KvModelNode&) { ++n; }, kAllNodes);
  return n;
}
