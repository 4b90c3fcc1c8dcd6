#include "KvmObjCreator.h"

#include <random>

namespace kvmodel {

namespace {
ApiObjectCreationData creationData(const std::string& utf8Name, const ApiGlobalUniqueId& id) {
  ApiObjectCreationData data;
  data.name = RWClassicCString(std::string(utf8Name));
  data.behaviorTag = kBehaviorPersistent;
  data.globalUniqueId = id;
  return data;
}
}  // namespace

KvmObjCreator::KvmObjCreator(const std::string& utf8Name, const ApiGlobalUniqueId& id)
    : KvObjCreator(creationData(utf8Name, id)) {}

KvmObjCreator::~KvmObjCreator() = default;

KvExAspectActionList& KvmObjCreator::aspectActionTypeList() const { return DbObjCreator::aspectActionTypeList(); }

RTAutoPtr<KvExAction> KvmObjCreator::createUndoAction() { return RTAutoPtr<KvExAction>(); }

ApiGlobalUniqueId newGlobalUniqueId() {
  static std::random_device device;
  ApiGlobalUniqueId id;
  for (size_t i = 0; i < id.bytes.size(); i += 4) {
    uint32_t r = device();
    for (size_t j = 0; j < 4; ++j) id.bytes[i + j] = static_cast<uint8_t>(r >> (8 * j));
  }
  id.bytes[6] = static_cast<uint8_t>((id.bytes[6] & 0x0f) | 0x40);
  id.bytes[8] = static_cast<uint8_t>((id.bytes[8] & 0x3f) | 0x80);
  return id;
}

}  // namespace kvmodel
