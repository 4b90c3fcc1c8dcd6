#include "KvPyModel.h"

namespace kvpy {

namespace {
// In every model: the library is one per process.
int observersRunning = 0;
int transactionsOpen = 0;

// Models whose closing waits. Never destroyed: at the process's end they
// stay open, as the library's own objects may be gone by then.
std::vector<KvModelFile>& closingLater() {
  static auto* files = new std::vector<KvModelFile>;
  return *files;
}

// Closes the models whose closing waited, once that is safe.
void settle() {
  if (observersRunning || transactionsOpen || closingLater().empty()) return;
  std::vector<KvModelFile> files = std::move(closingLater());
  closingLater().clear();
  for (KvModelFile& f : files) f.close();
}

void refuseInObserver(const char* what, const char* function) {
  if (observersRunning)
    raise("KVMODEL_IN_OBSERVER", std::string("a model cannot be ") + what + " while an observer is told of a change",
          function);
}
}  // namespace

KvPyModel* KvPyModel::make(KvModelResult<KvModelFile> (*how)(std::string_view), const std::string& path,
                           const char* function) {
  refuseInObserver("opened or created", function);
  settle();  // a file closed later may be the one asked for
  return new KvPyModel(take(how(path)));
}

void KvPyModel::saveAs(const std::string& path) {
  check(changeable("kestrelmodel.Model.save_as").saveAs(path));
  path_ = file_.path();
}

const KvModelFile& KvPyModel::open(const char* function) const {
  if (!file_.isOpen()) raise("KVMODEL_NOT_OPEN", "the model is closed", function);
  return file_;
}

KvModelFile& KvPyModel::changeable(const char* function) {
  open(function);
  refuseInObserver("changed", function);
  settle();
  if (aborted_)
    raise("KVMODEL_STEP_ABORTED",
          "the transaction was taken back after an error inside it; end it before changing the model", function);
  return file_;
}

KvPyNode KvPyModel::node(const KvModelNode& node) {
  // The Python object that holds this model (pybind11 finds it by address).
  return KvPyNode{node, py::cast(this, py::return_value_policy::reference)};
}

std::vector<KvPyNode> KvPyModel::nodes(const std::vector<KvModelNode>& nodes) {
  py::object self = py::cast(this, py::return_value_policy::reference);
  std::vector<KvPyNode> out;
  out.reserve(nodes.size());
  for (const KvModelNode& n : nodes) out.push_back(KvPyNode{n, self});
  return out;
}

void KvPyModel::raisePending() {
  settle();
  if (!pending_) return;
  py::error_already_set e = std::move(*pending_);
  pending_.reset();
  throw e;
}

void KvPyModel::close() {
  refuseInObserver("closed", "kestrelmodel.Model.close");
  letGo();
  settle();
}

void KvPyModel::letGo() {
  transactionsOpen -= depth_;  // closing takes the model's own open step back
  depth_ = 0;
  aborted_ = false;
  pending_.reset();
  if (registered_ && file_.isOpen()) file_.unobserve(registered_);
  registered_ = 0;
  auto observers = std::move(observers_);  // let go of once the list is empty
  observers_.clear();
  if (!file_.isOpen()) return;
  if (transactionsOpen || observersRunning)
    closingLater().push_back(std::move(file_));
  else
    file_.close();
}

int KvPyModel::observe(py::object observer) {
  open("kestrelmodel.Model.observe");
  if (!PyCallable_Check(observer.ptr())) throw py::type_error("an observer must be callable");
  if (!registered_) {
    registered_ = file_.observe([this](const KvModelChange& change) { tell(change); });
    if (!registered_) raise("KVMODEL_NOT_OPEN", "the model is closed", "kestrelmodel.Model.observe");
  }
  observers_.emplace_back(nextNumber_, std::move(observer));
  return nextNumber_++;
}

bool KvPyModel::unobserve(int number) {
  for (auto it = observers_.begin(); it != observers_.end(); ++it) {
    if (it->first != number) continue;
    observers_.erase(it);
    if (observers_.empty() && registered_) {
      file_.unobserve(registered_);
      registered_ = 0;
    }
    return true;
  }
  return false;
}

void KvPyModel::tell(const KvModelChange& change) {
  auto observers = observers_;  // an observer may unobserve while told
  KvPyChange told{change, node(change.node())};
  for (auto& [number, observer] : observers) {
    ++observersRunning;
    try {
      observer(told);
    } catch (py::error_already_set& e) {
      if (!pending_) pending_.emplace(std::move(e));  // the first one is raised
    } catch (const std::exception& e) {
      if (!pending_) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
        pending_.emplace();
      }
    }
    --observersRunning;
  }
}

void KvPyModel::beginTransaction(const std::string& label) {
  changeable("kestrelmodel.Model.transaction").beginStep(label);
  ++depth_;
  ++transactionsOpen;
}

void KvPyModel::endTransaction(const std::string& label, bool failing) {
  if (depth_ == 0) return settle();  // the model was closed inside the transaction
  --depth_;
  --transactionsOpen;
  struct Settle {
    ~Settle() { settle(); }
  } atTheEnd;  // however the transaction ends
  if (!file_.isOpen()) return;
  if (aborted_) {
    if (depth_ > 0) return;
    aborted_ = false;
    pending_.reset();
    if (!failing)
      raise("KVMODEL_STEP_ABORTED",
            "the transaction '" + label + "' was taken back: an error left a transaction inside it",
            "kestrelmodel.Model.transaction");
    return;
  }
  if (failing) {
    check(file_.abortStep());
    aborted_ = depth_ > 0;
    // What observers raise while the step is taken back would hide the error
    // that is leaving the block; the interpreter reports it as unraisable.
    if (pending_) {
      pending_->discard_as_unraisable("an observer of kestrelmodel.Model, while a transaction was taken back");
      pending_.reset();
    }
    return;
  }
  check(file_.commitStep());
  raisePending();
}

}  // namespace kvpy
