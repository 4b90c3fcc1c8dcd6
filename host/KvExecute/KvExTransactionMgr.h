// Undo and redo, with one history per database (KvExHistory). The undo
// actions of one user step are grouped in a transaction that the caller
// opens (begin) and commits; an action run while no transaction is open is a
// step of its own. A step goes into the history of every database it changed
// (the databases of its undo actions' objects). undo runs the last step's
// undo actions in reverse order and keeps their own undo actions as the redo
// step; redo does the opposite. A new step cuts the redo history of its
// databases off. abort() undoes the open transaction and records nothing.
//
// begin/commit nest: only the outermost commit closes the step. Undo and redo
// are refused while a transaction is open or an action is running. A step of
// several databases is undone and redone whole, from any of them, and only
// while it is the latest step (to undo, or to redo) of every one of them.
//
// The forms without a database act where the latest step is: undo() on the
// database whose next step to undo was recorded (or redone) last, redo() on
// the one whose next step to redo was undone last; the counts and labels
// without a database answer for that same database.
//
// Closing a database drops its history; a step it shared with others is
// dropped from theirs too, with what cannot be undone (redone) without it.
#ifndef KV_HOST_KVEXECUTE_KVEXTRANSACTIONMGR_H
#define KV_HOST_KVEXECUTE_KVEXTRANSACTIONMGR_H

#include <kestrelmodel/host/KvHostExport.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <kestrelmodel/host/KvExecute/KvExAction.h>
#include <kestrelmodel/host/KvExecute/KvExHistory.h>
#include <kestrelmodel/host/KvExecute/KvExNestedAction.h>
#include <kestrelmodel/host/KvExecute/KvExObserverMgr.h>

class DbDatabase;

// Told when the open transaction ends, for what becomes final only then (the
// behaviour of nodes created in it). Registered while it waits; it removes
// itself before it ends.
class KVHOST_API KvExOpenStepListener {
 public:
  virtual ~KvExOpenStepListener() = default;
  // `committed`: the outermost commit closed the step; false: it was aborted
  // (after its undo ran) or dropped (before its records end).
  virtual void openStepEnded(bool committed) = 0;

 private:
  friend class KvExTransactionMgr;
  size_t slot_ = 0;  // where the manager keeps it, plus one; 0: not registered
};

class KVHOST_API KvExTransactionMgr {
 public:
  // Inline: every action's run asks for it several times.
  static KvExTransactionMgr& the() {
    KvExTransactionMgr* m = instance_.load(std::memory_order_acquire);
    return m ? *m : make();
  }

  // Opens a transaction; only the outermost begin gives the step its label
  // (empty: the first action gives a default).
  void begin(const std::string& label = {});
  // Closes the outermost transaction as one step (an empty one records
  // nothing). False when none is open.
  bool commit();
  // Undoes and drops what the open transaction recorded; false when none is open.
  bool abort();
  bool isOpen() const { return depth_ > 0; }

  // --- One database's history. ---
  bool canUndo(const DbDatabase& db) const;
  bool canRedo(const DbDatabase& db) const;
  // Undoes (redoes) the database's latest step. False, with nothing changed,
  // when there is none, while a transaction is open or an action runs, when
  // the step is shared and not the latest in another of its databases
  // (reported to apiErr), or when an action of the step failed (what it had
  // undone is redone; the step stays).
  bool undo(DbDatabase& db);
  bool redo(DbDatabase& db);
  // Up to `n` steps; answers how many were undone (redone).
  size_t undoSteps(DbDatabase& db, size_t n);
  size_t redoSteps(DbDatabase& db, size_t n);
  size_t undoCount(const DbDatabase& db) const;
  size_t redoCount(const DbDatabase& db) const;
  std::string undoLabel(const DbDatabase& db) const;
  std::string redoLabel(const DbDatabase& db) const;
  // The steps, oldest first: done ones, then undone ones.
  std::vector<KvExStepInfo> steps(const DbDatabase& db) const;
  // The bytes the history keeps.
  size_t keptBytes(const DbDatabase& db) const;
  // Drops the database's history (a step shared with others goes from
  // theirs too).
  void clear(DbDatabase& db);

  // The saved marker: the database's content is what was last saved or read.
  void markSaved(DbDatabase& db);
  bool isSaved(const DbDatabase& db) const;
  // The database changed in a way no step records (nodes read into it):
  // the saved state is left behind.
  void markChanged(DbDatabase& db);

  // Bounds of the history: bytes (default 256 MiB) and steps (default none);
  // 0 is no bound. The oldest steps go first.
  void setMaxBytes(DbDatabase& db, size_t bytes);
  size_t maxBytes(const DbDatabase& db) const;
  void setMaxSteps(DbDatabase& db, size_t steps);
  size_t maxSteps(const DbDatabase& db) const;
  // Off: nothing done to the database is kept for undo (bulk imports). Its
  // history is dropped, and any change then leaves the saved state behind.
  void setRecording(DbDatabase& db, bool on);
  bool isRecording(const DbDatabase& db) const;

