/*
 * Turns the read position held by the reporter into text and passes failures to apiReport. Damage
 * takes two steps: damage() keeps the error in the file and the place as a string, and
 * reportDamage() later joins them. Other failures are reported at once.
 */
#include <kestrelmodel/host/DbActions/DbReaderReporter.h>

#include <kestrelmodel/host/ApiBaseTools/ApiErrStream.h>
#include <kestrelmodel/host/Database/DbDomain.h>
#include <kestrelmodel/host/Idx/IdxIFile.h>

namespace {

// Reports name the reader's source file and its one entry point.
constexpr const char* kSourceFile = "host/DbActions/DbReader.cpp";
constexpr const char* kFunction = "DbReader::execute";

}  // namespace

// If the file had already failed, its error text stays and only the place is taken here.
bool DbReaderReporter::damage(size_t bodyPosition, const std::string& what) {
  if (file_->good()) file_->failAtPosition(bodyPosition, what);
  // Said now: the nodes it names are gone by the time the report is written.
  damageWhere_ = where();
  return false;
}

// Indexes count from 0, so "node 5 of 5" means the read was past the last node.
std::string DbReaderReporter::where() const {
  std::string w = "node " + std::to_string(node_) + " of " + std::to_string(count_);
  if (type_) w += ", type " + std::to_string(type_);
  if (parent_ && component_) {
    w += ", key component " + std::to_string(component_);
    w += parent_ == domain_ ? std::string(" at the top") : " below key " + parent_->key().toString();
  }
  // Tag 0 counts as a record; only a negative value means none.
  if (record_ >= 0) w += ", record " + std::to_string(record_);
  return w;
}

// inNode_ is tested now, not at the damage: calling leaveNode() first drops the place from the
// report.
void DbReaderReporter::reportDamage(int line) const {
  std::string detail = source_ + ": " + file_->errorText();
  if (inNode_) detail += " (" + damageWhere_ + ")";
  apiReport("DB_FILE_DAMAGED", kSourceFile, kFunction, line, detail);
}

void DbReaderReporter::report(const char* code, int line, const std::string& detail) const {
  apiReport(code, kSourceFile, kFunction, line, source_ + ": " + detail);
}

void DbReaderReporter::reportPlain(const char* code, int line, const std::string& detail) const {
  apiReport(code, kSourceFile, kFunction, line, detail);
}
