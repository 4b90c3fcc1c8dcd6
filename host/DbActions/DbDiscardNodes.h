// Takes back nodes made for a domain that did not keep them (a read or a copy
// that failed): their display-name index entries (made as their names were
// set) come out of the domain's database's index, then the nodes and
// everything below them are destroyed. The nodes are in no child list.
// Internal to host/DbActions.
#ifndef KV_HOST_DBACTIONS_DBDISCARDNODES_H
#define KV_HOST_DBACTIONS_DBDISCARDNODES_H

#include <vector>

class DbDomain;
class DbNode;

void dbDiscardDetachedNodes(const DbDomain& domain, const std::vector<DbNode*>& nodes);

#endif
