// Documents. A document descriptor (DbDocument) says what a document is: its
// type code and, for a file, its path. ApiDocumentRef shares one descriptor
// between its copies; the default reference holds no document (the null
// document). Accesses (docAccess) hand out facts of a document by file type:
//   file type 6   the document's full path            (getString)
//   file type 28  the document's file name, as given  (getRealName)
// Document types used here: 3 an internal database, 11 the dummy root.
#ifndef KV_HOST_DATABASE_DBDOCUMENT_H
#define KV_HOST_DATABASE_DBDOCUMENT_H

#include <kestrelmodel/host/KvHostExport.h>

#include <memory>
#include <string>
#include <utility>

#include <kestrelmodel/host/RT/RTAutoPtr.h>
#include <kestrelmodel/host/RW/RWClassicCString.h>

class KVHOST_API ApiDocument {
 public:
  using DocType = int;
  using FileType = int;
  static constexpr DocType kNoDocType = 0;
  static constexpr DocType kDatabaseDocType = 1;
  static constexpr DocType kInternalDatabaseDocType = 3;
  static constexpr DocType kDummyRootDocType = 11;
  static constexpr FileType kPathFileType = 6;
  static constexpr FileType kFileNameFileType = 28;

  virtual ~ApiDocument() = default;
  // An owned copy of the same dynamic type.
  virtual ApiDocument* cloneDocument() const = 0;
};

class KVHOST_API DbDocAccess {
 public:
  virtual ~DbDocAccess() = default;
};

// An access that carries one string.
class KVHOST_API DbStringAccess : public DbDocAccess {
 public:
  explicit DbStringAccess(RWClassicCString s) : s_(std::move(s)) {}
  void getString(RWClassicCString& out) const { out = s_; }
  void getRealName(RWClassicCString& out) const { out = s_; }

 private:
  RWClassicCString s_;
};

class KVHOST_API DbDocument : public ApiDocument {
 public:
  explicit DbDocument(DocType t = kDatabaseDocType) : docType_(t) {}
  virtual DocType docType() const { return docType_; }
  void setDocType(DocType t) { docType_ = t; }
  // Whether the document can report a file-system path.
  virtual bool hasPath() const { return false; }
  // The access of `fileType`, owned by the caller; empty when there is none.
  virtual RTAutoPtr<DbDocAccess> docAccess(FileType fileType) const;
  // What tells documents apart: two descriptors with equal identities are the
  // same document (the database manager opens one database for both).
  virtual std::string identity() const = 0;

 private:
  DocType docType_;
};

// A document named by a full path.
class KVHOST_API ApiFullPathDocument : public DbDocument {
 public:
  explicit ApiFullPathDocument(const RWClassicCString& path, DocType t = kDatabaseDocType) : DbDocument(t), path_(path) {}
  ApiDocument* cloneDocument() const override { return new ApiFullPathDocument(*this); }
  bool hasPath() const override { return true; }
  RTAutoPtr<DbDocAccess> docAccess(FileType fileType) const override;
  std::string identity() const override { return "path:" + path_.str(); }
  const RWClassicCString& path() const { return path_; }

 private:
  RWClassicCString path_;
};

// A document kept by a document store rather than in a file: a location of
// some kind ("postgresql") that the store of that kind reads and writes
// (host/DbActions/DbDocumentStore.h). The location text is the store's; it
// never holds a secret, so it may serve as the identity.
class KVHOST_API DbLocationDocument : public DbDocument {
 public:
  DbLocationDocument(std::string kind, std::string location, DocType t = kDatabaseDocType)
      : DbDocument(t), kind_(std::move(kind)), location_(std::move(location)) {}
  ApiDocument* cloneDocument() const override { return new DbLocationDocument(*this); }
  std::string identity() const override { return kind_ + ":" + location_; }
  const std::string& kind() const { return kind_; }
  const std::string& location() const { return location_; }

 private:
  std::string kind_;
  std::string location_;
};

// A document that lives only in memory: every one made is a document of its
// own (copies of the descriptor are the same document).
class KVHOST_API DbMemoryDocument : public DbDocument {
 public:
  explicit DbMemoryDocument(DocType t = kDatabaseDocType);
  ApiDocument* cloneDocument() const override { return new DbMemoryDocument(*this); }
  std::string identity() const override { return "memory:" + std::to_string(serial_); }

 private:
  unsigned long serial_;
};

class ApiDocumentRef;

// The path of a document's file (its access of file type 6); empty when the
// reference holds no document or the document has no path.
KVHOST_API std::string dbDocumentFilePath(const ApiDocumentRef& ref);

class KVHOST_API ApiDocumentRef {
 public:
  ApiDocumentRef() = default;
  // A reference that gives its documents this type (see setDocument).
  explicit ApiDocumentRef(ApiDocument::DocType t) : type_(t) {}
  // Keeps a copy of `d`; when this reference was made with a type, the copy
  // takes that type. A document that is no DbDocument is refused (the
  // reference then holds none).
  void setDocument(const ApiDocument& d);
  bool isNullDocument() const { return !doc_; }
  DbDocument* document() const { return doc_.get(); }
  ApiDocument::DocType docType() const { return doc_ ? doc_->docType() : type_; }

  friend KVHOST_API bool operator==(const ApiDocumentRef& a, const ApiDocumentRef& b);
  friend bool operator!=(const ApiDocumentRef& a, const ApiDocumentRef& b) { return !(a == b); }

 private:
  std::shared_ptr<DbDocument> doc_;
  ApiDocument::DocType type_ = ApiDocument::kNoDocType;
};

#endif
