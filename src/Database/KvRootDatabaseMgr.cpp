#include <kestrelmodel/Database/KvRootDatabaseMgr.h>

#include <cassert>
#include <string>

#include <kestrelmodel/host/ApiBaseTools/ApiSysFileAccess.h>
#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/Database/DbDatabaseMgr.h>
#include <kestrelmodel/host/DbActions/DbDatabaseResetRootDatabase.h>
#include <kestrelmodel/host/Platform/PlatformWin.h>

namespace {
// Answered by rootDatabase() in release builds when there is no root: an
// empty database in a manager of its own. Never destroyed, as the root
// manager may be asked during exit.
DbDatabase& standInDatabase() {
  static DbDatabase* db = (new DbDatabaseMgr)->createDatabase();
  return *db;
}
}  // namespace

KvRootDatabaseMgr& KvRootDatabaseMgr::the() {
  // Made once, whichever threads ask first; ended at exit.
  static KvRootDatabaseMgr mgr;
  return mgr;
}

KvRootDatabaseMgr::KvRootDatabaseMgr(const KvRootDatabaseMgr& other)
    : rootDatabaseRef_(other.rootDatabaseRef_),
      externalRootDocRef_(other.externalRootDocRef_),
      tempDirDestination_(other.tempDirDestination_),
      finalDestination_(other.finalDestination_),
      dummyExternalRootDocRef_(other.dummyExternalRootDocRef_) {}

KvRootDatabaseMgr& KvRootDatabaseMgr::operator=(const KvRootDatabaseMgr& other) {
  if (this == &other) return *this;
  if (ownsRootDatabaseRef_ && rootDatabaseRef_ != other.rootDatabaseRef_) {
    delete rootDatabaseRef_;
    ownsRootDatabaseRef_ = false;
  }
  // The directory stays ours only while our dummy still names it.
  ownsDummyDir_ = ownsDummyDir_ && dummyExternalRootDocRef_ == other.dummyExternalRootDocRef_;
  rootDatabaseRef_ = other.rootDatabaseRef_;
  externalRootDocRef_ = other.externalRootDocRef_;
  tempDirDestination_ = other.tempDirDestination_;
  finalDestination_ = other.finalDestination_;
  dummyExternalRootDocRef_ = other.dummyExternalRootDocRef_;
  return *this;
}

KvRootDatabaseMgr::~KvRootDatabaseMgr() { uninit(); }

void KvRootDatabaseMgr::setRootDatabaseRef(const ApiDocumentRef& doc, DbDatabaseMgr& dbMgr) {
  resetRootDatabaseRef();
  // A legacy reference still in the slot is ours; it would be lost otherwise.
  if (ownsRootDatabaseRef_) delete rootDatabaseRef_;
  ownsRootDatabaseRef_ = false;
  rootDatabaseRef_ = new DbDatabaseRef(doc, dbMgr, nullptr);
  dbMgr.setRootDatabaseRef(rootDatabaseRef_);
}

void KvRootDatabaseMgr::resetRootDatabaseRef() {
  DbDatabaseRef* held = DbDatabaseMgr::the().rootDatabaseRef();
  DbDatabaseResetRootDatabase reset;
  (void)reset.execute();
  // The reset ended the reference the slot pointed to: forget it, so that
  // nothing reads through a dangling pointer.
  if (!ownsRootDatabaseRef_ && rootDatabaseRef_ && rootDatabaseRef_ == held &&
      DbDatabaseMgr::the().rootDatabaseRef() != held)
    rootDatabaseRef_ = nullptr;
}

void KvRootDatabaseMgr::setLegacyRootDatabaseRef(const ApiDocumentRef& doc, DbDatabaseMgr& dbMgr) {
  resetLegacyRootDatabaseRef();
  rootDatabaseRef_ = new DbDatabaseRef(doc, dbMgr, nullptr);
  ownsRootDatabaseRef_ = true;
}

void KvRootDatabaseMgr::resetLegacyRootDatabaseRef() {
  // A reference the database manager owns is left to it.
  if (ownsRootDatabaseRef_) delete rootDatabaseRef_;
  ownsRootDatabaseRef_ = false;
  rootDatabaseRef_ = nullptr;
}

bool KvRootDatabaseMgr::hasRootDatabase() const { return rootDatabaseRef_ && rootDatabaseRef_->database(); }

DbDatabase& KvRootDatabaseMgr::rootDatabase() {
  assert(hasRootDatabase() && "KvRootDatabaseMgr::rootDatabase: no root database set; ask hasRootDatabase() first");
  DbDatabase* db = rootDatabaseRef_ ? rootDatabaseRef_->database() : nullptr;
  return db ? *db : standInDatabase();
}

const DbDatabase& KvRootDatabaseMgr::rootDatabase() const {
  return const_cast<KvRootDatabaseMgr*>(this)->rootDatabase();
}

void KvRootDatabaseMgr::setDummyExternalRootDocRef() {
  if (!dummyExternalRootDocRef_.isNullDocument()) return;
  wchar_t buffer[kPlatformMaxPath];
  DWORD length = GetTempPathW(kPlatformMaxPath, buffer);
  // A folder too long for the buffer answers the size it needs: a failure too.
  if (length == 0 || length >= kPlatformMaxPath) return;
  RWClassicWString folder(std::wstring_view(buffer, length));
  normalizeFilePath(folder);
  RWClassicWString dir;
  if (!createTempDir(folder, L"QXT", dir)) return;
  // UTF-8 is this system's narrow form of a path (the ASCII form, for ASCII names).
  ApiDocumentRef dummy(ApiDocument::kDummyRootDocType);
  dummy.setDocument(ApiFullPathDocument(dir.toUtf8()));
  dummyExternalRootDocRef_ = dummy;
  externalRootDocRef_ = dummyExternalRootDocRef_;
  ownsDummyDir_ = true;
}

bool KvRootDatabaseMgr::createTempDir(const RWClassicWString& dir, const RWClassicWString& prefix,
                                      RWClassicWString& out) {
  wchar_t buffer[kPlatformMaxPath];
  std::wstring wideDir = dir.toWString();
  std::wstring widePrefix = prefix.toWString();
  if (GetTempFileNameW(wideDir.c_str(), widePrefix.c_str(), 0, buffer) == 0) return false;
  RWClassicWString name(buffer);
  // The file only reserved the name; the directory takes it over.
  (void)DeleteFileW(buffer);
  bool made = ApiSysFileAccess::makePath(ApiSysFileName(name.toUtf8()));
  if (made) out = name;
  return made;
}

void KvRootDatabaseMgr::normalizeFilePath(RWClassicWString& path) {
  for (size_t i = path.index(L'/'); i != RWClassicWString::npos; i = path.index(L'/', i + 1)) path.replaceAt(i, L'\\');
  size_t last = path.rindex(L'\\');
  if (last != RWClassicWString::npos && last + 1 == path.length()) path.truncate(last);
}

bool KvRootDatabaseMgr::getDocumentPath(const ApiDocumentRef& doc, RWClassicCString& out) {
  const DbDocument* document = doc.document();
  if (!document || !document->hasPath()) return false;
  RTAutoPtr<DbDocAccess> access = document->docAccess(ApiDocument::kPathFileType);
  const auto* path = dynamic_cast<const DbStringAccess*>(access.get());
  if (!path) return false;
  path->getString(out);
  return true;
}

void KvRootDatabaseMgr::uninit() {
  if (!ownsDummyDir_) return;
  RWClassicCString path;
  if (getDocumentPath(dummyExternalRootDocRef_, path)) (void)ApiSysFileAccess::removeDir(ApiSysFileName(path));
}
