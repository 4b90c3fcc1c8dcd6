/*
 * Passes each node to the DbWrite's writeRecords, which does the work; the actions add only
 * ignored observers and, for DbObjWriter, the dbWriteList aspect actions.
 */
#include <kestrelmodel/host/DbActions/DbObjWriter.h>

#include <kestrelmodel/host/DbActions/DbWrite.h>
#include <kestrelmodel/host/KvExecute/KvExObserverMgr.h>

DbNodeWriter::~DbNodeWriter() = default;

KvExObserverBaseExecuter* DbNodeWriter::nestedObserversExecuter() {
  static KvExObserverIgnoringExecuter ignoring;
  return &ignoring;
}

bool DbNodeWriter::act() { return write_->writeRecords(object()); }

DbObjWriter::~DbObjWriter() = default;

KvExAspectActionList& DbObjWriter::aspectActionTypeList() const { return KvExAspectActionsMap::the().dbWriteList; }
