/*
 * Zeroes the level as a climb starts and, by default, never stops it.
 */
#include <kestrelmodel/host/DbActions/DbDomainBaseAttrClimber.h>

template class DbDomainClimber<const DbDomain>;

void DbDomainBaseAttrClimber::init(const DbDomain&) { level_ = 0; }

bool DbDomainBaseAttrClimber::condition(const DbDomain&) { return false; }
