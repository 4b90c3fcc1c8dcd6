/*
 * Adds only the choice of aspect actions to the stock writer.
 */
#include <kestrelmodel/Model/KvObjWriter.h>

#include <kestrelmodel/Model/KvObj.h>

KvObjWriter::KvObjWriter(const KvObj& object, DbWrite& write) : DbObjWriter(object, write) {}

KvObjWriter::KvObjWriter(const KvObjWriter& other) = default;

// As a named parameter, other is an lvalue, so the base is copied.
KvObjWriter::KvObjWriter(KvObjWriter&& other) : DbObjWriter(other) {}

KvObjWriter::~KvObjWriter() = default;

KvExAspectActionList& KvObjWriter::aspectActionTypeList() const { return KvExAspectActionsMap::the().kvObjWriteList; }
