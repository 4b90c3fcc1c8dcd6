#include "DbActions/DbInstanceMgr.h"

#include "Database/DbNodeFactory.h"

DbInstanceMgr::~DbInstanceMgr() = default;

void DbInstanceMgr::registerType() {
  RTObjAllocator<DbNode, DbInstanceMgr> allocator;
  DbNodeFactory::the().addAllocator(kInstanceMgrType, &allocator);
}
