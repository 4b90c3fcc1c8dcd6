/*
 * Each attribute is a separate heap object owned by a name-sorted map, so adding or removing
 * others leaves its address unchanged.
 */
#include <kestrelmodel/host/Attributes/AttrMgr.h>

AttrMgr::AttrMgr(const AttrMgr& other) { *this = other; }

AttrMgr& AttrMgr::operator=(const AttrMgr& other) {
  if (this == &other) return *this;
  std::map<RWClassicCString, std::unique_ptr<AttrObj>> copy;
  for (const auto& [name, a] : other.attrs_) copy.emplace(name, std::make_unique<AttrObj>(*a));
  // The copies are complete before the swap, so a failed allocation leaves this manager as it was;
  // the former attributes then end with the local map.
  attrs_.swap(copy);
  return *this;
}

AttrMgr::~AttrMgr() = default;

AttrObj* AttrMgr::get(const RWClassicCString& name) const {
  auto it = attrs_.find(name);
  return it == attrs_.end() ? nullptr : it->second.get();
}

bool AttrMgr::add(const AttrObj& attribute) {
  if (attribute.name().isNull()) return false;
  // For a taken name, emplace keeps the existing attribute and second is false.
  return attrs_.emplace(attribute.name(), std::make_unique<AttrObj>(attribute)).second;
}

AttrObj* AttrMgr::set(const RWClassicCString& name, AttrObj::Type type, const RWClassicWString& value) {
  if (name.isNull()) return nullptr;
  auto& slot = attrs_[name];
  if (!slot) slot = std::make_unique<AttrObj>(name, type, value);
  slot->setType(type);
  slot->setValue(value);
  return slot.get();
}

bool AttrMgr::remove(const RWClassicCString& name) { return attrs_.erase(name) != 0; }

std::vector<const AttrObj*> AttrMgr::attributes() const {
  std::vector<const AttrObj*> v;
  v.reserve(attrs_.size());
  for (const auto& [name, a] : attrs_) v.push_back(a.get());
  return v;
}
