/*
 * Passes one model's steps, undo and redo to the shared transaction manager and turns the outcomes
 * into status values. The object holds just the attached database pointer and a nesting depth;
 * labels and saved state are asked of the manager at each call. Undo and redo share one path,
 * replay, which refuses while a step is open. Each begin needs its commit, or one abort for the
 * whole nest.
 */
#include <kestrelmodel/App/KvModelHistory.h>

#include <kestrelmodel/host/ApiBaseTools/ApiErrStream.h>
#include <kestrelmodel/host/KvExecute/KvExTransactionMgr.h>

KvModelHistory::~KvModelHistory() { forget(); }

void KvModelHistory::begin(const std::string& label) {
  ++depth_;
  KvExTransactionMgr::the().begin(label);
}

void KvModelHistory::commit() {
  if (depth_ == 0) return;
  --depth_;
  KvExTransactionMgr::the().commit();
}

// One abort ends the whole nest: after begin, begin, abort the depth is 0, so commits still due
// from the outer levels return early and never reach the manager.
void KvModelHistory::abort() {
  if (depth_ == 0) return;
  depth_ = 0;
  KvExTransactionMgr::the().abort();
}

bool KvModelHistory::canUndo() const { return !isInStep() && db_ && KvExTransactionMgr::the().canUndo(*db_); }

bool KvModelHistory::canRedo() const { return !isInStep() && db_ && KvExTransactionMgr::the().canRedo(*db_); }

namespace {
KvModelStatus replay(DbDatabase* db, bool inStep, bool undoing) {
  const char* verb = undoing ? "undo" : "redo";
  const char* function = undoing ? "KvModelFile::undo" : "KvModelFile::redo";
  if (inStep)
    return KvModelError::report("KVMODEL_STEP_OPEN", std::string("cannot ") + verb + " while a step is open", function);
  KvExTransactionMgr& tm = KvExTransactionMgr::the();
  if (!db || (undoing ? tm.undoCount(*db) : tm.redoCount(*db)) == 0)
    return KvModelError::report(undoing ? "KVMODEL_NOTHING_TO_UNDO" : "KVMODEL_NOTHING_TO_REDO",
                                std::string("there is nothing to ") + verb, function);
  // The count tells this call's reports from older ones: if it has not grown, the last report is
  // stale and its code must not choose the error.
  uint64_t before = apiErr.reportCount();
  bool ok = undoing ? tm.undo(*db) : tm.redo(*db);
  if (ok) return {};
  const auto& reports = apiErr.reports();
  if (apiErr.reportCount() > before && !reports.empty() && reports.back().code == "KVEX_STEP_NOT_LATEST")
    return KvModelError::report("KVMODEL_UNDO_ELSEWHERE",
                                std::string("the step also changed another model, where a newer step must be ") +
                                    (undoing ? "undone" : "redone") + " first",
                                function);
  return KvModelError::fromReports(before, "KVMODEL_UNDO_FAILED", std::string("the ") + verb + " failed", function);
}
}  // namespace

KvModelStatus KvModelHistory::undo() { return replay(db_, isInStep(), true); }

KvModelStatus KvModelHistory::redo() { return replay(db_, isInStep(), false); }

std::vector<std::string> KvModelHistory::labels(bool done) const {
  std::vector<std::string> out;
  if (!db_) return out;
  // The manager lists done steps oldest first: with A and B done and C undone, undo labels are B,
  // A and redo labels C.
  std::vector<KvExStepInfo> steps = KvExTransactionMgr::the().steps(*db_);
  // Done steps: the newest first; undone ones: the next to redo first.
  if (done) {
    for (auto it = steps.rbegin(); it != steps.rend(); ++it)
      if (it->done) out.push_back(it->label);
  } else {
    for (const KvExStepInfo& s : steps)
      if (!s.done) out.push_back(s.label);
  }
  return out;
}

std::vector<std::string> KvModelHistory::undoLabels() const { return labels(true); }

std::vector<std::string> KvModelHistory::redoLabels() const { return labels(false); }

std::vector<KvModelHistoryStep> KvModelHistory::steps() const {
  std::vector<KvModelHistoryStep> out;
  if (!db_) return out;
  for (const KvExStepInfo& s : KvExTransactionMgr::the().steps(*db_))
    out.push_back({s.label, s.actions, s.bytes, !s.done, s.shared});
  return out;
}

void KvModelHistory::markSaved() {
  if (db_) KvExTransactionMgr::the().markSaved(*db_);
}

bool KvModelHistory::isModified() const { return !db_ || !KvExTransactionMgr::the().isSaved(*db_); }

// An open step lives in the shared manager and would outlast this object, so it is aborted first.
// Abort zeroes the depth, so the loop runs at most once.
void KvModelHistory::forget() {
  while (depth_ > 0) abort();
  db_ = nullptr;
}
