/*
 * Passes an action's notifications to the observers registered for its object, either at once or
 * through a queue. For the queue, the action runs against a recorder standing in for each
 * observer, and the recorded calls are replayed on the real observer at the flush. An observer
 * told at once can refuse the action, while one told from the queue cannot. Both paths do nothing
 * while silenced, and both set the flag behind isExecutionEnabled() around the calls they make.
 */
#include <kestrelmodel/host/KvExecute/KvExObserverMgr.h>

#include <algorithm>
#include <memory>

#include <kestrelmodel/host/KvExecute/KvExAction.h>
#include <kestrelmodel/host/KvExecute/KvExTransactionMgr.h>

namespace {

// Stands in for one observer while an action tells it: records which
// operation was called and copies the data, so the call can be made later.
class RecordingObserverAct : public ApiBaseObserverAct {
 public:
  using Op = bool (ApiBaseObserverAct::*)(const ApiId&, ApiObjObserverData*);
  struct Call {
    // Points to a virtual member, so calling it on another observer runs that observer's own
    // override.
    Op op;
    ApiId id;
    std::shared_ptr<ApiObjObserverData> data;
  };
  std::vector<Call> calls;

  bool objSetAsPersistent(const ApiId& id, ApiObjObserverData* d) override { return keep(&ApiBaseObserverAct::objSetAsPersistent, id, d); }
  bool objSetAsTransient(const ApiId& id, ApiObjObserverData* d) override { return keep(&ApiBaseObserverAct::objSetAsTransient, id, d); }
  bool objSetDisplayName(const ApiId& id, ApiObjObserverData* d) override { return keep(&ApiBaseObserverAct::objSetDisplayName, id, d); }
  bool objSetDescription(const ApiId& id, ApiObjObserverData* d) override { return keep(&ApiBaseObserverAct::objSetDescription, id, d); }
  bool objModified(const ApiId& id, ApiObjObserverData* d) override { return keep(&ApiBaseObserverAct::objModified, id, d); }

 private:
  bool keep(Op op, const ApiId& id, ApiObjObserverData* d) {
    // The copy is needed because the call is replayed after the action has gone on; null data
    // stays null. Returning true means that recording never counts as a refusal.
    calls.push_back(Call{op, id, std::shared_ptr<ApiObjObserverData>(d ? d->clone() : nullptr)});
    return true;
  }
};

}  // namespace

bool KvExObserverImmediateExecuter::execute(KvExAction& action) {
  KvExObserverMgr& m = KvExObserverMgr::the();
  return !m.hasObservers() || m.tellNow(action);
}

bool KvExObserverIgnoringExecuter::execute(KvExAction&) { return true; }

bool KvExObserverDelayingExecuter::execute(KvExAction& action) {
  KvExObserverMgr::the().queue(action);
  return true;
}

std::atomic<KvExObserverMgr*> KvExObserverMgr::instance_{nullptr};

KvExObserverMgr& KvExObserverMgr::make() {
  // Never destroyed: actions may run while other statics end at exit.
  static auto* m = new KvExObserverMgr;
  // Pairs with the acquire load in the(): a thread that sees the pointer also sees the finished
  // object. Threads racing into make() store the same pointer, as the static is initialised once.
  instance_.store(m, std::memory_order_release);
  return *m;
}

void KvExObserverMgr::addObserver(ApiBaseObserverAct* observer, const ApiId& node) {
  if (!observer) return;
  auto& v = byNode_[node];
  if (std::find(v.begin(), v.end(), observer) == v.end()) v.push_back(observer);
}

void KvExObserverMgr::addObserverForAll(ApiBaseObserverAct* observer) {
  if (observer && std::find(all_.begin(), all_.end(), observer) == all_.end()) all_.push_back(observer);
}

void KvExObserverMgr::removeObserver(ApiBaseObserverAct* observer) {
  for (auto it = byNode_.begin(); it != byNode_.end();) {
    auto& v = it->second;
    v.erase(std::remove(v.begin(), v.end(), observer), v.end());
    // Emptied lists are erased, not kept, because hasObservers() takes a non-empty map to mean
    // that somebody is registered.
    it = v.empty() ? byNode_.erase(it) : std::next(it);
  }
  all_.erase(std::remove(all_.begin(), all_.end(), observer), all_.end());
  queued_.erase(std::remove_if(queued_.begin(), queued_.end(), [&](const Queued& q) { return q.observer == observer; }),
                queued_.end());
}

std::vector<ApiBaseObserverAct*> KvExObserverMgr::observersOf(const ApiId& node) const {
  std::vector<ApiBaseObserverAct*> v;
  auto it = byNode_.find(node);
  if (it != byNode_.end()) v = it->second;
  // An observer registered both for this node and for all nodes is listed once, so it is told
  // once.
  for (auto* o : all_)
    if (std::find(v.begin(), v.end(), o) == v.end()) v.push_back(o);
  return v;
}

bool KvExObserverMgr::tellNow(KvExAction& action) {
  if (silenced_) return true;
  if (!hasObservers()) return true;
  // A snapshot: an observer may register or remove observers while told.
  std::vector<ApiBaseObserverAct*> obs = observersOf(action.object().apiId());
  // Saved and restored because an observer may run actions of its own, which enter here again; the
  // outer call must find its value unchanged afterwards.
  bool wasTelling = tellingUndoRedo_;
  tellingUndoRedo_ = undoRedoRunning_;
  bool ok = true;
  // The first refusal normally ends the loop, and later observers are not told. During a taking
  // back the refusal is ignored, so each observer in the snapshot hears of it and the result stays
  // true.
  for (auto* o : obs)
    if (!action.executeOneObserver(o) && !takingBack_) { ok = false; break; }
  tellingUndoRedo_ = wasTelling;
  return ok;
}

void KvExObserverMgr::queue(KvExAction& action) {
  if (silenced_ || !hasObservers()) return;
  for (auto* o : observersOf(action.object().apiId())) {
    // Each observer gets a recorder of its own, so its entry can be removed from the queue
    // separately. It is shared because std::function needs a copyable callable.
    auto rec = std::make_shared<RecordingObserverAct>();
    action.executeOneObserver(rec.get());
    // The undo/redo state is stored with the entry, since by the time of the flush the undo or
    // redo may be over.
    queued_.push_back(Queued{o,
                             [rec](ApiBaseObserverAct* target) {
                               bool ok = true;
                               // Every recorded call is made, even after one has returned false.
                               for (auto& c : rec->calls) ok = (target->*c.op)(c.id, c.data.get()) && ok;
                               return ok;
                             },
                             undoRedoRunning_});
  }
}

void KvExObserverMgr::flushQueued() {
  if (flushing_) return;  // an observer that runs actions while told: its own notifications follow
  flushing_ = true;
  // Observers may cause new notifications while being told. Those go into the emptied queue, not
  // the batch being walked, and the loop takes them in its next round.
  while (!queued_.empty()) {
    std::vector<Queued> batch;
    batch.swap(queued_);
    for (auto& q : batch) {
      bool wasTelling = tellingUndoRedo_;
      tellingUndoRedo_ = q.undoRedo;
      q.call(q.observer);  // too late to refuse: the change is done
      tellingUndoRedo_ = wasTelling;
    }
  }
  flushing_ = false;
}

void KvExObserverMgr::dropQueued() { queued_.clear(); }
