/*
 * Keeps one process-wide list of document stores and hands each read or write of a location
 * document to the store whose kind equals the document's. Registration fills the list, and the
 * look-ups scan it in order. When no store matches, the read or write is reported and answers
 * false.
 */
#include <kestrelmodel/host/DbActions/DbDocumentStore.h>

#include <vector>

#include <kestrelmodel/host/ApiBaseTools/ApiErrStream.h>

namespace {

// Built on the first call, so a library may register its store even during static initialisation.
std::vector<std::unique_ptr<DbDocumentStore>>& stores() {
  static std::vector<std::unique_ptr<DbDocumentStore>> all;
  return all;
}

void reportNoStore(const char* function, int line, const DbLocationDocument& doc) {
  apiReport("DB_DOCUMENT_STORE_MISSING", "host/DbActions/DbDocumentStore.cpp", function, line,
            "no document store serves locations of the kind " + doc.kind());
}

}  // namespace

bool dbAddDocumentStore(std::unique_ptr<DbDocumentStore> store) {
  if (!store) return false;
  for (auto& s : stores())
    if (s->kind() == store->kind()) {
      // Destroys the earlier store of this kind, so pointers to it from the look-ups end here; the
      // slot keeps its place in the order.
      s = std::move(store);
      return true;
    }
  stores().push_back(std::move(store));
  return true;
}

DbDocumentStore* dbDocumentStoreOfKind(std::string_view kind) {
  for (auto& s : stores())
    if (s->kind() == kind) return s.get();
  return nullptr;
}

// When several stores recognise `text`, the one earliest in the list wins.
DbDocumentStore* dbDocumentStoreFor(std::string_view text) {
  for (auto& s : stores())
    if (s->recognises(text)) return s.get();
  return nullptr;
}

const DbLocationDocument* dbLocationDocument(const ApiDocumentRef& ref) {
  return dynamic_cast<const DbLocationDocument*>(ref.document());
}

bool dbDocumentStoreRead(DbReader& reader, const DbLocationDocument& doc) {
  DbDocumentStore* store = dbDocumentStoreOfKind(doc.kind());
  if (!store) {
    reportNoStore("DbReader::execute", __LINE__, doc);
    return false;
  }
  return store->read(reader, doc);
}

bool dbDocumentStoreWrite(DbWrite& writer, const DbLocationDocument& doc) {
  DbDocumentStore* store = dbDocumentStoreOfKind(doc.kind());
  if (!store) {
    reportNoStore("DbWrite::execute", __LINE__, doc);
    return false;
  }
  return store->write(writer, doc);
}
