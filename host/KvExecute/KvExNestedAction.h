// Nested actions: an action whose act (or whose aspect actions) run other
// actions. What those record for undo goes to the nested action's invoker
// instead of the transaction; the nested action's undo (made before act,
// filled after the aspect actions) undoes them all in reverse order, and its
// own undo redoes them. When nothing was recorded there is nothing to undo,
// and no undo is kept.
#ifndef KV_HOST_KVEXECUTE_KVEXNESTEDACTION_H
#define KV_HOST_KVEXECUTE_KVEXNESTEDACTION_H

#include <kestrelmodel/host/KvHostExport.h>

#include <vector>

#include <kestrelmodel/host/KvExecute/KvExAction.h>

// Collects the undo actions of actions run inside a nested action. Owns them.
class KVHOST_API KvExNestedInvoker {
 public:
  KvExNestedInvoker() = default;
  KvExNestedInvoker(const KvExNestedInvoker&) {}  // a copy starts empty
  KvExNestedInvoker& operator=(const KvExNestedInvoker&) = delete;

  void record(RTAutoPtr<KvExAction> undo);
  bool isEmpty() const { return undos_.empty(); }
  // The undo action recorded last; null when none.
  KvExAction* last() const { return undos_.empty() ? nullptr : undos_.back().get(); }
  size_t size() const { return undos_.size(); }
  // Hands the collected undo actions over (in the order they were recorded).
  std::vector<RTAutoPtr<KvExAction>> take();
  // Runs the collected undo actions in reverse order and drops them.
  bool undoAll();
  // The heap the collected undo actions keep.
  size_t heapBytes() const;
  // The node whose making this invoker collects for (an allocator's): its
  // owner drops the undo actions that change that node alone, as the node
  // takes them with it (KvExTransactionMgr::dropsChangesOnlyTo). Null: none.
  DbObj* madeNode() const { return madeNode_; }
  void setMadeNode(DbObj* node) { madeNode_ = node; }

 private:
  std::vector<RTAutoPtr<KvExAction>> undos_;
  DbObj* madeNode_ = nullptr;  // not owned
};

class KVHOST_API KvExNestedAction : public KvExAction {
 public:
  explicit KvExNestedAction(DbObj& object) : KvExAction(object) { kind_ |= kNestedKind; }
  // The copy has an empty invoker of its own.
  KvExNestedAction(const KvExNestedAction& other) : KvExAction(other) {}
  ~KvExNestedAction() override;

  // A KvExNestedUndoAction that the framework fills, after act, with what the
  // invoker collected.
  RTAutoPtr<KvExAction> createUndoAction() override;
  KvExNestedInvoker* nestedInvoker() override { return &invoker_; }
  size_t historyBytes() const override;
  // Observer data for the undo action's notification. Default: empty.
  virtual RTAutoPtr<ApiObjObserverData> observerDataForUndoAction() const;

 private:
  friend class KvExAction;
  KvExNestedInvoker invoker_;
  class KvExNestedUndoAction* pendingUndo_ = nullptr;  // the undo made for this run; owned by its RTAutoPtr
};

// Runs a list of undo actions in reverse order, as one nested action.
class KVHOST_API KvExNestedUndoAction : public KvExNestedAction {
 public:
  explicit KvExNestedUndoAction(DbObj& object) : KvExNestedAction(object) {}
  ~KvExNestedUndoAction() override;
  bool act() override;
  RTAutoPtr<ApiObjObserverData> observerData() const override;
  size_t historyBytes() const override;
  // The label its action for the first change gives: the first one
  // recorded as an undo, the last one as a redo (a group's undos record the
  // redos in reverse order).
  std::string historyLabel(bool redoing) const override;
  // Takes `undos` over; they run last to first.
  void setUndos(std::vector<RTAutoPtr<KvExAction>> undos) { undos_ = std::move(undos); }
  void setObserverData(RTAutoPtr<ApiObjObserverData> d) { observerData_ = d; }
  size_t size() const { return undos_.size(); }

 private:
  std::vector<RTAutoPtr<KvExAction>> undos_;
  mutable RTAutoPtr<ApiObjObserverData> observerData_;
};

#endif
