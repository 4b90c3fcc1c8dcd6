#include "KvmModelDiff.h"

#include <vector>

#include <kestrelmodel/host/Database/DbDomain.h>

namespace kvmodel {
namespace {

// Every node below `domain`, depth first, children in key order: the
// order of keys, component by component.
std::vector<const DbNode*> inKeyOrder(const DbDomain& domain) {
  std::vector<const DbNode*> out;
  struct Level {
    const DbDomain* domain;
    size_t next;
  };
  std::vector<Level> levels{{&domain, 0}};
  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.next == level.domain->childCount()) {
      levels.pop_back();
      continue;
    }
    const DbNode* node = level.domain->children()[level.next++];
    out.push_back(node);
    if (node->isDomainNode()) levels.push_back({static_cast<const DbDomain*>(node), 0});
  }
  return out;
}

// -1, 0, 1 as `a` comes before, with or after `b` in key order.
int compareKeys(const ApiKey& a, const ApiKey& b) {
  std::vector<uint32_t> ca(a.length()), cb(b.length());
  a.copyTo(ca.data());
  b.copyTo(cb.data());
  for (size_t i = 0; i < ca.size() && i < cb.size(); ++i)
    if (ca[i] != cb[i]) return ca[i] < cb[i] ? -1 : 1;
  return ca.size() == cb.size() ? 0 : ca.size() < cb.size() ? -1 : 1;
}

struct Counter {
  ServeJson& list;
  size_t& count;
  size_t most;
  void add(ServeJson entry) {
    if (count++ < most) list.push_back(std::move(entry));
  }
};

}  // namespace

ServeJson diffModels(const DbDomain& a, const DbDomain& b, size_t most) {
  ServeJson added = ServeJson::array(), removed = ServeJson::array(), changed = ServeJson::array();
  size_t nAdded = 0, nRemoved = 0, nChanged = 0;
  Counter toAdded{added, nAdded, most}, toRemoved{removed, nRemoved, most}, toChanged{changed, nChanged, most};
  std::vector<const DbNode*> left = inKeyOrder(a), right = inKeyOrder(b);
  size_t i = 0, k = 0;
  while (i < left.size() || k < right.size()) {
    int order = i == left.size() ? 1 : k == right.size() ? -1 : compareKeys(left[i]->key(), right[k]->key());
    if (order < 0) {
      toRemoved.add(nodeSummary(*left[i++]));
    } else if (order > 0) {
      toAdded.add(nodeSummary(*right[k++]));
    } else {
      ServeJson before = nodeDetail(*left[i++]), after = nodeDetail(*right[k++]);
      ServeJson fields = ServeJson::array();
      for (auto& [field, value] : before.items())
        if (field != "children" && field != "path" && value != after.value(field, ServeJson()))
          fields.push_back({{"field", field}, {"before", value}, {"after", after.value(field, ServeJson())}});
      for (auto& [field, value] : after.items())
        if (!before.contains(field) && field != "children")
          fields.push_back({{"field", field}, {"before", nullptr}, {"after", value}});
      if (!fields.empty()) toChanged.add({{"key", before["key"]}, {"fields", std::move(fields)}});
    }
  }
  return ServeJson{{"equal", nAdded + nRemoved + nChanged == 0},
                   {"counts", {{"added", nAdded}, {"removed", nRemoved}, {"changed", nChanged}}},
                   {"added", std::move(added)},
                   {"removed", std::move(removed)},
                   {"changed", std::move(changed)}};
}

}  // namespace kvmodel
