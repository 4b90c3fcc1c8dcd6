// A model in a file: the front door of the library. It opens or creates one
// database file, and adds, renames, describes, removes and finds model
// objects and domains in it, with undo and redo, observers, and save.
//
//   kvInit();  // optional: create and open call it
//   auto model = KvModelFile::create("parts.kvdb");
//   if (!model) { std::cerr << model.error().message() << "\n"; return 1; }
//   KvModelNode bracket = *model->addObject("Bracket", "steel, 2 mm");
//   model->rename(bracket, "Bracket A");
//   model->undo();
//   model->save();
//
// Every operation goes through the library's own classes: creation through
// KvObjAllocator (KvDomainAllocator) and KvObjBasicCreator (KvDomainCreator),
// with the creation observers told; renames through KvObjSetDisplayName,
// descriptions through KvObjSetDescription, the behaviour switches through
// KvObjSetAsTransient and KvObjSetAsPersistent, removal through
// DbActionsFacadeObjDeleteWithAlert, reading through KvReadDatabase,
// writing through DbWrite, finding by name through the database's
// display-name index, walking through KvFilterTraverse. So aspect actions,
// observers and undo see front-door changes as any other.
//
// Each change is one undo step labelled after it ("rename 1.2"), unless the
// caller groups changes in a step of its own (beginStep, commitStep). Texts
// are UTF-8 at this surface. Errors come back as values carrying the code
// and text of the report written to apiErr, which prints nothing unless the
// application asks (apiErr.setEcho(true)).
//
// Two spellings of one path (a relative and an absolute one, a path through
// a symbolic link) name one file: the path is made absolute and resolved
// first. A file can be open in one KvModelFile at a time.
//
// A location that a registered document store serves stands wherever a path
// does (a model at a PostgreSQL server, "pg:service=team#parts", once
// kvPgInit of kestrelmodel_pg ran): it is opened, created and saved the same
// way, the store reading and writing it.
//
// Movable, not copyable. Closing (or destroying) the model closes its
// database without saving. One thread, as the library.
#ifndef KV_SRC_APP_KVMODELFILE_H
#define KV_SRC_APP_KVMODELFILE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <kestrelmodel/App/KvModelChange.h>
#include <kestrelmodel/App/KvModelNode.h>
#include <kestrelmodel/App/KvModelResult.h>
#include <kestrelmodel/Export/KvExport.h>

class DbDatabase;

// One step of a model's undo history, as historySteps lists it.
struct KvModelHistoryStep {
  std::string label;
  size_t actions = 0;   // the undo (redo) actions it holds
  size_t bytes = 0;     // what the history keeps for it
  bool undone = false;  // redo runs it
  bool shared = false;  // it also changed another model's database
};

class KV_API KvModelFile {
 public:
  // Node kinds for walk, to be or-ed. Other nodes: those of the framework
  // (plain database objects, instance managers).
  enum NodeKinds : unsigned { kModelObjects = 1, kDomains = 2, kOtherNodes = 4, kAllNodes = 7 };

  // A new, empty model for `path`, which must not exist yet. Nothing is
  // written until save.
  static KvModelResult<KvModelFile> create(std::string_view path);
  // Reads the model file at `path`.
  static KvModelResult<KvModelFile> open(std::string_view path);

  KvModelFile(KvModelFile&& other) noexcept;
  KvModelFile& operator=(KvModelFile&& other) noexcept;
  KvModelFile(const KvModelFile&) = delete;
  KvModelFile& operator=(const KvModelFile&) = delete;
  ~KvModelFile();

  bool isOpen() const;
  // The absolute path of the file.
  const std::string& path() const;

  // Writes the model's persistent nodes to its file (atomically: a failed
  // save leaves the old file as it was).
  KvModelStatus save();
  // Writes the model to `path` and makes that its file from now on. Fails
  // when another model has that file open.
  KvModelStatus saveAs(std::string_view path);
  // Whether the model differs from what it was when read or last saved
  // (an undo back to that state is no change).
  bool isModified() const;
  // Closes the model's database, without saving. Its undo steps go with it.
  void close();

  // A new model object in `in` (a domain of this model; the null node: the
  // top level), with a random global unique id.
  KvModelResult<KvModelNode> addObject(std::string_view name, std::string_view description = {},
                                       const KvModelNode& in = {});
  // A new domain in `in`, with a random global unique id.
  KvModelResult<KvModelNode> addDomain(const KvModelNode& in = {});
  KvModelStatus rename(const KvModelNode& object, std::string_view name);
  KvModelStatus describe(const KvModelNode& object, std::string_view description);
  // Removes a model object or a domain (with everything in it).
  KvModelStatus remove(const KvModelNode& node);
  // A transient object is left out of the file when it is saved.
  KvModelStatus makeTransient(const KvModelNode& object);
  KvModelStatus makePersistent(const KvModelNode& object);

  // Groups the changes until commitStep into one undo step named `label`.
  // Steps nest; the outermost one counts.
  void beginStep(std::string_view label);
  KvModelStatus commitStep();
  // Takes back every change since the outermost beginStep.
  KvModelStatus abortStep();

  bool canUndo() const;
  bool canRedo() const;
  KvModelStatus undo();
  KvModelStatus redo();
  // The labels of the model's steps, the next to undo (redo) first.
  std::vector<std::string> undoHistory() const;
  std::vector<std::string> redoHistory() const;
  // Every step with its size, oldest first: the done steps, then the undone
  // ones (the next to redo first). Empty once closed.
  std::vector<KvModelHistoryStep> historySteps() const;

  // Calls `observer` with each change of this model's nodes, until
  // unobserve with the answered number.
  int observe(std::function<void(const KvModelChange&)> observer);
  bool unobserve(int observer);

  // The model objects whose display name is `name`, in key order.
  std::vector<KvModelNode> findByName(std::string_view name) const;
  // The node under the key written as text ("1.4.2"); an error when the
  // text is no key or names no node of this model.
  KvModelResult<KvModelNode> lookUp(std::string_view keyText) const;
  // Calls `visit` with every node of the kinds asked for below `from` (the
  // null node: the whole model), depth first, parents before children. An
  // error when the model is closed or `from` is no domain of it.
  KvModelStatus walk(const std::function<void(const KvModelNode&)>& visit, unsigned kinds = kAllNodes,
                     const KvModelNode& from = {}) const;
  // Calls `visit` with every database object below `from` whose object type
  // is `objectType` or, through the type catalogue, of it (an application
  // registers its types with ApiObjTypeCatalogue), in walk order
  // (KvApiTypeFilterTraverse). Errors as walk.
  KvModelStatus walkByObjectType(int objectType, const std::function<void(const KvModelNode&)>& visit,
                                 const KvModelNode& from = {}) const;
  // The nodes directly in the domain `of` (the null node: the top level), in
  // key order; an error when `of` is no domain of this model.
  KvModelResult<std::vector<KvModelNode>> children(const KvModelNode& of = {}) const;
  // The number of nodes below the top level, of every kind.
  uint64_t nodeCount() const;

  // The database, for the library's own classes; null once closed.
  DbDatabase* database() const;

 private:
  struct State;
  friend class KvModelFileObserver;
  explicit KvModelFile(std::unique_ptr<State> state);

  std::unique_ptr<State> state_;
};

#endif
