// Object types and their catalogue. A type may be of several types:
// isOfType follows the catalogue's is-a relations transitively. The catalogue
// is process-wide; applications register their own types next to the built-in
// ones. Registration is meant for start-up (not synchronised).
#ifndef KV_HOST_APIBASEKV_APIOBJTYPE_H
#define KV_HOST_APIBASEKV_APIOBJTYPE_H

#include <kestrelmodel/host/KvHostExport.h>

#include <initializer_list>
#include <string>
#include <unordered_map>
#include <vector>

class KVHOST_API ApiObjType {
 public:
  using Type = int;
  // Type of an object nobody gave a type: the plain model object.
  static constexpr Type kDefaultObjectType = 1;
  // Type of a default-constructed ApiObjType: no type at all.
  static constexpr Type kNoType = -1;

  ApiObjType() = default;
  explicit ApiObjType(Type t) : type_(t) {}
  Type type() const { return type_; }
  void setType(Type t) { type_ = t; }
  // True when this type is t or, through the catalogue, of type t.
  bool isOfType(const Type& t) const;

 private:
  Type type_ = kNoType;
};

class KVHOST_API ApiObjTypeCatalogue {
 public:
  static ApiObjTypeCatalogue& the();

  // Registers (or re-registers) `t` as being of the types in `parents`.
  // Answers false, changing nothing, when that would make a cycle.
  bool registerType(ApiObjType::Type t, const std::string& name, std::initializer_list<ApiObjType::Type> parents = {});
  bool isKnown(ApiObjType::Type t) const { return types_.count(t) != 0; }
  bool isA(ApiObjType::Type t, ApiObjType::Type of) const;
  std::string name(ApiObjType::Type t) const;
  // Type of a registered name, or kNoType.
  ApiObjType::Type byName(const std::string& name) const;
  std::vector<ApiObjType::Type> all() const;
  // Changes at every registration: lets callers that remember answers see
  // when they may be stale.
  static unsigned generation() { return generation_; }

 private:
  ApiObjTypeCatalogue();
  struct Entry {
    std::string name;
    std::vector<ApiObjType::Type> parents;
  };
  std::unordered_map<ApiObjType::Type, Entry> types_;
  static inline unsigned generation_ = 0;
};

#endif
