// The extension kestrelmodel._core: the front door (KvModelFile, KvModelNode,
// KvModelChange) as Python classes. Every failure raises kestrelmodel.Error;
// the Python part of the package (__init__.py) adds NodeKind and the
// module-level open and create.
#include <pybind11/functional.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>

#include "KvPyModel.h"
#include "KvPyText.h"

namespace py = pybind11;
using kvpy::KvPyChange;
using kvpy::KvPyModel;
using kvpy::KvPyNode;

namespace {

// One `with model.transaction(label):` block.
class KvPyTransaction {
 public:
  // Only keeps the model and the label; no step begins until the with block is entered. Holding
  // the Python object keeps the model alive for the whole block, even if the caller has no other
  // reference to it.
  KvPyTransaction(py::object model, std::string label) : model_(std::move(model)), label_(std::move(label)) {}

  KvPyTransaction& enter() {
    // entered_ is never reset, so a transaction object serves for one block, also after that block
    // has ended.
    if (entered_)
      kvpy::raise("KVMODEL_STEP_OPEN", "the transaction '" + label_ + "' was entered already",
                  "kestrelmodel.Transaction");
    model().beginTransaction(label_);
    // Set only after beginTransaction has returned. If that throws, for instance because the model
    // is closed, no step was counted and exit must not end one.
    entered_ = true;
    return *this;
  }
  // Python passes None as the type when the block ends normally, which becomes failing = false and
  // commits the step if nothing inside was taken back. Any other type means an exception is
  // leaving, and the step is aborted.
  bool exit(const py::object& type, const py::object&, const py::object&) {
    if (entered_ && !exited_) {
      // Set before the call because endTransaction can throw, after it has already lowered the
      // model's depth. With two nested blocks and an error in the inner one, the depth goes from 2
      // to 1 and the step is taken back; if the error is caught, the outer block's end lowers it
      // to 0 and throws KVMODEL_STEP_ABORTED. A second exit call must not count down again.
      exited_ = true;
      model().endTransaction(label_, !type.is_none());
    }
    return false;  // an exception goes on
  }
  const std::string& label() const { return label_; }

 private:
  KvPyModel& model() { return model_.cast<KvPyModel&>(); }

