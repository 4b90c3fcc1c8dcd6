#include <kestrelmodel/Modify/KvObjApprovePersistence.h>

#include <kestrelmodel/host/ApiBaseKv/ApiObjType.h>

KvObjApprovePersistence::~KvObjApprovePersistence() = default;

namespace {
// The answers by object type, worked out once per type and catalogue
// generation: a million new objects of one type ask the catalogue once.
struct ApprovalAnswers {
  ApiObjType::Type type = ApiObjType::kNoType;
  unsigned generation = 0;
  bool persistence = false, transience = false;
};

const ApprovalAnswers& answersFor(const DbObj& object) {
  thread_local ApprovalAnswers last;
  ApiObjType type;
  object.getApiType(type);
  const unsigned generation = ApiObjTypeCatalogue::generation();
  if (last.type != type.type() || last.generation != generation || last.type == ApiObjType::kNoType) {
    last.type = type.type();
    last.generation = generation;
    last.persistence = !type.isOfType(26) || type.isOfType(31) || type.isOfType(196) || type.isOfType(198) ||
                       type.isOfType(30);
    last.transience = !type.isOfType(0);
  }
  return last;
}
}  // namespace

bool KvObjApprovePersistence::approves(const DbObj& object) { return answersFor(object).persistence; }

bool kvObjApprovesTransience(const DbObj& object) { return answersFor(object).transience; }

bool KvObjApprovePersistence::act() { return approves(object()); }

KvExAspectActionList& KvObjApprovePersistence::aspectActionTypeList() const {
  return KvExAspectActionsMap::the().kvObjApprovePersistenceList;
}

RTAutoPtr<KvExAction> KvObjApprovePersistence::createUndoAction() { return kvObjApprovalUndoAction(object()); }

RTAutoPtr<KvExAction> kvObjApprovalUndoAction(DbObj& object) {
  return RTAutoPtr<KvExAction>(new KvExNullAction(object));
}
