// The undo history of one database: its user steps in one list with an
// index. The steps before the index are done (each holds the undo actions
// that take it back), those from the index on are undone (each holds the redo
// actions that make it again). A saved marker remembers the index at which
// the database was last saved or read; a step recorded after undoing past the
// marker cuts the redo branch off and makes the marker unreachable.
//
// A step that changed several databases is one body shared by each of their
// histories; it is undone and redone whole (KvExTransactionMgr checks that it
// is the latest step of every history it belongs to).
//
// Bounds: at most maxBytes() bytes kept (0: no bound) and at most maxSteps()
// steps (0: no bound); the oldest steps go first. With recording off nothing
// is kept. The transaction manager owns the histories; see KvExTransactionMgr.
#ifndef KV_HOST_KVEXECUTE_KVEXHISTORY_H
#define KV_HOST_KVEXECUTE_KVEXHISTORY_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <kestrelmodel/host/KvExecute/KvExAction.h>
#include <kestrelmodel/host/KvHostExport.h>

class DbDatabase;
class DbNode;
class RWClassicWString;

// One user step: the actions to run (last first) to take it back or make it
// again, an optional label, and the bytes it keeps. Kept by the million, so
// it is small (32 bytes): a step of one action, no label and one database
// needs no block beyond its action.
class KVHOST_API KvExStep {
 public:
  KvExStep() = default;
  KvExStep(KvExStep&& o) noexcept;
  KvExStep& operator=(KvExStep&& o) noexcept;
  KvExStep(const KvExStep&) = delete;
  KvExStep& operator=(const KvExStep&) = delete;
  ~KvExStep();

  // Takes `action` over (REQUIRES: non-null).
  void add(std::unique_ptr<KvExAction> action);
  bool empty() const { return size() == 0; }
  size_t size() const;
  KvExAction& at(size_t i) const;
  // The action added last; null for an empty step. Inline: a run of
  // creations asks for it at every object.
  KvExAction* last() const {
    if (body_ && !body_->rest.empty()) return body_->rest.back().get();
    return const_cast<KvExAction*>(firstAction());
  }
  // Moves the actions of `other` in place of this step's, keeping the label,
  // the databases and the order number.
  void takeActions(KvExStep& other);
  void clearActions();

  // The label given (null: none; then the first action gives a default).
  const std::string* givenLabel() const;
  void setLabel(const std::string& label);

  // The databases the step changed (null stands for objects in none).
  std::vector<DbDatabase*> databases() const;
  bool isShared() const { return body_ && body_->databases.size() > 1; }
  void setDatabases(const std::vector<DbDatabase*>& dbs);
  // A second holder of the same step (for a step in several histories).
  KvExStep share();
  // True when both stand for the same step.
  bool sameAs(const KvExStep& o) const { return this == &o || (body_ && body_ == o.body_); }

  // The bytes the step keeps: its place in the history, its actions as each
  // reports them (KvExAction::historyBytes) and its own blocks.
  size_t bytes() const { return sizeof(KvExStep) + bytes_; }
  void recountBytes();
  // Order among all histories' steps: raised each time the step is
  // recorded, undone or redone.
  uint64_t order() const { return order_; }
  void setOrder(uint64_t o) { order_ = o; }

 private:
  // What a step needs beyond one action, made only when it does.
  struct Body {
    uint32_t holders = 1;
    std::unique_ptr<KvExAction> first;  // when shared, the first action lives here
    std::vector<std::unique_ptr<KvExAction>> rest;
    std::unique_ptr<std::string> label;
    std::vector<DbDatabase*> databases;  // set only when more than one
  };
  Body& body();
  void release();
  const KvExAction* firstAction() const { return first_ ? first_.get() : body_ ? body_->first.get() : nullptr; }

  std::unique_ptr<KvExAction> first_;
  Body* body_ = nullptr;  // shared by the holders of a step in several histories
  uint64_t order_ = 0;
  size_t bytes_ = 0;
};

// What a listing shows of one step.
struct KvExStepInfo {
  std::string label;
  size_t actions = 0;
  size_t bytes = 0;
  bool done = true;   // false: undone (redo runs it)
  bool shared = false;  // belongs to several databases' histories
};

