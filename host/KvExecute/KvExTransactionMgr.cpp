/*
 * Routes what record() receives by fixed priority: to the innermost nested invoker, to the step a
 * running replay fills, to the open step, or, with none of these, straight into a step of one
 * action. commit() hands the open step to store(), which stamps it from one clock and pushes it
 * into the history of each changed database. move() serves both undo and redo: it replays a step
 * backwards and puts the collected reverse actions into that same step. Steps dropped by a single
 * history go through forgetShared(), which takes them out of the others. Nothing here locks the
 * counters and targets, so calls must not overlap.
 */
#include <kestrelmodel/host/KvExecute/KvExTransactionMgr.h>

#include <algorithm>

#include <kestrelmodel/host/ApiBaseTools/ApiErrStream.h>
#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/Database/DbDatabaseMgr.h>
#include <kestrelmodel/host/KvExecute/KvExNestedAction.h>
#include <kestrelmodel/host/KvExecute/KvExObserverMgr.h>

namespace {
constexpr const char* kFile = "host/KvExecute/KvExTransactionMgr.cpp";

// Marks an undo or redo as running for as long as it lives.
struct Replaying {
  explicit Replaying(bool& flag) : flag_(flag) {
    flag_ = true;
    // The member flag makes move() refuse a second undo and keeps enterAction() and leaveAction()
    // from clearing openDbs_ or flushing observers between the replayed actions.
    KvExObserverMgr::the().setUndoRedoRunning(true);
  }
  ~Replaying() {
    KvExObserverMgr::the().setUndoRedoRunning(false);
    flag_ = false;
  }
  bool& flag_;
};

std::string databaseName(const DbDatabase* db) {
  return db ? "database " + std::to_string(db->id().value) : "no database";
}
}  // namespace

// Stays null until the first the() call reaches make(); the release store there pairs with the
// acquire load in the().
std::atomic<KvExTransactionMgr*> KvExTransactionMgr::instance_{nullptr};

KvExTransactionMgr& KvExTransactionMgr::make() {
  // Never destroyed: databases closing at exit still call its hook.
  static auto* m = new KvExTransactionMgr;
  instance_.store(m, std::memory_order_release);
  return *m;
}

KvExTransactionMgr::KvExTransactionMgr() {
  // Undo actions refer to nodes by address: none may outlive its database.
  DbDatabaseMgr::addCloseHook([this](DbDatabase& db) { dropDatabase(db); });
}

// Never creates a history, so queries on an untouched database leave the map as it was;
// historyOf() is the form that creates one.
KvExHistory* KvExTransactionMgr::find(const DbDatabase* db) const {
  auto it = histories_.find(db);
  return it == histories_.end() ? nullptr : it->second.get();
}

KvExHistory& KvExTransactionMgr::historyOf(DbDatabase* db) {
  std::unique_ptr<KvExHistory>& h = histories_[db];
  if (!h) h = std::make_unique<KvExHistory>(db);
  return *h;
}

// --- Transactions ---

void KvExTransactionMgr::begin(const std::string& label) {
  if (depth_++ == 0) {
    // Only the step from depth 0 to 1 resets the open step; a nested begin just counts, and its
    // label is ignored.
    open_ = KvExStep{};
    openDbs_.clear();
    if (!label.empty()) open_.setLabel(label);
  }
}

bool KvExTransactionMgr::commit() {
  if (depth_ == 0) return false;
  // At depth 2 the first commit only lowers the depth to 1 and answers true; nothing is stored
  // until the second.
  if (--depth_ > 0) return true;
  // Before the step is stored: the bounds may drop it, and with it what
  // waits for the commit.
  endOpenStep(true);
  if (!open_.empty()) {
    open_.recountBytes();  // records may have grown since they were made
    store(std::move(open_), openDbs_);
  }
  // The moved-from step must be replaced before the calls below, since one of them may begin a
  // transaction.
  open_ = KvExStep{};
  openDbs_.clear();
  // Taken out first: a call may open and commit a transaction of its own.
  std::vector<std::function<void()>> calls;
  calls.swap(atCommit_);
  for (auto& fn : calls) fn();
  // With an action still running, the flush is left to leaveAction(), which does it when the
  // outermost action ends.
  if (runningDepth_ == 0) KvExObserverMgr::the().flushQueued();
  return true;
}

