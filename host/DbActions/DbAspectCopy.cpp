#include <kestrelmodel/host/DbActions/DbAspectCopy.h>

#include <vector>

#include <kestrelmodel/host/Database/DbDatabaseMgr.h>
#include <kestrelmodel/host/DbActions/DbObjCreator.h>

DbAspectCopy::~DbAspectCopy() = default;

namespace {
// The origin's aspects of one type, collected first: copyAspect may add
// aspects to the copy, which could be the origin itself.
class CollectOfType : public DbApplyToConstAspect {
 public:
  explicit CollectOfType(DbObjAspect::Type t) : type_(t) {}
  void apply(DbObjAspect::Type t, const DbObjAspect& a) override {
    if (t == type_) found.push_back(&a);
  }
  void applyToAspect(const DbObjAspect&) override {}
  std::vector<const DbObjAspect*> found;

 private:
  DbObjAspect::Type type_;
};
}  // namespace

bool DbAspectCopy::act() {
  auto* creator = dynamic_cast<DbObjCreator*>(currentAction());
  if (!creator || !creator->isCopy() || !creator->hasObject()) return true;
  DbObj& copy = creator->object();
  // Identifiers name nodes within one database manager: the copy's.
  auto* origin = dynamic_cast<DbObj*>(dbNodeNonConstFromApiId(copy.databaseMgr(), creator->originId()));
  if (!origin || !acceptsOrigin(*origin)) return true;
  CollectOfType collect(copiedAspectType());
  origin->applyToAspects(collect);
  for (const DbObjAspect* a : collect.found)
    if (!copyAspect(*a, copy)) return false;
  return true;
}
