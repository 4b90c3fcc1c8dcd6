#include <kestrelmodel/Modify/KvObjApprovePersistence.h>

#include <atomic>
#include <cstdint>

#include <kestrelmodel/host/ApiBaseKv/ApiObjType.h>

KvObjApprovePersistence::~KvObjApprovePersistence() = default;

namespace {
// The answers for the object type asked last, worked out once per type and
// catalogue generation (a million new objects of one type ask the catalogue
// once), packed in one word so that threads share it safely: the type in the
// high half, the generation's low 30 bits, then the two answers.
std::atomic<uint64_t> lastAnswers{0};
constexpr uint64_t kPersistenceBit = 1, kTransienceBit = 2, kKnownBit = uint64_t{1} << 31;

uint64_t answersFor(const DbObj& object) {
  ApiObjType type;
  object.getApiType(type);
  const uint64_t key = (uint64_t{static_cast<uint32_t>(type.type())} << 32) | kKnownBit |
                       (uint64_t{ApiObjTypeCatalogue::generation() & 0x1FFFFFFFu} << 2);
  const uint64_t last = lastAnswers.load(std::memory_order_relaxed);
  if ((last & ~(kPersistenceBit | kTransienceBit)) == key) return last;
  const bool persistence =
      !type.isOfType(26) || type.isOfType(31) || type.isOfType(196) || type.isOfType(198) || type.isOfType(30);
  const bool transience = !type.isOfType(0);
  // Asked again: the catalogue may have been made (its types registered) by
  // these very questions.
  const uint64_t now = (uint64_t{static_cast<uint32_t>(type.type())} << 32) | kKnownBit |
                       (uint64_t{ApiObjTypeCatalogue::generation() & 0x1FFFFFFFu} << 2) |
                       (persistence ? kPersistenceBit : 0) | (transience ? kTransienceBit : 0);
  lastAnswers.store(now, std::memory_order_relaxed);
  return now;
}
}  // namespace

bool KvObjApprovePersistence::approves(const DbObj& object) { return answersFor(object) & kPersistenceBit; }

bool kvObjApprovesTransience(const DbObj& object) { return answersFor(object) & kTransienceBit; }

bool KvObjApprovePersistence::act() { return approves(object()); }

KvExAspectActionList& KvObjApprovePersistence::aspectActionTypeList() const {
  return KvExAspectActionsMap::the().kvObjApprovePersistenceList;
}

RTAutoPtr<KvExAction> KvObjApprovePersistence::createUndoAction() { return kvObjApprovalUndoAction(object()); }

RTAutoPtr<KvExAction> kvObjApprovalUndoAction(DbObj& object) {
  return RTAutoPtr<KvExAction>(new KvExNullAction(object));
}