void KvExTransactionMgr::callAtCommit(std::function<void()> fn) {
  if (depth_ > 0 && fn) atCommit_.push_back(std::move(fn));
}

void KvExTransactionMgr::addOpenStepListener(KvExOpenStepListener* l) {
  // A nonzero slot_ means already registered, so a second add has no effect.
  if (depth_ == 0 || !l || l->slot_) return;
  listeners_.push_back(l);
  // Taken after the push, the size is the index plus one: the first listener sits at index 0 and
  // gets slot 1, which keeps 0 free for "not registered".
  l->slot_ = listeners_.size();
}

void KvExTransactionMgr::removeOpenStepListener(KvExOpenStepListener* l) {
  if (!l || !l->slot_) return;
  // The entry is nulled, not erased: erasing would shift the later listeners and make their slots
  // point at the wrong entries.
  listeners_[l->slot_ - 1] = nullptr;
  l->slot_ = 0;
}

void KvExTransactionMgr::endOpenStep(bool committed) {
  std::vector<KvExOpenStepListener*> told;
  told.swap(listeners_);
  for (KvExOpenStepListener* l : told)
    if (l) {
      // Cleared before the call, so a listener that removes or ends itself while being told finds
      // nothing left to unregister.
      l->slot_ = 0;
      l->openStepEnded(committed);
    }
}

KvExAction* KvExTransactionMgr::lastRecorded() const {
  // The tests follow the same priority as record(); if the two differed, a caller could extend an
  // action that is not where the next record goes.
  if (!captures_.empty()) return captures_.back()->last();
  if (replayTarget_ || depth_ == 0) return nullptr;
  return open_.last();
}

bool KvExTransactionMgr::abort() {
  if (depth_ == 0) return false;
  // Ends all nesting levels at once: after an abort at depth 3, the commits of the outer levels
  // find depth 0 and answer false.
  depth_ = 0;
  atCommit_.clear();
  openDbs_.clear();
  KvExStep step = std::move(open_);
  open_ = KvExStep{};
  KvExObserverMgr::the().dropQueued();
  // Take the transaction back; what the undo actions record is dropped.
  // Every undo action runs, whatever the others answer.
  KvExStep discard;
  bool wasReplaying = replaying_;
  // Makes undo and redo refuse during the replay and holds back the flush that each action's end
  // would otherwise cause. The former value is put back afterwards because an abort may happen
  // inside a replay.
  replaying_ = true;
  bool ok = replay(step, discard, false);
  replaying_ = wasReplaying;
  endOpenStep(false);
  if (runningDepth_ == 0) KvExObserverMgr::the().flushQueued();
  return ok;
}

// --- Recording ---

void KvExTransactionMgr::leftOutermostAction() { KvExObserverMgr::the().flushQueued(); }

void KvExTransactionMgr::noteDatabase(DbDatabase* db) {
  // Each database is kept once, in the order of first change; store() gives the first one the step
  // itself and the others shares of it.
  if (std::find(openDbs_.begin(), openDbs_.end(), db) == openDbs_.end()) openDbs_.push_back(db);
}

void KvExTransactionMgr::record(RTAutoPtr<KvExAction> undo) {
  if (!undo || !undo.owns() || (undo->kind_ & KvExAction::kNullKind)) return;
  if (!captures_.empty()) {
    // The undo action the invoker records later names only its own object's database, so databases
    // touched by nested actions must be noted here or their histories would miss the step.
    if (!replaying_) noteDatabase(undo->object().database());
    captures_.back()->record(undo);
    return;
  }
  // A change to an object alone whose creation this step takes back.
  if (recordsIntoOpenStep() && undo->changesOnlyItsObject() && undo->object().isCreatedInOpenStep()) return;
  std::unique_ptr<KvExAction> action(undo.release());
  // Records made during a replay arrive in execution order. Undoing A, B, C runs C, B, A and
  // collects their reverses in that order; replaying these backwards then redoes A, B, C.
  if (replayTarget_) {
    replayTarget_->add(std::move(action));
    return;
  }
  noteDatabase(action->object().database());
  if (depth_ > 0) {
    open_.add(std::move(action));
    return;
  }
  // No transaction is open, so this action becomes a complete step. openDbs_ may already hold
  // databases noted by nested actions, and is cleared after storing so the next step does not
  // inherit them.
  KvExStep step;
  step.add(std::move(action));
  store(std::move(step), openDbs_);
  openDbs_.clear();
}