  // --- Where the latest step is (see above). ---
  bool canUndo() const;
  bool canRedo() const;
  bool undo();
  bool redo();
  size_t undoCount() const;
  size_t redoCount() const;
  // The label of the step undo() (redo()) would run.
  std::string undoLabel() const;
  std::string redoLabel() const;
  // Drops every history (and an open transaction's records, without
  // undoing). Pending commit calls are dropped too.
  void clear();

  // Calls `fn` once when the open transaction commits (the outermost commit,
  // after its step is closed), in the order given. An abort or clear() drops
  // it uncalled. REQUIRES: isOpen() (otherwise `fn` is dropped).
  void callAtCommit(std::function<void()> fn);

  // Registers `l` until the open transaction ends (nothing when none is
  // open); remove it before it ends.
  void addOpenStepListener(KvExOpenStepListener* l);
  void removeOpenStepListener(KvExOpenStepListener* l);
  // The undo action recorded last where the next one would go, so that a
  // record of many alike changes can grow instead of making one action per
  // change: in the open transaction or a nested action's invoker. Null when
  // the next one starts a step of its own or joins an undo or redo.
  KvExAction* lastRecorded() const;
  // Whether the next undo action goes into the open transaction itself.
  bool recordsIntoOpenStep() const { return depth_ > 0 && captures_.empty() && !replayTarget_; }
  // Whether an undo action that changes nothing but `object` (see
  // KvExAction::changesOnlyItsObject) would be dropped where the next one
  // goes: the object's creation there takes it back (the open step made it,
  // or the allocator that is making it collects what is recorded).
  bool dropsChangesOnlyTo(const DbObj& object) const;

  // --- Used by the framework. ---
  // Takes `undo` over into the current recording target. A KvExNullAction
  // is dropped: like an empty pointer it stands for nothing to undo, and an
  // action that runs another on the way (an approval, say) would otherwise
  // leave an undo step behind that does nothing.
  void record(RTAutoPtr<KvExAction> undo);
  // Nesting of running actions (execute calls); at zero, delayed observers are told.
  void enterAction() {
    // A run outside any transaction starts a step of its own.
    if (runningDepth_++ == 0 && depth_ == 0 && !replaying_) openDbs_.clear();
  }
  void leaveAction() {
    if (--runningDepth_ == 0 && depth_ == 0 && !replaying_) leftOutermostAction();
  }
  int runningDepth() const { return runningDepth_; }
  // While a nested action acts, what actions inside it record goes to its
  // invoker (a stack: nested actions nest).
  void pushCapture(class KvExNestedInvoker* invoker) { captures_.push_back(invoker); }
  void popCapture() { captures_.pop_back(); }
  bool isUndoingOrRedoing() const { return replaying_; }

 private:
  KvExTransactionMgr();
  static KvExTransactionMgr& make();
  static std::atomic<KvExTransactionMgr*> instance_;  // set once made
  KvExHistory* find(const DbDatabase* db) const;
  KvExHistory& historyOf(DbDatabase* db);
  // The history undo() (forward false) or redo() without a database acts
  // on; null: none.
  KvExHistory* latest(bool forward) const;
  bool busy() const { return isOpen() || runningDepth_ > 0; }
  // Undoes (forward false) or redoes the next step of `h`.
  bool move(KvExHistory& h, bool forward);
  // Runs a step's actions in reverse order; their undo actions form `out`.
  // False when one failed; `stopAtFailure`: then no further one runs.
  bool replay(KvExStep& step, KvExStep& out, bool stopAtFailure = true);
  // Closes `step` (its databases in `dbs`) into their histories.
  void store(KvExStep step, const std::vector<DbDatabase*>& dbs);
  // Takes shared steps dropped from one history out of the others.
  void forgetShared(std::vector<KvExStep>& dropped);
  void noteDatabase(DbDatabase* db);
  // The outermost running action ended outside any transaction: delayed
  // observers are told.
  void leftOutermostAction();
  void dropDatabase(DbDatabase& db);

  std::unordered_map<const DbDatabase*, std::unique_ptr<KvExHistory>> histories_;
  uint64_t clock_ = 0;  // order of steps across histories
  KvExStep open_;
  std::vector<DbDatabase*> openDbs_;  // the databases the open transaction (or running action) changed
  int depth_ = 0;
  int runningDepth_ = 0;
  bool replaying_ = false;
  std::vector<class KvExNestedInvoker*> captures_;
  KvExStep* replayTarget_ = nullptr;
  std::vector<std::function<void()>> atCommit_;  // for the open transaction
  std::vector<KvExOpenStepListener*> listeners_;  // a removed one leaves null
  void endOpenStep(bool committed);
};

// True when a change to `object` alone, made now by an action whose aspect
// list is empty, would be heard by no one and keep no undo: no observer is
// registered, and the undo would be dropped where undo actions go now. A
// caller that knows all such an action does may then make the change itself.
inline bool kvExUnheardChangeTo(const DbObj& object) {
  return !KvExObserverMgr::the().hasObservers() && KvExTransactionMgr::the().dropsChangesOnlyTo(object);
}

inline bool KvExTransactionMgr::dropsChangesOnlyTo(const DbObj& object) const {
  if (!captures_.empty()) return captures_.back()->madeNode() == &object;
  return depth_ > 0 && !replayTarget_ && object.isCreatedInOpenStep();
}

#endif
