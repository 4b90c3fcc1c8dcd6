// DbReaderReporter: the one place a DbReader's failures are reported. It
// knows the file being read, what it is called in reports (its path), and
// where the read is: the node (its index in the file, its type and key
// component as far as they are known) and the record being read. Damage is
// kept in the file (IdxIFile::failAtPosition: the first failure is the one
// kept); report writes the one apiErr report of the read, with the code,
// DbReader::execute as the function, and the detail. Internal to
// host/DbActions.
#ifndef KV_HOST_DBACTIONS_DBREADERREPORTER_H
#define KV_HOST_DBACTIONS_DBREADERREPORTER_H

#include <cstdint>
#include <string>

class DbDomain;
class IdxIFile;

class DbReaderReporter {
 public:
  explicit DbReaderReporter(IdxIFile& file) : file_(&file) {}

  // A new read of the bytes called `source`, into `domain`.
  void begin(const std::string& source, const DbDomain* domain) {
    source_ = source;
    damageWhere_.clear();
    domain_ = domain;
    count_ = 0;
    leaveNode();
  }
  const std::string& source() const { return source_; }

  // --- Where the read is. ---
  void setNodeCount(uint64_t count) { count_ = count; }
  // The node at `index` (from 0) is being read; nothing is known of it yet.
  void enterNode(uint64_t index) {
    node_ = index;
    inNode_ = true;
    type_ = component_ = 0;
    parent_ = nullptr;
    record_ = -1;
  }
  void setType(uint64_t type) { type_ = type; }
  // Its key component, and the domain it goes into (read into: at the top).
  void setPlace(uint64_t component, const DbDomain* parent) {
    component_ = component;
    parent_ = parent;
  }
  // The record being read (-1: none).
  void setRecord(long tag) { record_ = tag; }
  // Past the last node: reports say how many nodes there were.
  void afterNodes() {
    node_ = count_;
    inNode_ = true;
    type_ = component_ = 0;
    parent_ = nullptr;
    record_ = -1;
  }
  // Outside the nodes: reports name the file alone.
  void leaveNode() {
    inNode_ = false;
    type_ = component_ = 0;
    parent_ = nullptr;
    record_ = -1;
  }

  // --- Failures. ---
  // Damage at `bodyPosition` (a position in the file's body): kept in the
  // file with `what` unless the file failed already (then its own failure
  // stands). Answers false, for `return damage(...)`.
  bool damage(size_t bodyPosition, const std::string& what);
  // The damage kept in the file, as the read's report: DB_FILE_DAMAGED,
  // "<source>: byte N: what (node i of n, type t, key component c ..., record r)",
  // the node as it was when damage() was called (it may be gone since).
  void reportDamage(int line) const;
  // Any other report of the read: `code`, "<source>: <detail>".
  void report(const char* code, int line, const std::string& detail) const;
  // A report that names no bytes (the document has no file): `detail` alone.
  void reportPlain(const char* code, int line, const std::string& detail) const;

 private:
  // "node i of n, type t, key component c at the top, record r".
  std::string where() const;

  IdxIFile* file_;
  std::string source_;
  const DbDomain* domain_ = nullptr;
  uint64_t count_ = 0;
  bool inNode_ = false;
  uint64_t node_ = 0;
  uint64_t type_ = 0;
  uint64_t component_ = 0;
  const DbDomain* parent_ = nullptr;
  long record_ = -1;
  std::string damageWhere_;  // where(), as it was at the damage
};

#endif
