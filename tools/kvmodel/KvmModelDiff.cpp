/*
 * Compares two domains by key and answers their differences as one JSON object. A node without a
 * partner is recorded as a summary, while a pair is compared field by field and recorded only if
 * something differs.
 */
#include "KvmModelDiff.h"

#include <vector>

#include <kestrelmodel/host/Database/DbDomain.h>

#include "KvmDump.h"

namespace kvmodel {
namespace {

// Counts each entry but stores only the first `most`: with a limit of 2, a third entry raises the
// count to 3 and leaves the list at two.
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
  std::vector<const DbNode*> left = nodesInKeyOrder(a), right = nodesInKeyOrder(b);
  auto keys = [](const std::vector<const DbNode*>& nodes) {
    std::vector<ApiKey> out;
    out.reserve(nodes.size());
    for (const DbNode* n : nodes) out.push_back(n->key());
    return out;
  };
  pairByKey(keys(left), keys(right), [&](size_t i, size_t k) {
    if (k == kUnpaired) return toRemoved.add(nodeSummary(*left[i]));
    if (i == kUnpaired) return toAdded.add(nodeSummary(*right[k]));
    ServeJson before = nodeDetail(*left[i]), after = nodeDetail(*right[k]);
    ServeJson fields = ServeJson::array();
    // A field missing from the second node reads as null, so it is reported unless its value was
    // null already.
    for (auto& [field, value] : before.items())
      if (field != "children" && field != "path" && value != after.value(field, ServeJson()))
        fields.push_back({{"field", field}, {"before", value}, {"after", after.value(field, ServeJson())}});
    // The first loop sees only fields of `before`; this one adds those found in `after` alone.
    for (auto& [field, value] : after.items())
      if (!before.contains(field) && field != "children")
        fields.push_back({{"field", field}, {"before", nullptr}, {"after", value}});
    if (!fields.empty()) toChanged.add({{"key", before["key"]}, {"fields", std::move(fields)}});
  });
  return ServeJson{{"equal", nAdded + nRemoved + nChanged == 0},
                   {"counts", {{"added", nAdded}, {"removed", nRemoved}, {"changed", nChanged}}},
                   {"added", std::move(added)},
                   {"removed", std::move(removed)},
                   {"changed", std::move(changed)}};
}

}  // namespace kvmodel
