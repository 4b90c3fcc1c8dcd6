/*
 * Hands out document accesses, numbers in-memory documents and compares references. A reference
 * keeps its own clone of the descriptor it is given, which copies of the reference share.
 * Comparison and path lookup go through the descriptor's virtual functions.
 */
#include <kestrelmodel/host/Database/DbDocument.h>

#include <atomic>

RTAutoPtr<DbDocAccess> DbDocument::docAccess(FileType) const { return RTAutoPtr<DbDocAccess>(); }

RTAutoPtr<DbDocAccess> ApiFullPathDocument::docAccess(FileType fileType) const {
  if (fileType == kPathFileType || fileType == kFileNameFileType)
    return RTAutoPtr<DbDocAccess>(new DbStringAccess(path_));
  return RTAutoPtr<DbDocAccess>();
}

DbMemoryDocument::DbMemoryDocument(DocType t) : DbDocument(t) {
  static std::atomic<unsigned long> next{1};
  // Cloning copies the serial instead of drawing a new one, so a clone still equals its source.
  serial_ = next++;
}

void ApiDocumentRef::setDocument(const ApiDocument& d) {
  std::unique_ptr<ApiDocument> copy(d.cloneDocument());
  auto* db = dynamic_cast<DbDocument*>(copy.get());
  if (!db) { doc_.reset(); return; }
  // Ownership moves only once the cast has succeeded; until then `copy` frees a clone that is
  // refused.
  copy.release();
  if (type_ != ApiDocument::kNoDocType) db->setDocType(type_);
  doc_.reset(db);
}

bool operator==(const ApiDocumentRef& a, const ApiDocumentRef& b) {
  if (a.doc_ == b.doc_) return true;
  if (!a.doc_ || !b.doc_) return false;
  return a.doc_->identity() == b.doc_->identity();
}

std::string dbDocumentFilePath(const ApiDocumentRef& ref) {
  DbDocument* doc = ref.document();
  if (!doc) return {};
  RTAutoPtr<DbDocAccess> access = doc->docAccess(ApiDocument::kPathFileType);
  auto* s = dynamic_cast<DbStringAccess*>(access.get());
  if (!s) return {};
  RWClassicCString path;
  s->getString(path);
  return path.str();
}
