// Observers and how they are told. An observer (ApiBaseObserverAct) registers
// for one node (by ApiId) or for all nodes; after an action's act the
// framework hands the action to the executer the action chose:
//   immediate  tells every observer of the action's object at once
//   ignoring   tells no one
//   delaying   records the notifications (observer data copied) and tells
//              them when the outermost running action or the open
//              transaction ends (dropped if the transaction is aborted)
// While observers hear of an undo or a redo, isExecutionEnabled() is false.
#ifndef KV_HOST_KVEXECUTE_KVEXOBSERVERMGR_H
#define KV_HOST_KVEXECUTE_KVEXOBSERVERMGR_H

#include <kestrelmodel/host/KvHostExport.h>

#include <atomic>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include <kestrelmodel/host/ApiBaseKv/ApiKey.h>
#include <kestrelmodel/host/ApiBaseKv/ApiObjObserverData.h>

class KvExAction;

class KVHOST_API KvExObserverBaseExecuter {
 public:
  virtual ~KvExObserverBaseExecuter() = default;
  // Tells (or not) the observers of `action`; false when one refused.
  virtual bool execute(KvExAction& action) = 0;
};

class KVHOST_API KvExObserverImmediateExecuter : public KvExObserverBaseExecuter {
 public:
  bool execute(KvExAction& action) override;
};

class KVHOST_API KvExObserverIgnoringExecuter : public KvExObserverBaseExecuter {
 public:
  bool execute(KvExAction& action) override;
};

class KVHOST_API KvExObserverDelayingExecuter : public KvExObserverBaseExecuter {
 public:
  bool execute(KvExAction& action) override;
};

class KVHOST_API KvExObserverMgr {
 public:
  // Inline: every action's run asks for it.
  static KvExObserverMgr& the() {
    KvExObserverMgr* m = instance_.load(std::memory_order_acquire);
    return m ? *m : make();
  }

  // The observer must stay alive until removed. Registering twice for the
  // same node does nothing more.
  void addObserver(ApiBaseObserverAct* observer, const ApiId& node);
  void addObserverForAll(ApiBaseObserverAct* observer);
  // Removes every registration of `observer` (also from queued notifications).
  void removeObserver(ApiBaseObserverAct* observer);
  // The observers of `node`: those of that node, then those of all nodes.
  std::vector<ApiBaseObserverAct*> observersOf(const ApiId& node) const;
  bool hasObservers() const { return !all_.empty() || !byNode_.empty(); }

  bool isExecutionEnabled() const { return !tellingUndoRedo_; }

  // --- Used by the framework. ---
  // Tells the observers of `action` now; false when one refused.
  bool tellNow(KvExAction& action);
  // Records the notifications of `action` for later.
  void queue(KvExAction& action);
  // Tells what was queued (when nothing runs and no transaction is open), or drops it.
  void flushQueued();
  void dropQueued();
  size_t queuedCount() const { return queued_.size(); }
  // Set by the transaction manager while it undoes or redoes.
  void setUndoRedoRunning(bool on) { undoRedoRunning_ = on; }
  bool isUndoRedoRunning() const { return undoRedoRunning_; }
  // While silenced (a failed action being taken back before anyone heard of
  // it), nothing is told or queued.
  void silence() { ++silenced_; }
  void unsilence() { --silenced_; }
  // While a failed action is taken back, observers are told but cannot
  // refuse: a refusal would fail the taking back itself.
  void beginTakeBack() { ++takingBack_; }
  void endTakeBack() { --takingBack_; }
  bool isTakingBack() const { return takingBack_ > 0; }

 private:
  KvExObserverMgr() = default;
  static KvExObserverMgr& make();
  static std::atomic<KvExObserverMgr*> instance_;  // set once made
  struct Queued {
    ApiBaseObserverAct* observer;
    std::function<bool(ApiBaseObserverAct*)> call;
    bool undoRedo;  // queued while an undo or redo ran
  };

  std::unordered_map<ApiId, std::vector<ApiBaseObserverAct*>> byNode_;
  std::vector<ApiBaseObserverAct*> all_;
  std::vector<Queued> queued_;
  bool undoRedoRunning_ = false;
  bool tellingUndoRedo_ = false;
  bool flushing_ = false;
  int silenced_ = 0;
  int takingBack_ = 0;
};

#endif
