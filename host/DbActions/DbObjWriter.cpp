#include <kestrelmodel/host/DbActions/DbObjWriter.h>

#include <kestrelmodel/host/DbActions/DbWrite.h>
#include <kestrelmodel/host/Idx/IdxIOCommand.h>
#include <kestrelmodel/host/KvExecute/KvExObserverMgr.h>

DbNodeWriter::~DbNodeWriter() = default;

KvExObserverBaseExecuter* DbNodeWriter::nestedObserversExecuter() {
  static KvExObserverIgnoringExecuter ignoring;
  return &ignoring;
}

bool DbNodeWriter::act() {
  IdxOFile& f = write_->file();
  IdxCommandVector& commands = write_->commandsFor(object());
  for (size_t tag = 0; tag < commands.length(); ++tag) {
    IdxIOCommand* command = commands[tag].get();
    if (!command || !command->appliesTo(object(), nullptr)) continue;
    f.beginRecord(static_cast<uint32_t>(tag));
    bool ok = command->writeTo(object(), nullptr, f);
    f.endRecord();
    if (!ok || !f.good()) {
      write_->setFailure("record " + std::to_string(tag) + " of the node with key " + object().key().toString() +
                         " could not be written");
      return false;
    }
  }
  f.endRecords();
  return true;
}

DbObjWriter::~DbObjWriter() = default;

KvExAspectActionList& DbObjWriter::aspectActionTypeList() const { return KvExAspectActionsMap::the().dbWriteList; }
