// A node of a model file as the front door hands it out: the database's
// identifier and the node's key, looked up anew at each use. A handle stays
// safe when its node goes (it then answers exists() false and empty texts)
// and names the node again when an undo or redo puts it back under its key.
// A default-made handle names no node; as a place to add to, it stands for
// the model's top level.
#ifndef KV_SRC_APP_KVMODELNODE_H
#define KV_SRC_APP_KVMODELNODE_H

#include <string>

#include <kestrelmodel/Export/KvExport.h>
#include <kestrelmodel/host/ApiBaseKv/ApiKey.h>

class DbNode;
class KvObj;

class KV_API KvModelNode {
 public:
  KvModelNode() = default;
  explicit KvModelNode(const ApiId& id) : id_(id) {}

  const ApiId& id() const { return id_; }
  const ApiKey& key() const { return id_.key(); }
  // The key as text ("1.4.2"); KvModelFile::lookUp takes it back.
  std::string keyText() const { return id_.key().toString(); }
  bool isNull() const { return id_.isNull(); }

  // Whether the node is there now.
  bool exists() const { return node() != nullptr; }
  bool isModelObject() const;
  bool isDomain() const;
  // A model object's display name and description in UTF-8; empty for other nodes.
  std::string name() const;
  std::string description() const;
  // All zero when none was given, or the node is not there.
  ApiGlobalUniqueId globalUniqueId() const;
  // Whether the node is left out of the file when it is saved.
  bool isTransient() const;

  // The node itself, for the library's own classes; null when it is not there.
  DbNode* node() const;
  KvObj* modelObject() const;

  friend bool operator==(const KvModelNode& a, const KvModelNode& b) { return a.id_ == b.id_; }
  friend bool operator!=(const KvModelNode& a, const KvModelNode& b) { return !(a == b); }

 private:
  ApiId id_;
};

#endif
