// A database object: a node with an object type, a global unique id and
// aspects. Data most objects never have (the id when set, aspects,
// attributes, application objects) lives in one block made on first use, so
// that a plain object stays small.
#ifndef KV_HOST_DATABASE_DBOBJ_H
#define KV_HOST_DATABASE_DBOBJ_H

#include <memory>
#include <vector>

#include "ApiBaseKv/ApiObjType.h"
#include "Database/DbNode.h"
#include "Database/DbObjAspect.h"

class DbObj : public DbNode {
 public:
  DbObj() = default;
  ~DbObj() override;

  Type type() const override { return kObjType; }
  bool isDbObj() const override { return true; }
  const DbObj* asDbObj() const override { return this; }
  bool isModified(const DbDomain& domain) const override;

  void getApiType(ApiObjType& out) const { out.setType(objType_); }
  ApiObjType::Type objType() const { return objType_; }
  void setObjType(ApiObjType::Type t) { objType_ = t; }

  const ApiGlobalUniqueId& globalUniqueId() const;
  void setGlobalUniqueId(const ApiGlobalUniqueId& id);

  // The aspect that stands for the object's prototype, if any.
  virtual DbObjAspect* protoAspect() { return nullptr; }
  virtual const DbObjAspect* protoAspect() const { return nullptr; }

  // Hands every aspect, in the order they were added, to `visitor.apply`.
  void applyToAspects(DbApplyToConstAspect& visitor) const;
  // The object takes `aspect` over.
  void addAspect(std::unique_ptr<DbObjAspect> aspect);
  size_t aspectCount() const;

 protected:
  // The block of rarely used data; made on first use.
  struct Extras {
    ApiGlobalUniqueId guid;
    std::vector<std::unique_ptr<DbObjAspect>> aspects;
  };
  Extras& extras();
  const Extras* extrasIfAny() const { return extras_.get(); }

 private:
  ApiObjType::Type objType_ = ApiObjType::kDefaultObjectType;
  std::unique_ptr<Extras> extras_;
};

#endif
