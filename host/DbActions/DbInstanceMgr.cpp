/*
 * Registers with the node factory the allocator that makes nodes of type kInstanceMgrType.
 */
#include <kestrelmodel/host/DbActions/DbInstanceMgr.h>

#include <kestrelmodel/host/Database/DbNodeFactory.h>

DbInstanceMgr::~DbInstanceMgr() = default;

void DbInstanceMgr::registerType() {
  RTObjAllocator<DbNode, DbInstanceMgr> allocator;
  DbNodeFactory::the().addAllocator(kInstanceMgrType, &allocator);
}