void KvExTransactionMgr::store(KvExStep step, const std::vector<DbDatabase*>& dbsIn) {
  // Without noted databases, the step's own actions tell which ones it changed.
  std::vector<DbDatabase*> dbs = dbsIn.empty() ? step.databases() : dbsIn;
  std::vector<KvExStep> dropped;
  bool allRecord = std::all_of(dbs.begin(), dbs.end(), [this](DbDatabase* db) { return historyOf(db).isRecording(); });
  if (!allRecord) {
    // A database that keeps nothing: the change cannot be taken back in any
    // of them, and what they had undone cannot be redone over it.
    for (DbDatabase* db : dbs) historyOf(db).pushUnrecorded(dropped);
    forgetShared(dropped);
    return;
  }
  // Order and databases are set before share() is called, so that the shares are made from a step
  // that already carries both.
  step.setOrder(++clock_);
  if (dbs.size() > 1) {
    step.setDatabases(dbs);
    for (size_t i = 1; i < dbs.size(); ++i) historyOf(dbs[i]).push(step.share(), dropped);
  }
  // Moved last, because share() still needs the step. With databases A, B and C, the loop gives
  // shares to B and C, and A receives the step itself.
  historyOf(dbs[0]).push(std::move(step), dropped);
  forgetShared(dropped);
}

void KvExTransactionMgr::forgetShared(std::vector<KvExStep>& dropped) {
  while (!dropped.empty()) {
    // Works as a stack until nothing is left: forget() may append further steps, which may be
    // shared in turn. The step is moved out first because such an append can reallocate the
    // vector.
    KvExStep s = std::move(dropped.back());
    dropped.pop_back();
    for (DbDatabase* db : s.databases())
      if (KvExHistory* h = find(db)) h->forget(s, dropped);
  }
}

// --- Undo and redo ---

bool KvExTransactionMgr::replay(KvExStep& step, KvExStep& out, bool stopAtFailure) {
  KvExStep* wasTarget = replayTarget_;
  replayTarget_ = &out;
  bool ok = true;
  // With three actions, i runs 2, 1, 0. execute() stands before "&& ok" so that it still runs
  // after an earlier failure when stopAtFailure is false; the other order would skip it.
  for (size_t i = step.size(); i-- > 0 && (ok || !stopAtFailure);) ok = step.at(i).execute() && ok;
  replayTarget_ = wasTarget;
  return ok;
}

bool KvExTransactionMgr::move(KvExHistory& h, bool forward) {
  if (busy() || replaying_) return false;
  KvExStep* step = forward ? h.redoStep() : h.undoStep();
  if (!step) return false;
  // A step of several databases runs only while it is next in each.
  std::vector<KvExHistory*> holders{&h};
  // If A and B share a step and B has a later one, undoing from A is refused, since B's later
  // change may build on the shared one. The check covers all databases before anything runs.
  if (step->isShared()) {
    for (DbDatabase* db : step->databases()) {
      KvExHistory* o = find(db);
      if (o == &h) continue;
      KvExStep* next = o ? (forward ? o->redoStep() : o->undoStep()) : nullptr;
      if (!next || !next->sameAs(*step)) {
        apiReport("KVEX_STEP_NOT_LATEST", kFile, forward ? "KvExTransactionMgr::redo" : "KvExTransactionMgr::undo",
                  __LINE__,
                  "the step \"" + kvExStepLabel(*step, !forward) + "\" also changed " + databaseName(db) +
                      ", where a later step must be " + (forward ? "redone" : "undone") + " first");
        return false;
      }
      holders.push_back(o);
    }
  }
  // Measured before takeActions() changes the step; each holder's history needs the old size to
  // correct its byte total.
  size_t before = step->bytes();
  KvExStep out;
  bool ok;
  {
    Replaying r(replaying_);
    ok = replay(*step, out);
    if (!ok) {
      // Put back what was undone; the step stays where it was.
      KvExStep discard;
      // If action 2 was undone and action 1 then failed, out holds the reverse of action 2, and
      // running it restores the state. What this second replay records is thrown away.
      replay(out, discard);
    }
  }
  if (ok) {
    // The same step object now holds the opposite actions, so only the history's position has to
    // move. The new order makes it the latest for redo() or undo() without a database.
    step->takeActions(out);
    step->setOrder(++clock_);
    for (KvExHistory* o : holders) {
      // Looked up before stepForward() or stepBack(), which change what redoStep() and undoStep()
      // answer. Other holders have step objects of their own, whose size and order must be brought
      // up to date too.
      KvExStep* mine = forward ? o->redoStep() : o->undoStep();
      if (mine != step) {
        mine->recountBytes();
        mine->setOrder(clock_);
      }
      o->replaced(before, mine->bytes());
      if (forward) o->stepForward();
      else o->stepBack();
    }
  }
  // Comes after the Replaying scope has ended, so observers told here no longer see an undo or
  // redo running. It is also reached after a failure.
  KvExObserverMgr::the().flushQueued();
  return ok;
}

