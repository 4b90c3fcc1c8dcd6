// Document stores: where a document that is no file is kept (a database
// server, for one). A store serves the locations of one kind; a document of
// that kind (DbLocationDocument) is read by DbReader and written by DbWrite
// through the store, so every reader, writer and tool built on them works on
// it as on a file. Store libraries register themselves (dbAddDocumentStore);
// the host knows none of them and links nothing of theirs.
//
// Registered stores live for the process. One thread at a time.
#ifndef KV_HOST_DBACTIONS_DBDOCUMENTSTORE_H
#define KV_HOST_DBACTIONS_DBDOCUMENTSTORE_H

#include <memory>
#include <string>
#include <string_view>

#include <kestrelmodel/host/Database/DbDocument.h>
#include <kestrelmodel/host/KvHostExport.h>

class DbReader;
class DbWrite;

class KVHOST_API DbDocumentStore {
 public:
  virtual ~DbDocumentStore() = default;

  // The kind of location it serves; the kind of its documents.
  virtual std::string kind() const = 0;
  // Whether `text` is written as one of its locations (a tool asks this
  // before it takes the text as a file path).
  virtual bool recognises(std::string_view text) const = 0;
  // False, with `why` set, when `text` is not a location the store can use.
  // `why` never repeats a secret the text may hold.
  virtual bool check(std::string_view text, std::string& why) const = 0;
  // `text` as it may be shown in messages: never with a secret.
  virtual std::string shownName(std::string_view text) const = 0;

  // Reads `doc` into the reader's domain through DbReader::readFromBytes,
  // whole or nothing. A failure reports to apiErr and answers false.
  virtual bool read(DbReader& reader, const DbLocationDocument& doc) = 0;
  // Writes the writer's domain to `doc` (DbWrite::writeEntries), whole or
  // nothing. A failure reports to apiErr and answers false.
  virtual bool write(DbWrite& writer, const DbLocationDocument& doc) = 0;
  // 1 when `doc` holds a database, 0 when it holds none, -1 (with `why`)
  // when that cannot be told.
  virtual int exists(const DbLocationDocument& doc, std::string& why) = 0;
};

// Registers `store` for its kind; a later store of the same kind replaces
// it. False for a null store.
KVHOST_API bool dbAddDocumentStore(std::unique_ptr<DbDocumentStore> store);
// The store of `kind`, or null.
KVHOST_API DbDocumentStore* dbDocumentStoreOfKind(std::string_view kind);
// The store that recognises `text` as its location, or null.
KVHOST_API DbDocumentStore* dbDocumentStoreFor(std::string_view text);
// The location document of `ref`, or null when it holds a file, a memory
// document or none.
KVHOST_API const DbLocationDocument* dbLocationDocument(const ApiDocumentRef& ref);

// The reader's and the writer's way to a store: false, reported, when no
// store serves the document's kind.
KVHOST_API bool dbDocumentStoreRead(DbReader& reader, const DbLocationDocument& doc);
KVHOST_API bool dbDocumentStoreWrite(DbWrite& writer, const DbLocationDocument& doc);

#endif
