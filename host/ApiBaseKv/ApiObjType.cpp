/*
 * Answers is-a questions between integer object types from one process-wide table of names and
 * direct parents. ApiObjType holds just a code and asks the table, which isA walks recursively.
 * registerType vets new parents with that same walk before it stores them and moves the generation
 * on.
 */
#include <kestrelmodel/host/ApiBaseKv/ApiObjType.h>

#include <algorithm>

bool ApiObjType::isOfType(const Type& t) const { return ApiObjTypeCatalogue::the().isA(type_, t); }

ApiObjTypeCatalogue& ApiObjTypeCatalogue::the() {
  static ApiObjTypeCatalogue c;
  return c;
}

ApiObjTypeCatalogue::ApiObjTypeCatalogue() {
  // The built-in types. Their meaning belongs to the application; the library
  // only asks about these codes.
  registerType(0, "internal");
  registerType(ApiObjType::kDefaultObjectType, "object");
  registerType(26, "guarded");
  registerType(30, "guard-exempt-30");
  registerType(31, "guard-exempt-31");
  registerType(92, "level-copied");
  registerType(196, "guard-exempt-196");
  registerType(198, "guard-exempt-198");
}

bool ApiObjTypeCatalogue::registerType(ApiObjType::Type t, const std::string& name,
                                       std::initializer_list<ApiObjType::Type> parents) {
  // isA keeps no record of visited types, so a cycle could recurse without end. With 40 registered
  // under 26, registering 26 under 40 fails because isA(40, 26) is true.
  for (auto p : parents)
    if (p == t || isA(p, t)) return false;
  types_[t] = Entry{name, std::vector<ApiObjType::Type>(parents)};
  ++generation_;
  return true;
}

bool ApiObjTypeCatalogue::isA(ApiObjType::Type t, ApiObjType::Type of) const {
  // An unregistered type is still of its own type; kNoType is not.
  if (t == of) return t != ApiObjType::kNoType;
  auto it = types_.find(t);
  if (it == types_.end()) return false;
  for (auto p : it->second.parents)
    if (isA(p, of)) return true;
  return false;
}

std::string ApiObjTypeCatalogue::name(ApiObjType::Type t) const {
  auto it = types_.find(t);
  return it == types_.end() ? std::to_string(t) : it->second.name;
}

ApiObjType::Type ApiObjTypeCatalogue::byName(const std::string& n) const {
  // The map is unordered, so a name shared by two types may yield either.
  for (const auto& [t, e] : types_)
    if (e.name == n) return t;
  return ApiObjType::kNoType;
}

std::vector<ApiObjType::Type> ApiObjTypeCatalogue::all() const {
  std::vector<ApiObjType::Type> v;
  for (const auto& [t, e] : types_) v.push_back(t);
  std::sort(v.begin(), v.end());
  return v;
}
