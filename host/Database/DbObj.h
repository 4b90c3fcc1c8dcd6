// A database object: a node with an object type, a global unique id and
// aspects. Data most objects never have (the id when set, aspects,
// attributes, application objects, a type beyond 16 bits) lives in one block
// made on first use and found in a side table of the process, so that a
// plain object holds no pointer to it and stays small.
#ifndef KV_HOST_DATABASE_DBOBJ_H
#define KV_HOST_DATABASE_DBOBJ_H

#include <kestrelmodel/host/KvHostExport.h>

#include <memory>
#include <utility>
#include <vector>

#include <kestrelmodel/host/ApiBaseKv/ApiObjType.h>
#include <kestrelmodel/host/Database/DbAppObj.h>
#include <kestrelmodel/host/Database/DbNode.h>
#include <kestrelmodel/host/Database/DbObjAspect.h>

class KVHOST_API DbObj : public DbNode {
 public:
  DbObj() { flags_ |= kDbObjFlag; }
  // Inline: most objects have no extras, and closing a database ends
  // millions of them.
  ~DbObj() override {
    if (hasExtras()) dropExtras();
  }

  Type type() const override { return kObjType; }
  bool isDbObj() const override { return true; }
  bool isModified(const DbDomain& domain) const override;

  void getApiType(ApiObjType& out) const { out.setType(objType()); }
  ApiObjType::Type objType() const { return objType16_ != kWideObjType ? objType16_ : extrasIfAny()->wideObjType; }
  void setObjType(ApiObjType::Type t);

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

  // Attributes by level. A level is one of the object's enclosing domains
  // (its owning domain or one above it, up to its database); those own the
  // object, so they outlive the managers kept for them. Levels are compared
  // by address only, never followed.
  const AttrMgr* getLevelAttrMgr(const DbDomain& level) const override;
  // The object's attribute manager at `level`, made empty on first use.
  // Null when `level` does not enclose the object (or the object is in no
  // domain): a manager kept for any other domain could outlive it.
  AttrMgr* levelAttrMgr(const DbDomain& level);
  // Whether the object keeps an attribute manager at any level.
  bool hasLevelAttrMgrs() const { return hasExtras() && !extrasIfAny()->levelAttrMgrs.empty(); }

  // Application objects, by name (see DbAppObj). In the order first added.
  const std::vector<DbAppObj>& appObjs() const;
  // The one named `name`, or null.
  const DbAppObj* findAppObj(const RWClassicCString& name) const;
  // Adds `obj`, or replaces the one of the same name.
  void setAppObj(const DbAppObj& obj);
  // False when there is none of that name.
  bool removeAppObj(const RWClassicCString& name);

 protected:
  // The block of rarely used data; made on first use.
  struct Extras {
    Extras();
    ~Extras();
    ApiGlobalUniqueId guid;
    std::vector<std::unique_ptr<DbObjAspect>> aspects;
    // Few levels per object: a short list, searched in order.
    std::vector<std::pair<const DbDomain*, std::unique_ptr<AttrMgr>>> levelAttrMgrs;
    std::vector<DbAppObj> appObjs;  // names unique
    ApiObjType::Type wideObjType = 0;  // the type, where it does not fit in 16 bits
  };
  Extras& extras();
  bool hasExtras() const { return flags_ & kExtrasFlag; }
  const Extras* extrasIfAny() const { return hasExtras() ? findExtras() : nullptr; }

 private:
  struct ExtrasTable;
  static ExtrasTable& extrasTable();
  const Extras* findExtras() const;
  void dropExtras() noexcept;
};

#endif