bool KvExTransactionMgr::canUndo(const DbDatabase& db) const {
  const KvExHistory* h = find(&db);
  // Does not look at the other databases of a shared step, so undo() can still refuse after a true
  // answer.
  return h && h->undoStep() && !busy();
}

bool KvExTransactionMgr::canRedo(const DbDatabase& db) const {
  const KvExHistory* h = find(&db);
  return h && h->redoStep() && !busy();
}

bool KvExTransactionMgr::undo(DbDatabase& db) {
  KvExHistory* h = find(&db);
  return h && move(*h, false);
}

bool KvExTransactionMgr::redo(DbDatabase& db) {
  KvExHistory* h = find(&db);
  return h && move(*h, true);
}

size_t KvExTransactionMgr::undoSteps(DbDatabase& db, size_t n) {
  // Stops at the first refusal or failure: with n = 5 and three steps to undo, the answer is 3.
  size_t done = 0;
  while (done < n && undo(db)) ++done;
  return done;
}

size_t KvExTransactionMgr::redoSteps(DbDatabase& db, size_t n) {
  size_t done = 0;
  while (done < n && redo(db)) ++done;
  return done;
}

size_t KvExTransactionMgr::undoCount(const DbDatabase& db) const {
  const KvExHistory* h = find(&db);
  return h ? h->undoCount() : 0;
}

size_t KvExTransactionMgr::redoCount(const DbDatabase& db) const {
  const KvExHistory* h = find(&db);
  return h ? h->redoCount() : 0;
}

std::string KvExTransactionMgr::undoLabel(const DbDatabase& db) const {
  const KvExHistory* h = find(&db);
  return h && h->undoStep() ? kvExStepLabel(*h->undoStep(), true) : std::string();
}

std::string KvExTransactionMgr::redoLabel(const DbDatabase& db) const {
  const KvExHistory* h = find(&db);
  return h && h->redoStep() ? kvExStepLabel(*h->redoStep(), false) : std::string();
}

std::vector<KvExStepInfo> KvExTransactionMgr::steps(const DbDatabase& db) const {
  std::vector<KvExStepInfo> v;
  if (const KvExHistory* h = find(&db))
    for (size_t i = 0; i < h->size(); ++i) v.push_back(h->info(i));
  return v;
}

size_t KvExTransactionMgr::keptBytes(const DbDatabase& db) const {
  const KvExHistory* h = find(&db);
  return h ? h->bytes() : 0;
}

void KvExTransactionMgr::clear(DbDatabase& db) {
  KvExHistory* h = find(&db);
  if (!h) return;
  std::vector<KvExStep> dropped;
  h->clear(dropped);
  forgetShared(dropped);
}

// Creates the history if needed, because the marker lives there. markChanged() need not: without a
// history isSaved() is already false.
void KvExTransactionMgr::markSaved(DbDatabase& db) { historyOf(&db).markSaved(); }

void KvExTransactionMgr::markChanged(DbDatabase& db) {
  if (KvExHistory* h = find(&db)) h->markUnsaved();
}

bool KvExTransactionMgr::isSaved(const DbDatabase& db) const {
  const KvExHistory* h = find(&db);
  return h && h->isSaved();
}

void KvExTransactionMgr::setMaxBytes(DbDatabase& db, size_t bytes) {
  std::vector<KvExStep> dropped;
  historyOf(&db).setMaxBytes(bytes, dropped);
  forgetShared(dropped);
}

size_t KvExTransactionMgr::maxBytes(const DbDatabase& db) const {
  const KvExHistory* h = find(&db);
  // Answers the default bound for a database without a history, without creating one.
  return h ? h->maxBytes() : KvExHistory::kDefaultMaxBytes;
}

