// The stock writer actions of the object files, the mirror of DbObjReader:
// while a DbWrite writes a database, each node's records are written by a
// writer action run with execute, the node's own (DbNode::createWriter) or
// the DbWrite's stock DbObjWriter. act writes, for each command of the
// node's class (getDerivedCommands, element = tag) that appliesTo the node,
// the record of that tag through the command's writeTo, then ends the
// node's list of records. DbObjWriter runs the aspect actions of dbWriteList.
//
// A writer action refers to its object and its DbWrite and owns neither.
// Writing changes nothing: observers are not told and there is no undo.
#ifndef KV_HOST_DBACTIONS_DBOBJWRITER_H
#define KV_HOST_DBACTIONS_DBOBJWRITER_H

#include <kestrelmodel/host/KvHostExport.h>

#include <kestrelmodel/host/KvExecute/KvExAction.h>

class DbWrite;

class KVHOST_API DbNodeWriter : public KvExAction {
 public:
  // `object` and `write` must outlive the action's use. The object is only
  // read (KvExAction keeps a non-const reference by its nature).
  DbNodeWriter(const DbObj& object, DbWrite& write)
      : KvExAction(const_cast<DbObj&>(object)), write_(&write) {}
  DbNodeWriter(const DbNodeWriter& other) = default;
  ~DbNodeWriter() override;

  DbWrite& writer() const { return *write_; }
  void setWriter(DbWrite& write) { write_ = &write; }

  // Writes the object's records into the DbWrite's file. False when a
  // command's writeTo answers false or fails the file.
  bool act() override;
  bool isDatabaseModifyingAction() const override { return false; }
  KvExObserverBaseExecuter* nestedObserversExecuter() override;

 private:
  DbWrite* write_;  // not owned
};

class KVHOST_API DbObjWriter : public DbNodeWriter {
 public:
  DbObjWriter(const DbObj& object, DbWrite& write) : DbNodeWriter(object, write) {}
  DbObjWriter(const DbObjWriter& other) = default;
  ~DbObjWriter() override;

  // The aspect actions run after each node is written: dbWriteList.
  KvExAspectActionList& aspectActionTypeList() const override;
};

#endif
