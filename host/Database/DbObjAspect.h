// Aspects: data of other modules attached to a database object, and the
// visitor through which an object hands its aspects out.
#ifndef KV_HOST_DATABASE_DBOBJASPECT_H
#define KV_HOST_DATABASE_DBOBJASPECT_H

#include <kestrelmodel/host/KvHostExport.h>

class DbDomain;

class KVHOST_API DbObjAspect {
 public:
  // Aspect types; 0, 8, 9 and 10 are filled by the model object's actions.
  using Type = int;
  using SecondaryType = int;
  explicit DbObjAspect(Type t) : type_(t) {}
  virtual ~DbObjAspect() = default;
  Type aspectType() const { return type_; }
  // Whether the aspect's data was changed in `domain`.
  virtual bool isModified(const DbDomain& domain) const = 0;

 private:
  Type type_;
};

class KVHOST_API DbApplyToConstAspect {
 public:
  virtual ~DbApplyToConstAspect() = default;
  // Called by DbObj::applyToAspects for each aspect; hands it on to applyToAspect.
  virtual void apply(DbObjAspect::Type type, const DbObjAspect& aspect);
  virtual void applyToAspect(const DbObjAspect& aspect) = 0;
};

#endif