class KVHOST_API KvExHistory {
 public:
  static constexpr size_t kDefaultMaxBytes = size_t{256} << 20;

  explicit KvExHistory(DbDatabase* db) : db_(db) {}
  KvExHistory(const KvExHistory&) = delete;
  KvExHistory& operator=(const KvExHistory&) = delete;

  DbDatabase* database() const { return db_; }
  size_t undoCount() const { return index_; }
  size_t redoCount() const { return steps_.size() - index_; }
  // The step undo (redo) runs; null when there is none.
  KvExStep* undoStep() { return index_ ? &steps_[index_ - 1] : nullptr; }
  KvExStep* redoStep() { return index_ < steps_.size() ? &steps_[index_] : nullptr; }
  const KvExStep* undoStep() const { return index_ ? &steps_[index_ - 1] : nullptr; }
  const KvExStep* redoStep() const { return index_ < steps_.size() ? &steps_[index_] : nullptr; }
  // Moves the index over the step just undone (redone).
  void stepBack() { --index_; }
  void stepForward() { ++index_; }

  // Appends a new step after the index: the undone steps go first (and the
  // saved marker with them when it was among them). Then the bounds apply.
  // Steps dropped that other histories share are handed back in `dropped`.
  void push(KvExStep step, std::vector<KvExStep>& dropped);
  // A change that keeps no step (recording is off here or in another of
  // its databases): no step kept can be undone over it, and the saved
  // state is left behind.
  void pushUnrecorded(std::vector<KvExStep>& dropped);
  // Drops the step that `shared` stands for, with every step older than it
  // when it is done, or every step newer when it is undone (neither can be
  // run without it). Steps dropped that others share go to `dropped`.
  void forget(const KvExStep& shared, std::vector<KvExStep>& dropped);
  // Drops every step; the saved marker stays when it was at the index.
  void clear(std::vector<KvExStep>& dropped);

  // The saved marker: set at the index; true while the index is there.
  void markSaved() { saved_ = static_cast<ptrdiff_t>(index_); }
  // The database changed in a way no step can take back.
  void markUnsaved() { saved_ = -1; }
  bool isSaved() const { return saved_ == static_cast<ptrdiff_t>(index_); }
  // The index the marker is at; -1 when none can reach it.
  ptrdiff_t savedIndex() const { return saved_; }

  size_t maxBytes() const { return maxBytes_; }
  size_t maxSteps() const { return maxSteps_; }
  bool isRecording() const { return recording_; }
  void setMaxBytes(size_t n, std::vector<KvExStep>& dropped);
  void setMaxSteps(size_t n, std::vector<KvExStep>& dropped);
  void setRecording(bool on) { recording_ = on; }

  // The bytes its steps keep.
  size_t bytes() const { return bytes_; }
  // A step's actions were replaced (undo, redo): its bytes went from
  // `before` to `after`.
  void replaced(size_t before, size_t after) { bytes_ = bytes_ - before + after; }
  size_t size() const { return steps_.size(); }
  const KvExStep& at(size_t i) const { return steps_[i]; }
  KvExStepInfo info(size_t i) const;

 private:
  void dropFront(std::vector<KvExStep>& dropped);
  void dropBack(std::vector<KvExStep>& dropped);
  void applyBounds(std::vector<KvExStep>& dropped);
  static void keepIfShared(KvExStep& s, std::vector<KvExStep>& dropped);

  DbDatabase* db_;  // not owned; null: the history of objects in no database
  std::deque<KvExStep> steps_;
  size_t index_ = 0;
  ptrdiff_t saved_ = -1;  // -1: no step reaches the saved state
  size_t bytes_ = 0;
  size_t maxBytes_ = kDefaultMaxBytes;
  size_t maxSteps_ = 0;
  bool recording_ = true;
};

// The step's label: the one it was given, else what the action for its
// first change says (KvExAction::historyLabel; `done`: the step holds undo
// actions, else redo actions), else one naming that action's object.
KVHOST_API std::string kvExStepLabel(const KvExStep& step, bool done);
// Pieces of labels: "2.1" (the node's key); a text as UTF-8, cut after 40
// characters ("...").
KVHOST_API std::string kvExKeyText(const DbNode& node);
KVHOST_API std::string kvExLabelText(const RWClassicWString& text);

#endif
