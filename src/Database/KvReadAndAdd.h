// Copies the contents of a document into the domain of a model object (the
// root object): the document's top nodes get fresh keys there, and the key
// map remembers, for each, its first key component in the document and its
// new key. keyToObj then translates keys of the document into the nodes
// that stand for them.
#ifndef KV_SRC_DATABASE_KVREADANDADD_H
#define KV_SRC_DATABASE_KVREADANDADD_H

#include <kestrelmodel/Database/KvReader.h>
#include <kestrelmodel/host/RW/RWCollections.h>

class KvObj;

class KV_API KvReadAndAdd : public KvReader {
 public:
  // `rootObject` must outlive the reader; not owned.
  KvReadAndAdd(const ApiDocumentRef& document, KvObj& rootObject);
  Type type() const override { return ReadAndAddType; }
  ~KvReadAndAdd() override;

  // False also when the root object lies in no domain (reported).
  bool read() override;
  // The node under the mapped key of `key`'s first component, followed by
  // `key`'s other components; null when the copy recorded no such
  // component or the database has no such node.
  DbNode* keyToObj(const ApiKey& key) override;
  // The domain that holds the root object, asked anew at each call.
  DbDomain* getRootDomain() override;

  KvObj* rootKvObj() { return rootObject_; }
  const KvObj* rootKvObj() const { return rootObject_; }

 private:
  RWClassicTValHashDictionary<ApiProtoKey, ApiKey> keyMap_;
  KvObj* rootObject_;  // not owned
};

#endif
