// The undo history of one model file, as the front door (KvModelFile) uses
// it: steps with labels, undo and redo, the list of steps, and a saved
// marker. An internal seam over the action framework's transaction manager
// (KvExTransactionMgr), which keeps one history for the whole process: this
// class remembers which model made each step, so that a model undoes and
// lists its own steps only. While the process history is shared:
//   - a model undoes (redoes) only when the newest step to undo (redo) is
//     its own; otherwise it answers KVMODEL_UNDO_ELSEWHERE;
//   - a new step in any model cuts off every model's redo steps;
//   - closing any database drops every step (the transaction manager does).
// Steps run outside the front door (actions run directly) belong to no model.
//
// Not synchronised: one thread, as the library.
#ifndef KV_SRC_APP_KVMODELHISTORY_H
#define KV_SRC_APP_KVMODELHISTORY_H

#include <cstdint>
#include <string>
#include <vector>

#include <kestrelmodel/App/KvModelResult.h>

class KvModelHistory {
 public:
  KvModelHistory() = default;
  KvModelHistory(const KvModelHistory&) = delete;
  KvModelHistory& operator=(const KvModelHistory&) = delete;
  // Forgets the model's steps (see forget).
  ~KvModelHistory();

  // Opens a step (they nest: only the outermost one records).
  void begin(const std::string& label);
  // Closes the open step; the outermost close records it as this model's.
  void commit();
  // Takes back what the open step did (the outermost one, whole).
  void abort();
  bool isInStep() const { return depth_ > 0; }

  bool canUndo() const;
  bool canRedo() const;
  KvModelStatus undo();
  KvModelStatus redo();
  // This model's steps, the next to undo (redo) first.
  std::vector<std::string> undoLabels() const;
  std::vector<std::string> redoLabels() const;

  // The state now is the saved one (the file was just written or read).
  void markSaved();
  // Whether steps were made, undone or redone since the last markSaved.
  bool isModified() const;

  // Drops this model's entries (its database is being closed, which drops
  // the steps themselves). Open steps are aborted first.
  void forget();

 private:
  uint64_t newestSerial() const;

  int depth_ = 0;
  size_t undoCountBefore_ = 0;  // the process's undo steps when the outermost step opened
  std::string label_;
  uint64_t savedSerial_ = 0;  // newestSerial() at markSaved; 0: no step
};

#endif
