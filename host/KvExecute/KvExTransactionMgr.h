// Undo and redo. The undo actions of one user step are grouped in a
// transaction that the caller opens (begin) and commits; an action run while
// no transaction is open is a step of its own. undo() runs the last step's
// undo actions in reverse order and keeps their own undo actions as the redo
// step; redo() does the opposite. A new step cuts the redo history off.
// abort() undoes the open transaction and records nothing.
//
// begin/commit nest: only the outermost commit closes the step. Undo and redo
// are refused while a transaction is open or an action is running.
// Steps that refer into a database are dropped when it is closed (the whole
// history, as steps may span databases).
#ifndef KV_HOST_KVEXECUTE_KVEXTRANSACTIONMGR_H
#define KV_HOST_KVEXECUTE_KVEXTRANSACTIONMGR_H

#include <kestrelmodel/host/KvHostExport.h>

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <kestrelmodel/host/KvExecute/KvExAction.h>

class KVHOST_API KvExTransactionMgr {
 public:
  static KvExTransactionMgr& the();

  void begin(const std::string& label = {});
  // Closes the outermost transaction as one step (an empty one records
  // nothing). False when none is open.
  bool commit();
  // Undoes and drops what the open transaction recorded; false when none is open.
  bool abort();
  bool isOpen() const { return depth_ > 0; }

  bool canUndo() const { return !undo_.empty() && !isOpen() && runningDepth_ == 0; }
  bool canRedo() const { return !redo_.empty() && !isOpen() && runningDepth_ == 0; }
  bool undo();
  bool redo();
  size_t undoCount() const { return undo_.size(); }
  size_t redoCount() const { return redo_.size(); }
  // The label of the step undo() (redo()) would run.
  std::string undoLabel() const { return undo_.empty() ? std::string() : undo_.back().labelText(); }
  std::string redoLabel() const { return redo_.empty() ? std::string() : redo_.back().labelText(); }
  // Drops all history (and an open transaction's records, without undoing).
  // Pending commit calls are dropped too.
  void clear();

  // Calls `fn` once when the open transaction commits (the outermost commit,
  // after its step is closed), in the order given. An abort or clear() drops
  // it uncalled. Used for what becomes final only with the commit, such as
  // the behaviour of nodes created inside the transaction. REQUIRES: isOpen()
  // (otherwise `fn` is dropped).
  void callAtCommit(std::function<void()> fn);

  // --- Used by the framework. ---
  // Takes `undo` over into the current recording target. A KvExNullAction
  // is dropped: like an empty pointer it stands for nothing to undo, and an
  // action that runs another on the way (an approval, say) would otherwise
  // leave an undo step behind that does nothing.
  void record(RTAutoPtr<KvExAction> undo);
  // Nesting of running actions (execute calls); at zero, delayed observers are told.
  void enterAction() { ++runningDepth_; }
  void leaveAction();
  int runningDepth() const { return runningDepth_; }
  // While a nested action acts, what actions inside it record goes to its
  // invoker (a stack: nested actions nest).
  void pushCapture(class KvExNestedInvoker* invoker) { captures_.push_back(invoker); }
  void popCapture() { captures_.pop_back(); }
  bool isUndoingOrRedoing() const { return replaying_; }

 private:
  KvExTransactionMgr();
  // One user step. Kept by the thousand, so it is small: most steps hold one
  // undo action and no label, and neither then costs a heap block.
  struct Step {
    std::shared_ptr<const std::string> label;  // null: no label
    RTAutoPtr<KvExAction> first;               // the first undo action recorded
    std::vector<RTAutoPtr<KvExAction>> rest;   // the others, in the order recorded

    void add(RTAutoPtr<KvExAction> undo) {
      if (!first) first = undo;
      else rest.push_back(undo);
    }
    bool empty() const { return !first; }
    size_t size() const { return first ? 1 + rest.size() : 0; }
    KvExAction& at(size_t i) const { return i == 0 ? *first : *rest[i - 1]; }
    std::string labelText() const { return label ? *label : std::string(); }
  };
  // Runs a step's actions in reverse order; their undo actions form `out`.
  bool replay(Step& step, Step& out);

  std::deque<Step> undo_, redo_;  // no spare capacity, no moves as they grow
  Step open_;
  int depth_ = 0;
  int runningDepth_ = 0;
  bool replaying_ = false;
  std::vector<class KvExNestedInvoker*> captures_;
  Step* replayTarget_ = nullptr;
  std::vector<std::function<void()>> atCommit_;  // for the open transaction
};

#endif