  py::object model_;  // the kestrelmodel.Model
  std::string label_;
  bool entered_ = false, exited_ = false;
};

// The node a Python argument names; None: the model's top level.
const KvModelNode& orTop(const KvPyNode* node) {
  // Static because a reference to it is returned; a default-made node is what the front door is
  // given for the top level.
  static const KvModelNode top;
  return node ? node->node : top;
}

std::string nodeRepr(const KvPyNode& pn) {
  const KvModelNode& n = pn.node;
  if (n.isNull()) return "<kestrelmodel.Node (none)>";
  // Existence is asked first, so a node that was removed shows as "gone" whatever it used to be.
  std::string kind = !n.exists() ? "gone" : n.isModelObject() ? "model object" : n.isDomain() ? "domain" : "node";
  std::string r = "<kestrelmodel.Node " + n.keyText() + " " + kind;
  // Python's own repr quotes and escapes the name, giving for instance <kestrelmodel.Node 1.4.2
  // model object 'Pump'>.
  if (n.isModelObject()) r += " " + py::repr(kvpy::text(n.name())).cast<std::string>();
  return r + ">";
}

// Visits the garbage collector's way through a model's observers, so that an
// observer that holds its model does not keep both alive for ever.
// The C++ value of a Python object of ours; null before it is made.
template <class T>
T* valueOf(PyObject* self) {
  // The collector can reach an object that is allocated but whose C++ value is not yet built, so
  // the holder is checked before it is used. The null type asks for the object's first value, and
  // false makes a failed search return an empty result instead of throwing. The unique_ptr must
  // match the holder type of the class_ declarations, which is pybind11's default, since the
  // memory is read as that type.
  auto holder = reinterpret_cast<py::detail::instance*>(self)->get_value_and_holder(nullptr, false);
  if (!holder || !holder.holder_constructed()) return nullptr;
  return holder.holder<std::unique_ptr<T>>().get();
}

// A node holds its model: visited too, for a cycle through an observer.
void nodeTypeSetup(PyHeapTypeObject* heapType) {
  PyTypeObject* type = &heapType->ht_type;
  // pybind11 runs this setup before the type is made ready, so the flag, the traverse and the
  // clear function are all in place when the first object is allocated. Python needs the traverse
  // function on each type that carries the flag.
  type->tp_flags |= Py_TPFLAGS_HAVE_GC;
  type->tp_traverse = [](PyObject* self, visitproc visit, void* arg) -> int {
    // An object of a heap type owns a reference to its type, which the collector has to be told of
    // from Python 3.9 on. Py_VISIT returns from the function at once when the visitor answers
    // nonzero.
    Py_VISIT(Py_TYPE(self));
    // This is one link of the cycle model, observer, node, model: an observer that keeps a node it
    // was told of keeps that node's model too. The model's own traverse function reports the link
    // from model to observer.
    if (KvPyNode* node = valueOf<KvPyNode>(self)) Py_VISIT(node->model.ptr());
    return 0;
  };
  type->tp_clear = [](PyObject* self) -> int {
    if (KvPyNode* node = valueOf<KvPyNode>(self)) {
      // Dropping the last reference can destroy the model and run other code. The local variable
      // delays that until the end of this block, when the node already holds None, so code that
      // reads the node's model meanwhile gets a valid object.
      py::object model = std::move(node->model);  // let go of once the node no longer holds it
      node->model = py::none();
    }
    return 0;
  };
}

void modelTypeSetup(PyHeapTypeObject* heapType) {
  PyTypeObject* type = &heapType->ht_type;
  type->tp_flags |= Py_TPFLAGS_HAVE_GC;
  // Reports the references from the model to its observers, the links through which a callable
  // that captured its model closes a cycle.
  type->tp_traverse = [](PyObject* self, visitproc visit, void* arg) -> int {
    Py_VISIT(Py_TYPE(self));
    if (KvPyModel* model = valueOf<KvPyModel>(self))
      for (auto& [number, observer] : model->observers()) Py_VISIT(observer.ptr());
    return 0;
  };
  type->tp_clear = [](PyObject* self) -> int {
    if (KvPyModel* model = valueOf<KvPyModel>(self)) {
      // Destroying a callable can run Python code that comes back to this model, so the member
      // list is emptied before the callables go at the end of the block. The registration with the
      // library is left in place until letGo; tell then finds no observers to call.
      auto observers = std::move(model->observers());  // let go of once the list is empty
      model->observers().clear();
    }
    return 0;
  };
}

}  // namespace

