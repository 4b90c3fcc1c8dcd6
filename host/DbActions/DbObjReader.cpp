/*
 * Reads the tagged records of one node by running, for each, the command at the index equal to its
 * tag. act takes commands and file from the DbReader, while readRecords is static and needs no
 * action object, so it can also be called with a file and commands alone.
 */
#include <kestrelmodel/host/DbActions/DbObjReader.h>

#include <typeinfo>

#include <kestrelmodel/host/DbActions/DbReader.h>
#include <kestrelmodel/host/Idx/IdxIOCommand.h>
#include <kestrelmodel/host/KvExecute/KvExObserverMgr.h>

DbNodeReader::~DbNodeReader() = default;

KvExObserverBaseExecuter* DbNodeReader::nestedObserversExecuter() {
  static KvExObserverIgnoringExecuter ignoring;
  return &ignoring;
}

bool DbNodeReader::act() {
  return readRecords(object(), reader_->commandsFor(object()), reader_->file(), reader_);
}

bool DbNodeReader::readRecords(IdxObject& object, IdxCommandVector& commands, IdxIFile& f, DbReader* reporting,
                               long namingTag, bool* named) {
  // Below every tag, so a first record 0 passes. Tags 0, 3, 3 fail at the third, as 3 is not above
  // 3.
  long previous = -1;
  uint32_t tag;
  while (f.nextRecord(tag)) {
    if (reporting) reporting->setCurrentRecord(tag);
    // Writers put records in tag order; anything else is damage (and would
    // let one record be read twice).
    if (static_cast<long>(tag) <= previous) {
      f.fail("record " + std::to_string(tag) + " after record " + std::to_string(previous));
      return false;
    }
    previous = tag;
    if (tag < commands.length() && commands[tag] && commands[tag]->appliesTo(object, nullptr)) {
      bool ok = commands[tag]->readFrom(object, nullptr, f);
      // Set only to true, and even if the command failed; the caller must start it at false.
      if (named && static_cast<long>(tag) == namingTag) *named = true;
      if (!f.good()) return false;
      if (!ok) {
        f.fail("record " + std::to_string(tag) + " refused by its command");
        return false;
      }
    }
    f.endRecord();  // skips an unknown record, or what a command left of it
  }
  // The loop also ends when the file fails, so the end alone does not mean success.
  return f.good();
}

bool DbNodeReader::readsDetached(const DbNode&) const { return false; }

const RWClassicWString* DbNodeReader::indexedName(const DbNode&) const { return nullptr; }

// Compares the exact class, so a derived reader gets false unless it overrides this.
bool DbNodeReader::hasStockSteps() const { return typeid(*this) == typeid(DbNodeReader); }

DbObjReader::~DbObjReader() = default;

bool DbObjReader::hasStockSteps() const { return typeid(*this) == typeid(DbObjReader); }

KvExAspectActionList& DbObjReader::aspectActionTypeList() const { return KvExAspectActionsMap::the().dbReadList; }
