#include "KvmDatabaseFile.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include <kestrelmodel/host/ApiBaseTools/ApiErrStream.h>
#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/Database/DbDatabaseMgr.h>
#include <kestrelmodel/Database/KvReadDatabase.h>
#include <kestrelmodel/host/DbActions/DbWrite.h>

namespace kvmodel {
namespace fs = std::filesystem;

namespace {

// The smallest a node can be in a database file (a plain object with a
// one-byte key component): a file of n bytes holds at most n / 9 nodes.
constexpr uint64_t kSmallestNodeBytes = 9;

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  if (from.empty()) return text;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

}  // namespace

std::string fileIdentity(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
  if (ec) p = fs::absolute(path, ec).lexically_normal();
  return p.string();
}

uint64_t countNodes(const DbDomain& domain) {
  uint64_t n = 0;
  std::vector<const DbDomain*> open{&domain};
  while (!open.empty()) {
    const DbDomain* d = open.back();
    open.pop_back();
    n += d->childCount();
    for (const DbNode* c : d->children())
      if (c->isDomainNode()) open.push_back(static_cast<const DbDomain*>(c));
  }
  return n;
}

std::string sizeInWords(uint64_t bytes) {
  if (bytes < 10000) return std::to_string(bytes) + " bytes";
  char text[32];
  if (bytes < 1000000)
    std::snprintf(text, sizeof text, "%.1f kB", bytes / 1e3);
  else if (bytes < 1000000000)
    std::snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
  else
    std::snprintf(text, sizeof text, "%.1f GB", bytes / 1e9);
  return text;
}

DatabaseFile::DatabaseFile(std::string name, std::string identity)
    : name_(std::move(name)), identity_(std::move(identity)) {
  doc_.setDocument(ApiFullPathDocument(RWClassicCString(identity_)));
}

DatabaseFile::~DatabaseFile() {
  if (db_) DbDatabaseMgr::the().closeDatabase(db_);
}

std::string DatabaseFile::lastReport(const std::string& fallback) const {
  if (apiErr.reports().empty()) return fallback;
  const ApiErrReport& r = apiErr.reports().back();
  std::string text = r.detail.empty() ? r.code : r.detail;
  text = replaceAll(text, identity_ + ": ", "");  // the message names the file already
  return replaceAll(text, identity_, name_);
}

std::unique_ptr<DatabaseFile> DatabaseFile::open(Output& out, Progress& progress, const std::string& where,
                                                 const std::string& path, const std::string& shownAs) {
  const std::string& name = shownAs.empty() ? path : shownAs;
  std::error_code ec;
  fs::file_status st = fs::status(path, ec);
  if (!fs::exists(st)) {
    out.error(where + ": cannot open " + name + ": no such file");
    return nullptr;
  }
  if (fs::is_directory(st)) {
    out.error(where + ": cannot open " + name + ": it is a directory");
    return nullptr;
  }
  std::unique_ptr<DatabaseFile> f(new DatabaseFile(name, fileIdentity(path)));
  if (DbDatabaseMgr::the().databaseOfDocument(f->doc_)) {
    out.error(where + ": " + name + " is open already");
    return nullptr;
  }
  uint64_t bytes = fs::is_regular_file(st) ? fs::file_size(path, ec) : 0;
  if (ec) bytes = 0;

  apiErr.clear();
  progress.opaque("reading " + name, bytes / kSmallestNodeBytes, sizeInWords(bytes));
  KvReadDatabase reader(f->doc_, nullptr);
  bool ok = reader.read();
  progress.clear();
  f->db_ = DbDatabaseMgr::the().databaseOfDocument(f->doc_);
  if (!ok || !f->db_) {
    out.error(where + ": " + name + " is not a sound database file: " + f->lastReport("it could not be read"));
    return nullptr;  // the destructor closes the half-made database
  }
  reader.updateOldestVersionToDatabase();
  return f;
}

std::unique_ptr<DatabaseFile> DatabaseFile::create(Output& out, const std::string& where, const std::string& path) {
  std::error_code ec;
  if (fs::exists(fs::symlink_status(path, ec))) {
    out.error(where + ": " + path + " exists already");
    return nullptr;
  }
  std::unique_ptr<DatabaseFile> f(new DatabaseFile(path, fileIdentity(path)));
  f->db_ = DbDatabaseMgr::the().createDatabase(f->doc_);
  if (!f->db_) {
    out.error(where + ": " + path + " is open already");
    return nullptr;
  }
  return f;
}

bool DatabaseFile::save(Output& out, Progress& progress, const std::string& where) {
  apiErr.clear();
  uint64_t nodes = countNodes(*db_);
  progress.opaque("writing " + name_, nodes, std::to_string(nodes) + " nodes");
  DbWrite writer(*db_, db_->documentRef(), *db_);
  bool ok = writer.execute();
  progress.clear();
  if (!ok) out.error(where + ": could not write " + name_ + ": " + lastReport("the write failed"));
  return ok;
}

}  // namespace kvmodel