PYBIND11_MODULE(_core, m) {
  m.doc() = "KestrelModel model files: the library's front door for Python.";
  kvpy::defineError(m);
  // The kind flags go out as plain integers, so Python code can combine them with | and pass the
  // result to walk, which checks it against the same set.
  m.attr("MODEL_OBJECTS") = unsigned(KvModelFile::kModelObjects);
  m.attr("DOMAINS") = unsigned(KvModelFile::kDomains);
  m.attr("OTHER_NODES") = unsigned(KvModelFile::kOtherNodes);
  m.attr("ALL_NODES") = unsigned(KvModelFile::kAllNodes);

  // Has no Python constructor: nodes come from a model's methods or from a change. The comparisons
  // are marked as operators, so comparing a node with a foreign type yields NotImplemented and
  // Python falls back to its default instead of raising TypeError. The explicit __hash__ is needed
  // because pybind11 makes a class with only __eq__ unhashable; it lets nodes serve in sets and as
  // dictionary keys.
  py::class_<KvPyNode>(m, "Node", py::custom_type_setup(nodeTypeSetup),
                       "A node of a model: its key, in one model. Stays safe when the node goes.")
      .def_property_readonly(
          "key", [](const KvPyNode& n) { return n.node.keyText(); },
          "The key as text ('1.4.2'); Model.look_up takes it back.")
      .def_property_readonly("exists", [](const KvPyNode& n) { return n.node.exists(); })
      .def_property_readonly("is_model_object", [](const KvPyNode& n) { return n.node.isModelObject(); })
      .def_property_readonly("is_domain", [](const KvPyNode& n) { return n.node.isDomain(); })
      .def_property_readonly("is_transient", [](const KvPyNode& n) { return n.node.isTransient(); })
      .def_property_readonly(
          "name", [](const KvPyNode& n) { return kvpy::text(n.node.name()); },
          "A model object's display name; '' for other nodes and gone ones.")
      .def_property_readonly("description", [](const KvPyNode& n) { return kvpy::text(n.node.description()); })
      .def_property_readonly(
          "global_unique_id",
          [](const KvPyNode& n) -> py::object {
            ApiGlobalUniqueId id = n.node.globalUniqueId();
            // The null id is turned into None here, so Python code can test for it without knowing
            // how a null id is written.
            if (id.isNull()) return py::none();
            return py::str(id.toString());
          },
          "32 hexadecimal digits; None when the node has none or is gone.")
      .def_property_readonly(
          "model", [](const KvPyNode& n) { return n.model; }, "The model the node is in.")
      .def(
          "__eq__", [](const KvPyNode& a, const KvPyNode& b) { return a.node == b.node; }, py::is_operator())
      .def(
          "__ne__", [](const KvPyNode& a, const KvPyNode& b) { return a.node != b.node; }, py::is_operator())
      .def("__hash__", [](const KvPyNode& n) { return std::hash<ApiId>()(n.node.id()); })
      .def("__repr__", &nodeRepr);

  py::enum_<KvModelChange::Kind>(m, "ChangeKind", "What a change did.")
      .value("ADDED", KvModelChange::Kind::Added)
      .value("REMOVED", KvModelChange::Kind::Removed)
      .value("RENAMED", KvModelChange::Kind::Renamed)
      .value("DESCRIBED", KvModelChange::Kind::Described)
      .value("MADE_PERSISTENT", KvModelChange::Kind::MadePersistent)
      .value("MADE_TRANSIENT", KvModelChange::Kind::MadeTransient);

  // Built by KvPyModel::tell, once for all observers of a change. The node is returned as a copy
  // with its own reference to the model, so an observer can keep it after the change object is
  // gone.
  py::class_<KvPyChange>(m, "Change", "One change of a model, as its observers hear of it.")
      .def_property_readonly("kind", [](const KvPyChange& c) { return c.change.kind(); })
      .def_property_readonly("node", [](const KvPyChange& c) { return c.node; })
      .def_property_readonly(
          "old_text", [](const KvPyChange& c) { return kvpy::text(c.change.oldText()); },
          "The name (description) before a rename (description); '' otherwise.")
      .def_property_readonly("by_undo_or_redo", [](const KvPyChange& c) { return c.change.byUndoOrRedo(); })
      .def("__repr__", [](const KvPyChange& c) {
        return std::string("<kestrelmodel.Change ") + KvModelChange::kindName(c.change.kind()) + " " +
               c.change.node().keyText() + ">";
      });

  // Made only by Model.transaction. __enter__ returns the object itself, which pybind11 recognises
  // by its address, so the name after "as" is bound to the same transaction and not to a copy.
  py::class_<KvPyTransaction>(m, "Transaction", "A block of changes that is one undo step (Model.transaction).")
      .def_property_readonly("label", &KvPyTransaction::label)
      .def("__enter__", &KvPyTransaction::enter, py::return_value_policy::reference_internal)
      .def("__exit__", &KvPyTransaction::exit);

  using Model = py::class_<KvPyModel>;
  Model model(m, "Model", py::custom_type_setup(modelTypeSetup),
              "A model in a file. Changes are undo steps; close() (or the end of a with block) closes it unsaved.");
  // How a method reaches the file decides when it is allowed. Changes, undo, redo and saving go
  // through changeable, which refuses a closed model, a running observer and a step that was taken
  // back. Searches, walks and histories go through open, which refuses only a closed model, so an
  // observer may use them. The state properties read file() or path() and can be asked of a closed
  // model too.
  model
      .def_static(
          "create",
          [](const py::object& path) {
            // make returns a new object by raw pointer and pybind11 takes ownership, so the model
            // is let go of, and its file closed, when the last Python reference disappears.
            return KvPyModel::make(&KvModelFile::create, kvpy::pathBytes(path), "kestrelmodel.Model.create");
          },
          py::arg("path"), "A new, empty model for a file that does not exist yet; written by save().")
      .def_static(
          "open",
          [](const py::object& path) {
            return KvPyModel::make(&KvModelFile::open, kvpy::pathBytes(path), "kestrelmodel.Model.open");
          },
          py::arg("path"), "Reads the model file at path.")
      .def("__enter__", [](py::object self) { return self; })
      .def("__exit__",
           [](KvPyModel& self, const py::object&, const py::object&, const py::object&) {
             // Runs whether or not an exception is leaving, and false lets that exception go on.
             // Closing a model that was already closed inside the block does nothing more to the
             // file.
             self.close();
             return false;
           })
      .def_property_readonly(
          "path", [](const KvPyModel& self) { return kvpy::pathText(self.path()); },
          "The absolute path of the file, links resolved.")
      .def_property_readonly("is_open", [](const KvPyModel& self) { return self.file().isOpen(); })
      .def_property_readonly("is_modified", [](const KvPyModel& self) { return self.file().isModified(); })
      .def("save", [](KvPyModel& self) { kvpy::check(self.changeable("kestrelmodel.Model.save").save()); })
      .def(
          "save_as", [](KvPyModel& self, const py::object& path) { self.saveAs(kvpy::pathBytes(path)); },
          py::arg("path"))
      .def("close", &KvPyModel::close, "Closes the model without saving; its undo steps go with it.")
      .def(
          "add_object",
          [](KvPyModel& self, const py::str& name, const py::str& description, const KvPyNode* domain) {
            // The texts are converted before changeable is called, so a conversion that throws
            // leaves the model untouched.
            std::string n = kvpy::utf8(name, "name"), d = kvpy::utf8(description, "description");
            KvModelNode made =
                kvpy::take(self.changeable("kestrelmodel.Model.add_object").addObject(n, d, orTop(domain)));
            // Observers have been told by the time addObject returns; what one of them raised was
            // kept and is thrown here, outside the library. The object has been added all the
            // same: the caller gets the exception in place of the node, and only an enclosing
            // transaction that the exception leaves takes the addition back.
            self.raisePending();
            return self.node(made);
          },
          py::arg("name"), py::arg("description") = py::str(""), py::arg("domain") = nullptr)
      .def(
          "add_domain",
          [](KvPyModel& self, const KvPyNode* domain) {
            KvModelNode made = kvpy::take(self.changeable("kestrelmodel.Model.add_domain").addDomain(orTop(domain)));
            self.raisePending();
            return self.node(made);
          },
          py::arg("domain") = nullptr)
      .def(
          "rename",
          [](KvPyModel& self, const KvPyNode& node, const py::str& name) {
            std::string n = kvpy::utf8(name, "name");
            kvpy::check(self.changeable("kestrelmodel.Model.rename").rename(node.node, n));
            self.raisePending();
          },
          py::arg("node"), py::arg("name"))
      .def(
          "describe",
          [](KvPyModel& self, const KvPyNode& node, const py::str& description) {
            std::string d = kvpy::utf8(description, "description");
            kvpy::check(self.changeable("kestrelmodel.Model.describe").describe(node.node, d));
            self.raisePending();
          },
          py::arg("node"), py::arg("description"))
      .def(
          "remove",
          [](KvPyModel& self, const KvPyNode& node) {
            kvpy::check(self.changeable("kestrelmodel.Model.remove").remove(node.node));
            self.raisePending();
          },
          py::arg("node"))
      .def(
          "make_transient",
          [](KvPyModel& self, const KvPyNode& node) {
            kvpy::check(self.changeable("kestrelmodel.Model.make_transient").makeTransient(node.node));
            self.raisePending();
          },
          py::arg("node"))
      .def(
          "make_persistent",
          [](KvPyModel& self, const KvPyNode& node) {
            kvpy::check(self.changeable("kestrelmodel.Model.make_persistent").makePersistent(node.node));
            self.raisePending();
          },
          py::arg("node"))
      .def(
          "transaction",
          [](py::object self, const py::str& label) { return KvPyTransaction(self, kvpy::utf8(label, "label")); },
          py::arg("label"))
      .def_property_readonly("can_undo", [](const KvPyModel& self) { return self.file().canUndo(); })
      .def_property_readonly("can_redo", [](const KvPyModel& self) { return self.file().canRedo(); })
      .def("undo",
           [](KvPyModel& self) {
             // Undoing tells the observers as well, so their exceptions are collected afterwards
             // as for any change. Inside a transaction that was already taken back, changeable
             // refuses this call with KVMODEL_STEP_ABORTED.
             kvpy::check(self.changeable("kestrelmodel.Model.undo").undo());
             self.raisePending();
           })
      .def("redo",
           [](KvPyModel& self) {
             kvpy::check(self.changeable("kestrelmodel.Model.redo").redo());
             self.raisePending();
           })
      .def_property_readonly(
          "undo_history",
          [](const KvPyModel& self) { return self.open("kestrelmodel.Model.undo_history").undoHistory(); },
          "The labels of the steps, the next to undo first.")
      .def_property_readonly(
          "redo_history",
          [](const KvPyModel& self) { return self.open("kestrelmodel.Model.redo_history").redoHistory(); })
      .def("observe", &KvPyModel::observe, py::arg("observer"),
           "Calls observer(change) with each change of the model, undo and redo included; answers a number for "
           "unobserve.")
      .def("unobserve", &KvPyModel::unobserve, py::arg("number"))
      .def(
          "find",
          [](KvPyModel& self, const py::str& name) {
            std::string n = kvpy::utf8(name, "name");
            // findByName gives a plain list and not a result to be checked, so a name without
            // matches is no error here, unlike a failed look_up.
            return self.nodes(self.open("kestrelmodel.Model.find").findByName(n));
          },
          py::arg("name"), "The model objects whose display name is name, in key order.")
      .def(
          "look_up",
          [](KvPyModel& self, const py::str& key) {
            std::string k = kvpy::utf8(key, "key");
            // take turns a failed lookup into an exception, so a caller never receives a node for
            // a lookup that failed.
            return self.node(kvpy::take(self.open("kestrelmodel.Model.look_up").lookUp(k)));
          },
          py::arg("key"), "The node under a key written as text ('1.4.2').")
      .def(
          "children",
          [](KvPyModel& self, const KvPyNode* domain) {
            return self.nodes(kvpy::take(self.open("kestrelmodel.Model.children").children(orTop(domain))));
          },
          py::arg("domain") = nullptr, "The nodes directly in a domain (None: the top level), in key order.")
      .def(
          "walk",
          [](KvPyModel& self, unsigned kinds, const KvPyNode* below) {
            // Masking out the known flags leaves the bits that name no kind, and a single one is
            // enough to refuse the call. Zero passes this test; a negative number fails earlier,
            // in pybind11's conversion to unsigned.
            if (kinds & ~unsigned(KvModelFile::kAllNodes)) throw py::value_error("kinds must be NodeKind flags");
            std::vector<KvModelNode> nodes;
            kvpy::check(self.open("kestrelmodel.Model.walk")
                            .walk([&nodes](const KvModelNode& n) { nodes.push_back(n); }, kinds, orTop(below)));
            return self.nodes(nodes);
          },
          py::arg("kinds") = unsigned(KvModelFile::kAllNodes), py::arg("below") = nullptr,
          "The nodes of the kinds asked for below a domain (None: the whole model), depth first, parents first.")
      .def_property_readonly(
          "node_count", [](const KvPyModel& self) { return self.open("kestrelmodel.Model.node_count").nodeCount(); })
      .def("__repr__", [](const KvPyModel& self) {
        // The path is kept apart from the file, so this works after closing too:
        // <kestrelmodel.Model '/tmp/m' closed>.
        std::string path = py::repr(kvpy::pathText(self.path())).cast<std::string>();
        return "<kestrelmodel.Model " + path + (self.file().isOpen() ? "" : " closed") + ">";
      });

  // pybind11 would name these types after kestrelmodel._core. Setting __module__ makes Python's
  // help and type names show the public package from which users import them.
  for (const char* name : {"Node", "ChangeKind", "Change", "Transaction", "Model"})
    m.attr(name).attr("__module__") = "kestrelmodel";
}