void KvExTransactionMgr::setMaxSteps(DbDatabase& db, size_t steps) {
  std::vector<KvExStep> dropped;
  historyOf(&db).setMaxSteps(steps, dropped);
  forgetShared(dropped);
}

size_t KvExTransactionMgr::maxSteps(const DbDatabase& db) const {
  const KvExHistory* h = find(&db);
  return h ? h->maxSteps() : 0;
}

void KvExTransactionMgr::setRecording(DbDatabase& db, bool on) {
  KvExHistory& h = historyOf(&db);
  if (!on) {
    std::vector<KvExStep> dropped;
    // Dropped while the history is still recording; shares of these steps leave the other
    // databases too, since they could no longer be undone whole.
    h.clear(dropped);
    forgetShared(dropped);
  }
  h.setRecording(on);
}

bool KvExTransactionMgr::isRecording(const DbDatabase& db) const {
  const KvExHistory* h = find(&db);
  return !h || h->isRecording();
}

// --- Where the latest step is ---

KvExHistory* KvExTransactionMgr::latest(bool forward) const {
  KvExHistory* best = nullptr;
  const KvExStep* bestStep = nullptr;
  for (const auto& [db, h] : histories_) {
    const KvExStep* s = forward ? h->redoStep() : h->undoStep();
    // Orders come from one clock, so they compare across databases: next steps of order 4 in A and
    // 7 in B choose B. Shares of one step tie, and any holder will do because move() handles them
    // all.
    if (s && (!bestStep || s->order() > bestStep->order())) {
      best = h.get();
      bestStep = s;
    }
  }
  return best;
}

bool KvExTransactionMgr::canUndo() const { return latest(false) && !busy(); }
bool KvExTransactionMgr::canRedo() const { return latest(true) && !busy(); }

bool KvExTransactionMgr::undo() {
  KvExHistory* h = latest(false);
  return h && move(*h, false);
}

bool KvExTransactionMgr::redo() {
  KvExHistory* h = latest(true);
  return h && move(*h, true);
}

size_t KvExTransactionMgr::undoCount() const {
  const KvExHistory* h = latest(false);
  // Counts the steps of the chosen database only, not the sum over all of them.
  return h ? h->undoCount() : 0;
}

size_t KvExTransactionMgr::redoCount() const {
  const KvExHistory* h = latest(true);
  return h ? h->redoCount() : 0;
}

std::string KvExTransactionMgr::undoLabel() const {
  const KvExHistory* h = latest(false);
  // Needs no test of undoStep(): latest() only answers a history that has one.
  return h ? kvExStepLabel(*h->undoStep(), true) : std::string();
}

std::string KvExTransactionMgr::redoLabel() const {
  const KvExHistory* h = latest(true);
  return h ? kvExStepLabel(*h->redoStep(), false) : std::string();
}

void KvExTransactionMgr::clear() {
  endOpenStep(false);
  // Taken out first: ending undo actions may end nodes, which must not find
  // the histories half gone.
  auto histories = std::move(histories_);
  // A moved-from map is valid but its content is unspecified, so it is emptied explicitly. Bounds,
  // recording switches and saved markers go with the histories.
  histories_.clear();
  histories.clear();
  // depth_ is left as it is: an open transaction stays open, and its commit stores only what is
  // recorded from here on.
  open_.clearActions();
  openDbs_.clear();
  atCommit_.clear();
}

void KvExTransactionMgr::dropDatabase(DbDatabase& db) {
  if (std::find(openDbs_.begin(), openDbs_.end(), &db) != openDbs_.end()) {
    // The open transaction refers into it: what it recorded can no longer
    // be taken back (nor kept) once the database has ended.
    endOpenStep(false);
    // The records of other databases in the open transaction go as well, since the step could no
    // longer be taken back whole.
    open_.clearActions();
    openDbs_.clear();
  }
  auto it = histories_.find(&db);
  if (it == histories_.end()) return;
  std::unique_ptr<KvExHistory> h = std::move(it->second);
  // Out of the map before its steps are dropped, so forgetShared() no longer finds this database
  // and only visits the others.
  histories_.erase(it);
  std::vector<KvExStep> dropped;
  h->clear(dropped);
  forgetShared(dropped);
}
