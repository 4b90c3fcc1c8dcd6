#include <kestrelmodel/host/DbActions/DbReadAndCopy.h>

#include <kestrelmodel/host/Database/DbDomain.h>

DbReadAndCopy::~DbReadAndCopy() = default;

bool DbReadAndCopy::topComponent(uint32_t, uint32_t index, uint32_t& component, std::string& why) {
  // Every component from the next free one on is free: the domain hands
  // out components in increasing order and nothing joins it while reading.
  uint32_t next = domain().nextFreeComponent().value;
  uint64_t c = uint64_t{next} + index;
  if (next == 0 || c > UINT32_MAX) {
    why = "the domain copied into has no free key components left";
    return false;
  }
  component = static_cast<uint32_t>(c);
  return true;
}

void DbReadAndCopy::topNodesAttached(const std::vector<std::pair<uint32_t, DbNode*>>& nodes) {
  for (const auto& [fileComponent, node] : nodes) keyMap_.insertKeyAndValue(ApiProtoKey(fileComponent), node->key());
}
