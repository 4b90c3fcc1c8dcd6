#include <kestrelmodel/host/DbActions/DbDiscardNodes.h>

#include <unordered_set>
#include <utility>

#include <kestrelmodel/host/Database/DbDatabase.h>

namespace {
// `n` and every node below it (without recursion: subtrees may be deep).
void collectSubtree(const DbNode* n, std::unordered_set<const DbNode*>& out) {
  std::vector<const DbNode*> open{n};
  while (!open.empty()) {
    const DbNode* at = open.back();
    open.pop_back();
    out.insert(at);
    if (at->isDomainNode()) {
      const auto& children = static_cast<const DbDomain*>(at)->children();
      open.insert(open.end(), children.begin(), children.end());
    }
  }
}
}  // namespace

void dbDiscardDetachedNodes(const DbDomain& domain, const std::vector<DbNode*>& nodes) {
  if (nodes.empty()) return;
  // The index holds no name of its nodes: its entries are found by walking it.
  if (DbDatabase* db = const_cast<DbDomain&>(domain).database()) {
    std::unordered_set<const DbNode*> made;
    for (const DbNode* n : nodes) collectSubtree(n, made);
    std::vector<std::pair<RWClassicWString, DbNode*>> entries;
    db->displayNameMap().forEach([&](const RWClassicWString& name, DbNode* node) {
      if (made.count(node)) entries.emplace_back(name, node);
    });
    for (const auto& [name, node] : entries) db->displayNameMap().removeNode(name, node);
  }
  for (DbNode* n : nodes) delete n;
}
