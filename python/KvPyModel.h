// What Python holds as a kestrelmodel.Model: a KvModelFile, its Python
// observers, and the state of its `with model.transaction(...)` blocks.
//
// Observers are Python callables. The library tells them from inside its
// actions, so an exception an observer raises is kept and raised once the
// operation has returned (never thrown through the library); and while an
// observer runs, no model may be changed (the library is in the middle of a
// change), which raises KVMODEL_IN_OBSERVER.
//
// Closing any model drops every model's undo steps (the library keeps one
// history per process), open transactions included: so while a transaction
// is open or an observer runs, a model closed (or let go of) is closed later,
// once the outermost transaction has ended and the operation has returned.
//
// Transactions nest: the outermost is the undo step. An exception leaving
// any of them takes the whole step back at once (the front door's steps
// cannot take back a part); until the outermost one ends, the model then
// refuses changes (KVMODEL_STEP_ABORTED), and the outermost one raises that
// when it ends without an exception of its own.
#ifndef KV_PYTHON_KVPYMODEL_H
#define KV_PYTHON_KVPYMODEL_H

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "KvPyText.h"

namespace kvpy {

// A node as Python holds it: the front door's handle and the model it came
// from, kept alive by it (so that `kestrelmodel.open(p).look_up("1").name`
// still reads an open model).
struct KvPyNode {
  KvModelNode node;
  py::object model;  // the kestrelmodel.Model
};

// A change as observers get it: its node carries the model.
struct KvPyChange {
  KvModelChange change;
  KvPyNode node;
};

class KvPyModel {
 public:
  explicit KvPyModel(KvModelFile file) : file_(std::move(file)), path_(file_.path()) {}
  KvPyModel(const KvPyModel&) = delete;
  KvPyModel& operator=(const KvPyModel&) = delete;
  ~KvPyModel() { letGo(); }

  // Opens or creates a model: refused while an observer runs.
  static KvPyModel* make(KvModelResult<KvModelFile> (*how)(std::string_view), const std::string& path,
                         const char* function);

  // The model, for reading; whatever its state.
  const KvModelFile& file() const { return file_; }
  // Its file's absolute path, closed or not.
  const std::string& path() const { return path_; }
  void saveAs(const std::string& path);
  // The model, for reading; KVMODEL_NOT_OPEN when closed.
  const KvModelFile& open(const char* function) const;
  // The model, to change it: open, no observer running anywhere, no step
  // taken back by a failed transaction still open.
  KvModelFile& changeable(const char* function);
  // A node of this model for Python.
  KvPyNode node(const KvModelNode& node);
  std::vector<KvPyNode> nodes(const std::vector<KvModelNode>& nodes);
  // Raises what an observer raised during the last operation, if anything.
  void raisePending();

  // Closes the model without saving; refused while an observer runs.
  void close();

  int observe(py::object observer);
  bool unobserve(int number);
  // The observers, for the garbage collector.
  std::vector<std::pair<int, py::object>>& observers() { return observers_; }

  void beginTransaction(const std::string& label);
  // Ends the innermost transaction; `failing`: an exception leaves it.
  void endTransaction(const std::string& label, bool failing);

 private:
  void tell(const KvModelChange& change);
  // Lets go of the model: closes it now, or once that is safe.
  void letGo();

  KvModelFile file_;  // moved away when its closing waits
  std::string path_;
  std::vector<std::pair<int, py::object>> observers_;  // number, callable
  int nextNumber_ = 1;
  int registered_ = 0;  // the front door's number of tell, 0: not observing
  std::optional<py::error_already_set> pending_;
  int depth_ = 0;         // open transactions
  bool aborted_ = false;  // an inner transaction took the step back
};

}  // namespace kvpy

#endif
