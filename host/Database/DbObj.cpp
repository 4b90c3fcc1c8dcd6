#include <kestrelmodel/host/Database/DbObj.h>

#include <kestrelmodel/host/Attributes/AttrMgr.h>
#include <kestrelmodel/host/Database/DbDomain.h>

void DbApplyToConstAspect::apply(DbObjAspect::Type, const DbObjAspect& aspect) { applyToAspect(aspect); }

DbObj::~DbObj() = default;

namespace {
const ApiGlobalUniqueId kNullGuid{};

// Answers whether any aspect is modified in a domain.
class AnyAspectModified : public DbApplyToConstAspect {
 public:
  explicit AnyAspectModified(const DbDomain& d) : domain_(d) {}
  void applyToAspect(const DbObjAspect& a) override {
    if (!modified && a.isModified(domain_)) modified = true;
  }
  bool modified = false;

 private:
  const DbDomain& domain_;
};
}  // namespace

bool DbObj::isModified(const DbDomain& domain) const {
  AnyAspectModified v(domain);
  applyToAspects(v);
  return v.modified;
}

const ApiGlobalUniqueId& DbObj::globalUniqueId() const { return extras_ ? extras_->guid : kNullGuid; }

void DbObj::setGlobalUniqueId(const ApiGlobalUniqueId& id) {
  if (!extras_ && id.isNull()) return;  // all zero is the default: no block needed
  extras().guid = id;
}

void DbObj::applyToAspects(DbApplyToConstAspect& visitor) const {
  if (!extras_) return;
  for (const auto& a : extras_->aspects) visitor.apply(a->aspectType(), *a);
}

void DbObj::addAspect(std::unique_ptr<DbObjAspect> aspect) {
  if (aspect) extras().aspects.push_back(std::move(aspect));
}

size_t DbObj::aspectCount() const { return extras_ ? extras_->aspects.size() : 0; }

DbObj::Extras::Extras() = default;
DbObj::Extras::~Extras() = default;

const AttrMgr* DbObj::getLevelAttrMgr(const DbDomain& level) const {
  if (!extras_) return nullptr;
  for (const auto& [domain, mgr] : extras_->levelAttrMgrs)
    if (domain == &level) return mgr.get();
  return nullptr;
}

AttrMgr* DbObj::levelAttrMgr(const DbDomain& level) {
  bool encloses = false;
  for (const DbDomain* d = domain(); d && !encloses; d = d->domain()) encloses = d == &level;
  if (!encloses) return nullptr;
  if (const AttrMgr* mgr = getLevelAttrMgr(level)) return const_cast<AttrMgr*>(mgr);
  auto& list = extras().levelAttrMgrs;
  list.emplace_back(&level, std::make_unique<AttrMgr>());
  return list.back().second.get();
}

DbObj::Extras& DbObj::extras() {
  if (!extras_) extras_ = std::make_unique<Extras>();
  return *extras_;
}

const std::vector<DbAppObj>& DbObj::appObjs() const {
  static const std::vector<DbAppObj> none;
  return extras_ ? extras_->appObjs : none;
}

const DbAppObj* DbObj::findAppObj(const RWClassicCString& name) const {
  for (const DbAppObj& a : appObjs())
    if (a.name() == name) return &a;
  return nullptr;
}

void DbObj::setAppObj(const DbAppObj& obj) {
  for (DbAppObj& a : extras().appObjs)
    if (a.name() == obj.name()) { a = obj; return; }
  extras_->appObjs.push_back(obj);
}

bool DbObj::removeAppObj(const RWClassicCString& name) {
  if (!extras_) return false;
  auto& v = extras_->appObjs;
  for (auto it = v.begin(); it != v.end(); ++it)
    if (it->name() == name) { v.erase(it); return true; }
  return false;
}
