#include <kestrelmodel/App/KvModelHistory.h>

#include <algorithm>

#include <kestrelmodel/host/ApiBaseTools/ApiErrStream.h>
#include <kestrelmodel/host/KvExecute/KvExTransactionMgr.h>

namespace {

struct Entry {
  const KvModelHistory* owner;  // null: a step made outside the front door
  uint64_t serial;
  std::string label;
};

// The owners of the process's steps, in the transaction manager's order.
struct Ledger {
  std::vector<Entry> undo, redo;
  uint64_t nextSerial = 1;

  // Brings the ledger to the manager's counts: steps it lost (closed
  // databases, clear) go from the top, steps made outside are nobody's.
  void sync() {
    KvExTransactionMgr& tm = KvExTransactionMgr::the();
    fit(undo, tm.undoCount());
    fit(redo, tm.redoCount());
  }
  void fit(std::vector<Entry>& entries, size_t count) {
    if (entries.size() > count) entries.resize(count);
    while (entries.size() < count) entries.push_back(Entry{nullptr, nextSerial++, {}});
  }
};

Ledger& ledger() {
  static Ledger l;
  return l;
}

std::vector<std::string> labelsOf(const std::vector<Entry>& entries, const KvModelHistory* owner) {
  std::vector<std::string> labels;
  for (auto it = entries.rbegin(); it != entries.rend(); ++it)
    if (it->owner == owner) labels.push_back(it->label);
  return labels;
}

}  // namespace

KvModelHistory::~KvModelHistory() { forget(); }

void KvModelHistory::begin(const std::string& label) {
  if (depth_++ == 0) {
    ledger().sync();
    undoCountBefore_ = KvExTransactionMgr::the().undoCount();
    label_ = label;
  }
  KvExTransactionMgr::the().begin(label);
}

void KvModelHistory::commit() {
  if (depth_ == 0) return;
  KvExTransactionMgr& tm = KvExTransactionMgr::the();
  tm.commit();
  if (--depth_ > 0) return;
  Ledger& l = ledger();
  if (tm.undoCount() == undoCountBefore_ + 1) {
    l.fit(l.undo, undoCountBefore_);
    l.undo.push_back(Entry{this, l.nextSerial++, label_});
  }
  l.sync();
}

void KvModelHistory::abort() {
  if (depth_ == 0) return;
  depth_ = 0;
  KvExTransactionMgr::the().abort();
  ledger().sync();
}

bool KvModelHistory::canUndo() const {
  Ledger& l = ledger();
  l.sync();
  return !isInStep() && !l.undo.empty() && l.undo.back().owner == this && KvExTransactionMgr::the().canUndo();
}

bool KvModelHistory::canRedo() const {
  Ledger& l = ledger();
  l.sync();
  return !isInStep() && !l.redo.empty() && l.redo.back().owner == this && KvExTransactionMgr::the().canRedo();
}

namespace {
// Undoes (redoes) the newest step of `from` when it is `owner`'s, and moves
// its entry to `to`.
KvModelStatus replay(const KvModelHistory* owner, bool inStep, bool undoing) {
  Ledger& l = ledger();
  l.sync();
  std::vector<Entry>& from = undoing ? l.undo : l.redo;
  std::vector<Entry>& to = undoing ? l.redo : l.undo;
  const char* verb = undoing ? "undo" : "redo";
  const char* function = undoing ? "KvModelFile::undo" : "KvModelFile::redo";
  if (inStep)
    return KvModelError::report("KVMODEL_STEP_OPEN", std::string("cannot ") + verb + " while a step is open", function);
  bool mine = std::any_of(from.begin(), from.end(), [owner](const Entry& e) { return e.owner == owner; });
  if (!mine)
    return KvModelError::report(undoing ? "KVMODEL_NOTHING_TO_UNDO" : "KVMODEL_NOTHING_TO_REDO",
                                std::string("there is nothing to ") + verb, function);
  if (from.back().owner != owner)
    return KvModelError::report(
        "KVMODEL_UNDO_ELSEWHERE",
        std::string("the newest step to ") + verb + " was made in another model; " + verb + " it there first",
        function);
  KvExTransactionMgr& tm = KvExTransactionMgr::the();
  uint64_t before = apiErr.reportCount();
  bool ok = undoing ? tm.undo() : tm.redo();
  if (!ok)
    return KvModelError::fromReports(before, "KVMODEL_UNDO_FAILED", std::string("the ") + verb + " failed", function);
  Entry e = from.back();
  from.pop_back();
  to.push_back(e);
  l.sync();
  return {};
}
}  // namespace

KvModelStatus KvModelHistory::undo() { return replay(this, isInStep(), true); }

KvModelStatus KvModelHistory::redo() { return replay(this, isInStep(), false); }

std::vector<std::string> KvModelHistory::undoLabels() const {
  ledger().sync();
  return labelsOf(ledger().undo, this);
}

std::vector<std::string> KvModelHistory::redoLabels() const {
  ledger().sync();
  return labelsOf(ledger().redo, this);
}

uint64_t KvModelHistory::newestSerial() const {
  Ledger& l = ledger();
  l.sync();
  for (auto it = l.undo.rbegin(); it != l.undo.rend(); ++it)
    if (it->owner == this) return it->serial;
  return 0;
}

void KvModelHistory::markSaved() { savedSerial_ = newestSerial(); }

bool KvModelHistory::isModified() const { return newestSerial() != savedSerial_; }

void KvModelHistory::forget() {
  while (depth_ > 0) abort();
  Ledger& l = ledger();
  for (std::vector<Entry>* entries : {&l.undo, &l.redo})
    for (Entry& e : *entries)
      if (e.owner == this) e.owner = nullptr;
  savedSerial_ = 0;
}
