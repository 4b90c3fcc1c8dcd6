// The undo history of one model file, as the front door (KvModelFile) uses
// it: steps with labels, undo and redo, the list of steps, and a saved
// marker. A seam over the action framework's transaction manager
// (KvExTransactionMgr), which keeps one history per database: the model's
// history is its database's, so a model undoes and lists its own steps
// (changes made to its database directly, outside the front door, are among
// them), and what other models do leaves it alone. A step shared with
// another model's database is undone only while it is the newest in both
// (KVMODEL_UNDO_ELSEWHERE otherwise).
//
// Not synchronised: one thread, as the library.
#ifndef KV_SRC_APP_KVMODELHISTORY_H
#define KV_SRC_APP_KVMODELHISTORY_H

#include <string>
#include <vector>

#include <kestrelmodel/App/KvModelFile.h>
#include <kestrelmodel/App/KvModelResult.h>

class DbDatabase;

class KvModelHistory {
 public:
  KvModelHistory() = default;
  KvModelHistory(const KvModelHistory&) = delete;
  KvModelHistory& operator=(const KvModelHistory&) = delete;
  // Aborts an open step (see forget).
  ~KvModelHistory();

  // The database whose history this is (null: none yet, or closed).
  void attach(DbDatabase* db) { db_ = db; }

  // Opens a step (they nest: only the outermost one records).
  void begin(const std::string& label);
  // Closes the open step; the outermost close records it.
  void commit();
  // Takes back what the open step did (the outermost one, whole).
  void abort();
  bool isInStep() const { return depth_ > 0; }

  bool canUndo() const;
  bool canRedo() const;
  KvModelStatus undo();
  KvModelStatus redo();
  // The steps, the next to undo (redo) first.
  std::vector<std::string> undoLabels() const;
  std::vector<std::string> redoLabels() const;
  // Every step, oldest first: done ones, then undone ones.
  std::vector<KvModelHistoryStep> steps() const;

  // The state now is the saved one (the file was just written or read).
  void markSaved();
  // Whether the database differs from what was last saved or read (an undo
  // back to it counts as not modified).
  bool isModified() const;

  // Aborts open steps and lets go of the database (which, closing, drops
  // its history).
  void forget();

 private:
  std::vector<std::string> labels(bool done) const;

  DbDatabase* db_ = nullptr;  // not owned
  int depth_ = 0;
};

#endif
