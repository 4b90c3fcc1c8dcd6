/*
 * Keeps an object's rarely used data in a process-wide table keyed by the object's address.
 * kExtrasFlag in the object tells whether it has an entry, and the two must agree. Readers test
 * the flag and fall back to a default without touching the table, while setters go through
 * extras(), which makes the block when it is missing.
 */
#include <kestrelmodel/host/Database/DbObj.h>

#include <kestrelmodel/host/Attributes/AttrMgr.h>
#include <kestrelmodel/host/Database/DbDomain.h>

#include <mutex>
#include <unordered_map>

void DbApplyToConstAspect::apply(DbObjAspect::Type, const DbObjAspect& aspect) { applyToAspect(aspect); }

// The extras of every object that has them. Objects of different databases
// may be used on different threads: locked.
struct DbObj::ExtrasTable {
  std::mutex lock;
  std::unordered_map<const DbObj*, std::unique_ptr<Extras>> map;
};

DbObj::ExtrasTable& DbObj::extrasTable() {
  static auto* t = new ExtrasTable;  // never ends: objects may end at exit
  return *t;
}

// Call only with kExtrasFlag set: the result of the lookup is used unchecked. The lock covers just
// the lookup, and the block stays at its address when the table rehashes, so the pointer is good
// after unlocking.
const DbObj::Extras* DbObj::findExtras() const {
  ExtrasTable& t = extrasTable();
  std::lock_guard<std::mutex> g(t.lock);
  return t.map.find(this)->second.get();
}

DbObj::Extras& DbObj::extras() {
  if (hasExtras()) return const_cast<Extras&>(*findExtras());
  auto made = std::make_unique<Extras>();
  Extras& e = *made;
  ExtrasTable& t = extrasTable();
  {
    std::lock_guard<std::mutex> g(t.lock);
    t.map.emplace(this, std::move(made));
  }
  // Set only once the entry is in the table. If the insertion throws, the flag stays clear and the
  // destructor looks for nothing.
  flags_ |= kExtrasFlag;
  return e;
}

void DbObj::dropExtras() noexcept {
  std::unique_ptr<Extras> gone;
  ExtrasTable& t = extrasTable();
  {
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.map.find(this);
    gone = std::move(it->second);
    t.map.erase(it);
  }
  // Ended outside the lock: its aspects and attributes may be anything.
}

void DbObj::setObjType(ApiObjType::Type t) {
  // 32767 is kept in the object itself, while 32768 goes to the block, and so does -32768 although
  // it would fit. objType() reads the block when it finds kWideObjType.
  if (t >= INT16_MIN + 1 && t <= INT16_MAX) {
    objType16_ = static_cast<int16_t>(t);
    return;
  }
  extras().wideObjType = t;
  objType16_ = kWideObjType;
}

namespace {
const ApiGlobalUniqueId kNullGuid{};

// Answers whether any aspect is modified in a domain.
class AnyAspectModified : public DbApplyToConstAspect {
 public:
  explicit AnyAspectModified(const DbDomain& d) : domain_(d) {}
  void applyToAspect(const DbObjAspect& a) override {
    // The visit can't be stopped early, so after the first modified aspect the rest are passed
    // over unasked.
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

const ApiGlobalUniqueId& DbObj::globalUniqueId() const {
  const Extras* e = extrasIfAny();
  return e ? e->guid : kNullGuid;
}

void DbObj::setGlobalUniqueId(const ApiGlobalUniqueId& id) {
  // A null id is still stored when a block exists, since it may have to replace an earlier id.
  if (!hasExtras() && id.isNull()) return;  // all zero is the default: no block needed
  extras().guid = id;
}

void DbObj::applyToAspects(DbApplyToConstAspect& visitor) const {
  const Extras* e = extrasIfAny();
  if (!e) return;
  for (const auto& a : e->aspects) visitor.apply(a->aspectType(), *a);
}

void DbObj::addAspect(std::unique_ptr<DbObjAspect> aspect) {
  if (aspect) extras().aspects.push_back(std::move(aspect));
}

size_t DbObj::aspectCount() const {
  const Extras* e = extrasIfAny();
  return e ? e->aspects.size() : 0;
}

DbObj::Extras::Extras() = default;
DbObj::Extras::~Extras() = default;

const AttrMgr* DbObj::getLevelAttrMgr(const DbDomain& level) const {
  const Extras* e = extrasIfAny();
  if (!e) return nullptr;
  for (const auto& [domain, mgr] : e->levelAttrMgrs)
    if (domain == &level) return mgr.get();
  return nullptr;
}

AttrMgr* DbObj::levelAttrMgr(const DbDomain& level) {
  bool encloses = false;
  // Climbs from the owning domain outwards until it meets `level` or runs out of domains. An
  // object in no domain fails at once.
  for (const DbDomain* d = domain(); d && !encloses; d = d->domain()) encloses = d == &level;
  if (!encloses) return nullptr;
  if (const AttrMgr* mgr = getLevelAttrMgr(level)) return const_cast<AttrMgr*>(mgr);
  auto& list = extras().levelAttrMgrs;
  list.emplace_back(&level, std::make_unique<AttrMgr>());
  // The manager is held by pointer, so it stays put when later levels make the list grow.
  return list.back().second.get();
}

const std::vector<DbAppObj>& DbObj::appObjs() const {
  static const std::vector<DbAppObj> none;
  const Extras* e = extrasIfAny();
  return e ? e->appObjs : none;
}

const DbAppObj* DbObj::findAppObj(const RWClassicCString& name) const {
  for (const DbAppObj& a : appObjs())
    if (a.name() == name) return &a;
  return nullptr;
}

void DbObj::setAppObj(const DbAppObj& obj) {
  auto& list = extras().appObjs;
  // Replacing in place keeps names unique and the order unchanged. Appending may move the
  // elements, so pointers from findAppObj must not be kept across this call.
  for (DbAppObj& a : list)
    if (a.name() == obj.name()) { a = obj; return; }
  list.push_back(obj);
}

bool DbObj::removeAppObj(const RWClassicCString& name) {
  // Tested first because extras() would make a block just to find nothing in it.
  if (!hasExtras()) return false;
  auto& v = extras().appObjs;
  for (auto it = v.begin(); it != v.end(); ++it)
    if (it->name() == name) { v.erase(it); return true; }
  return false;
}
