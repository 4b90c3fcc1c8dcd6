// DbReadAndCopy: reads a document's file into a target domain as a copy:
// the nodes at the top of the file get fresh key components in the target
// (the next free ones, in file order), the nodes below them keep theirs.
// Once the read checked out, the key map gets, for each node at the top, its
// key component in the file -> its new key in the target database; so a key
// of the document, with its first component looked up, names the copy.
// Entries already in the map stay unless a new one replaces them. A failed
// read leaves the map as it was. Otherwise as DbReader (whole or nothing).
#ifndef KV_HOST_DBACTIONS_DBREADANDCOPY_H
#define KV_HOST_DBACTIONS_DBREADANDCOPY_H

#include <kestrelmodel/host/KvHostExport.h>

#include <kestrelmodel/host/ApiBaseKv/ApiKey.h>
#include <kestrelmodel/host/DbActions/DbReader.h>
#include <kestrelmodel/host/RW/RWCollections.h>

class KVHOST_API DbReadAndCopy : public DbReader {
 public:
  using KeyMap = RWClassicTValHashDictionary<ApiProtoKey, ApiKey>;

  // `database`: the document's database; `target`: where the copy goes;
  // `keyMap` is filled. All must outlive the reader.
  DbReadAndCopy(DbDatabase& database, const ApiDocumentRef& document, DbDomain& target, KeyMap& keyMap)
      : DbReader(database, document, target), keyMap_(keyMap) {}
  ~DbReadAndCopy() override;

 protected:
  bool topComponent(uint32_t fileComponent, uint32_t index, uint32_t& component, std::string& why) override;
  void topNodesAttached(const std::vector<std::pair<uint32_t, DbNode*>>& nodes) override;

 private:
  KeyMap& keyMap_;  // not owned
};

#endif
