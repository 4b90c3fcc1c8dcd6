/*
 * Turns database nodes into lines of JSON, and such lines back into checked node contents.
 * nodeRecord builds the object for one node and jsonLine makes it text; on the way in, isDumpHead
 * checks the head line and parseNodeRecord fills a NodeContent, stopping at the first fault with
 * the reason in `why`. Bytes or wide text without an exact UTF-8 form are written in a second
 * form, as hexadecimal or as an array of numbers, which the reading side accepts too. The walk in
 * key order and the pairing by key serve code that handles whole trees or compares two of them.
 */
#include "KvmDump.h"

#include <cstdio>
#include <set>

#include <kestrelmodel/host/Attributes/AttrMgr.h>
#include <kestrelmodel/host/Database/DbDomain.h>
#include <kestrelmodel/host/Database/DbObj.h>
#include <kestrelmodel/host/KvExecute/KvExNodeBehavior.h>
#include <kestrelmodel/Model/KvObj.h>
#include "KvmOutput.h"

namespace kvmodel {
namespace {

const char* const kFormat = "kvmodel dump";

// The length of the UTF-8 sequence at `at`, or 0 when it is malformed,
// overlong, a surrogate or above U+10FFFF.
size_t utf8SequenceAt(const std::string& s, size_t at) {
  // Read as unsigned, since a plain char may be signed and bytes from 0x80 up would then compare
  // as negative. `at` must lie inside the string.
  auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = byte(at);
  if (c < 0x80) return 1;
  // The first byte fixes the length: E2 82 AC starts with E2 and so has 3 bytes. 0x80 to 0xBF are
  // continuation bytes, and C0 and C1 could begin nothing but overlong forms, so they give 0.
  size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
  if (n == 0 || c > 0xF4 || at + n > s.size()) return 0;
  for (size_t i = 1; i < n; ++i)
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
  // There is a second byte here, as n is at least 2. The four lead bytes below allow it a narrower
  // range than 80 to BF.
  unsigned char d = byte(at + 1);
  if (c == 0xE0 && d < 0xA0) return 0;  // overlong
  if (c == 0xED && d > 0x9F) return 0;  // surrogate
  if (c == 0xF0 && d < 0x90) return 0;  // overlong
  if (c == 0xF4 && d > 0x8F) return 0;  // above U+10FFFF
  return n;
}

bool isUtf8(const std::string& s) {
  for (size_t at = 0; at < s.size();) {
    size_t n = utf8SequenceAt(s, at);
    if (n == 0) return false;
    at += n;
  }
  return true;
}

std::string hexOf(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  // Unsigned on purpose: a negative char shifted right would index before the table.
  for (unsigned char c : bytes) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

// Takes digits of either case: "4a4B" gives the two bytes of "JK". On false, `out` may already
// hold the pairs before the bad one. An empty text is valid and gives no bytes.
bool bytesOfHex(const std::string& hex, std::string& out) {
  auto value = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (hex.size() % 2) return false;
  out.clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    int hi = value(hex[i]), lo = value(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
  }
  return true;
}

// Bytes under `field` when they are UTF-8, else as hexadecimal under `field` + "Hex".
void putBytes(Json& j, const std::string& field, const std::string& bytes) {
  if (isUtf8(bytes))
    j[field] = bytes;
  else
    j[field + "Hex"] = hexOf(bytes);
}

// Reads what putBytes wrote; false, with `why`, when neither form is there or it is malformed.
bool takeBytes(const Json& j, const std::string& field, std::string& out, std::string& why) {
  auto text = j.find(field);
  auto hex = j.find(field + "Hex");
  // The two sides are equal when both fields are there or both are missing; either way it is
  // unclear what to read, so both cases are refused.
  if ((text == j.end()) == (hex == j.end())) {
    why = "needs \"" + field + "\" or \"" + field + "Hex\" (one of them)";
    return false;
  }
  if (text != j.end()) {
    if (!text->is_string()) {
      why = "\"" + field + "\" is no string";
      return false;
    }
    out = text->get<std::string>();
    return true;
  }
  if (!hex->is_string() || !bytesOfHex(hex->get<std::string>(), out)) {
    why = "\"" + field + "Hex\" is no string of hexadecimal digit pairs";
    return false;
  }
  return true;
}

bool takeInt(const Json& j, const std::string& field, int64_t low, int64_t high, int64_t& out, std::string& why) {
  auto at = j.find(field);
  if (at == j.end() || !at->is_number_integer()) {
    why = "\"" + field + "\" is missing or no whole number";
    return false;
  }
  // An unsigned value above INT64_MAX would wrap in get<int64_t>: 18446744073709551615 would come
  // out as -1 and pass for an object type. Held at INT64_MAX, it fails the range check, as the
  // callers' upper limits are lower.
  out = at->is_number_unsigned() && at->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX
                                                                                           : at->get<int64_t>();
  if (out < low || out > high) {
    why = "\"" + field + "\" is out of range (" + std::to_string(low) + " to " + std::to_string(high) + ")";
    return false;
  }
  return true;
}

// Unknown fields are refused rather than skipped, so a misspelt "atributes" cannot lose data in
// silence. `j` must be an object, since an array's iterator has no key(); the callers check that
// first.
bool onlyFields(const Json& j, const std::set<std::string>& known, const std::string& what, std::string& why) {
  for (auto it = j.begin(); it != j.end(); ++it)
    if (!known.count(it.key())) {
      why = what + " has an unknown field \"" + it.key() + "\"";
      return false;
    }
  return true;
}

bool guidOfText(const std::string& text, ApiGlobalUniqueId& out) {
  std::string bytes;
  if (text.size() != 32 || !bytesOfHex(text, bytes)) return false;
  for (size_t i = 0; i < 16; ++i) out.bytes[i] = static_cast<uint8_t>(bytes[i]);
  return true;
}

}  // namespace

Json dumpHead() {
  Json j;
  j["format"] = kFormat;
  j["version"] = kDumpVersion;
  return j;
}

bool isDumpHead(const Json& j, std::string& why) {
  if (!j.is_object() || j.value("format", std::string()) != kFormat) {
    why = "the first line is no head line ({\"format\":\"kvmodel dump\",\"version\":1})";
    return false;
  }
  // contains comes first because operator[] on a const Json requires the key to exist.
  if (!j.contains("version") || !j["version"].is_number_integer() || j["version"].get<int64_t>() != kDumpVersion) {
    why = "a dump of a version this kvmodel does not read (it reads version " + std::to_string(kDumpVersion) + ")";
    return false;
  }
  return true;
}

// Visits a domain before the nodes inside it, with a stack of positions instead of recursion.
// Nodes 1, 1.1, 1.2 and 2 come in that order with depths 0, 1, 1 and 0. The order is that of
// children(). `visit` must not remove nodes or add siblings, because the node is used again after
// the call and the positions are plain indexes.
void forEachNodeInKeyOrder(const DbDomain& domain, const std::function<void(DbNode&, int)>& visit) {
  struct Level {
    const DbDomain* domain;
    size_t next;
  };
  std::vector<Level> levels{{&domain, 0}};
  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.next == level.domain->childCount()) {
      levels.pop_back();
      continue;
    }
    DbNode* node = level.domain->children()[level.next++];
    visit(*node, static_cast<int>(levels.size()) - 1);
    // This stays the last step of the round: push_back may move the vector's storage, after which
    // `level` refers to nothing.
    if (node->isDomainNode()) levels.push_back({static_cast<const DbDomain*>(node), 0});
  }
}

std::vector<const DbNode*> nodesInKeyOrder(const DbDomain& domain) {
  std::vector<const DbNode*> nodes;
  forEachNodeInKeyOrder(domain, [&](DbNode& n, int) { nodes.push_back(&n); });
  return nodes;
}

// Merges two lists, which must both be in ascending key order. With a = 1, 2, 4 and b = 2, 3 the
// calls are (0, kUnpaired), (1, 0), (kUnpaired, 1) and (2, kUnpaired). The end of each list is
// tested before its element is compared, so neither index runs past it.
void pairByKey(const std::vector<ApiKey>& a, const std::vector<ApiKey>& b,
               const std::function<void(size_t i, size_t j)>& visit) {
  size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    if (j == b.size() || (i < a.size() && a[i] < b[j]))
      visit(i++, kUnpaired);
    else if (i == a.size() || b[j] < a[i])
      visit(kUnpaired, j++);
    else
      visit(i++, j++);
  }
}

// Surrogates are refused even as a proper pair, because joining them would not give the same units
// back. On false, `utf8` holds the part before the refused unit.
bool exactUtf8(const RWClassicWString& text, std::string& utf8) {
  utf8.clear();
  for (size_t i = 0; i < text.length(); ++i) {
    auto u = static_cast<uint32_t>(text[i]);
    if ((u >= 0xD800 && u <= 0xDFFF) || u > 0x10FFFF) return false;
    appendUtf8(utf8, u);
  }
  return true;
}

// Text that UTF-8 cannot carry becomes an array of its units: "A" followed by a lone 0xD800 gives
// [65, 55296].
Json jsonOfWide(const RWClassicWString& text) {
  std::string utf8;
  if (exactUtf8(text, utf8)) return utf8;
  Json units = Json::array();
  for (size_t i = 0; i < text.length(); ++i) units.push_back(static_cast<uint32_t>(text[i]));
  return units;
}

bool wideOfJson(const Json& j, RWClassicWString& out) {
  std::wstring units;
  if (j.is_string()) {
    // The parser has checked the UTF-8 already.
    const std::string& s = j.get_ref<const std::string&>();
    for (size_t at = 0; at < s.size();) {
      size_t n = utf8SequenceAt(s, at);
      if (n == 0) return false;
      auto c = static_cast<unsigned char>(s[at]);
      // The mask keeps the payload bits of the lead byte, and each further byte adds six. For E2
      // 82 AC: 2, then 2 * 64 + 2 = 130, then 130 * 64 + 44 = 8364, which is U+20AC.
      uint32_t u = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
      for (size_t i = 1; i < n; ++i) u = (u << 6) | (static_cast<unsigned char>(s[at + i]) & 0x3F);
      units += static_cast<wchar_t>(u);
      at += n;
    }
  } else if (j.is_array()) {
    for (const Json& u : j) {
      // Negative numbers and fractions are not unsigned to the parser, so they are refused here
      // along with values beyond 32 bits.
      if (!u.is_number_unsigned() || u.get<uint64_t>() > UINT32_MAX) return false;
      units += static_cast<wchar_t>(u.get<uint32_t>());
    }
  } else {
    return false;
  }
  out = RWClassicWString(units);
  return true;
}

Json nodeRecord(const DbNode& node) {
  Json j;
  j["key"] = node.key().toString();
  j["type"] = Output::nodeKind(node);
  j["typeCode"] = node.type();
  j["behaviour"] = Output::behaviour(node);
  const DbObj* obj = node.asDbObj();
  // A node that is no DbObj, such as a plain domain, has nothing further to record.
  if (!obj) return j;
  j["objectType"] = obj->objType();
  if (!obj->globalUniqueId().isNull()) j["globalUniqueId"] = obj->globalUniqueId().toString();
  if (node.type() == KvObj::kType) {
    const auto& kv = static_cast<const KvObj&>(node);
    j["name"] = jsonOfWide(kv.displayName());
    j["description"] = jsonOfWide(kv.description());
  }
  Json attributes = Json::array();
  unsigned level = 0;
  // Goes outward from the node's own domain, which is level 0. The count rises in the loop header,
  // so a domain without attributes still uses up its level. For node 1.4.2, domain 1.4 is level 0,
  // domain 1 is level 1 and the database is level 2.
  for (const DbDomain* d = node.domain(); d; d = d->domain(), ++level) {
    const AttrMgr* mgr = obj->getLevelAttrMgr(*d);
    if (!mgr) continue;
    for (const AttrObj* a : mgr->attributes()) {
      Json attr;
      attr["level"] = level;
      putBytes(attr, "name", a->name().str());
      attr["type"] = a->type();
      attr["value"] = jsonOfWide(a->value());
      attributes.push_back(std::move(attr));
    }
  }
  if (!attributes.empty()) j["attributes"] = std::move(attributes);
  Json appObjects = Json::array();
  for (const DbAppObj& app : obj->appObjs()) {
    Json a;
    putBytes(a, "name", app.name().str());
    putBytes(a, "data", app.data());
    appObjects.push_back(std::move(a));
  }
  if (!appObjects.empty()) j["appObjects"] = std::move(appObjects);
  return j;
}

std::string jsonLine(const Json& j) {
  // An indent of -1 keeps the record on one line. The strict handler throws on a string that is
  // not UTF-8, which is why names and data go through putBytes or jsonOfWide before.
  std::string raw = j.dump(-1, ' ', false, Json::error_handler_t::strict);
  // Characters that would steer a terminal or reorder the text shown around
  // them (C1 controls, line and paragraph separators, bidirectional
  // controls) are escaped: they can only stand in strings, where \u is the
  // same text.
  std::string text;
  text.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    // Gives 0 past the end, which matches none of the tests below, so no sequence is read beyond
    // the string.
    auto b = [&](size_t k) { return i + k < raw.size() ? static_cast<unsigned char>(raw[i + k]) : 0; };
    uint32_t u = 0;
    size_t n = 0;
    if (b(0) == 0xC2 && b(1) >= 0x80 && b(1) <= 0x9F) {
      // After C2 the second byte equals the code point: C2 85 is U+0085.
      u = b(1), n = 2;
    } else if (b(0) == 0xD8 && b(1) == 0x9C) {
      u = 0x061C, n = 2;
    } else if (b(0) == 0xE2 && b(1) == 0x80 && ((b(2) >= 0x8E && b(2) <= 0x8F) || (b(2) >= 0xA8 && b(2) <= 0xAE))) {
      // The third byte counts up from 80: E2 80 AE gives 0x2000 + 0x2E = U+202E. The branch after
      // this works alike from 0x2040, so E2 81 A6 gives U+2066.
      u = 0x2000 + (b(2) - 0x80), n = 3;
    } else if (b(0) == 0xE2 && b(1) == 0x81 && b(2) >= 0xA6 && b(2) <= 0xA9) {
      u = 0x2040 + (b(2) - 0x80), n = 3;
    }
    if (n == 0) {
      text += raw[i];
      continue;
    }
    // Room for six characters and the terminating null; the values of u above have at most four
    // hexadecimal digits.
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04x", u);
    text += escape;
    i += n - 1;
  }
  return text;
}

bool parseNodeRecord(const Json& j, NodeContent& out, std::string& why) {
  // Starts from a blank record, so nothing of an earlier line stays behind. After a false, `out`
  // is filled up to the fault and is not to be used.
  out = NodeContent();
  if (!j.is_object()) {
    why = "a node line must be one JSON object";
    return false;
  }
  if (!onlyFields(j, {"key", "type", "typeCode", "behaviour", "objectType", "globalUniqueId", "name", "description",
                      "attributes", "appObjects"},
                  "the node", why))
    return false;
  if (!j.contains("key") || !j["key"].is_string() || !parseKey(j["key"].get<std::string>(), out.key)) {
    why = "\"key\" is missing or no key (1.4.2)";
    return false;
  }
  int64_t v = 0;
  if (!takeInt(j, "typeCode", 1, INT32_MAX, v, why)) return false;
  out.type = v;
  // "type" is for readers and may be left out; typeCode decides, and a "type" that disagrees with
  // it is refused.
  if (j.contains("type") && j["type"] != Output::nodeKindOfType(out.type)) {
    why = "\"type\" does not name node type " + std::to_string(out.type) + " (" + Output::nodeKindOfType(out.type) + ")";
    return false;
  }
  std::string behaviour = j.value("behaviour", std::string("persistent"));
  // "new" (a node made in a transaction still open when it was shown) is
  // made persistent, as the reader takes such a node from an older file.
  if (behaviour == "persistent" || behaviour == "new") {
    out.behaviour = kBehaviorPersistent;
  } else {
    why = "\"behaviour\" must be \"persistent\" or \"new\" (a transient node is never saved)";
    return false;
  }
  if (!takeInt(j, "objectType", INT32_MIN, INT32_MAX, v, why)) return false;
  out.objectType = static_cast<ApiObjType::Type>(v);
  if (j.contains("globalUniqueId") &&
      (!j["globalUniqueId"].is_string() || !guidOfText(j["globalUniqueId"].get<std::string>(), out.globalUniqueId))) {
    why = "\"globalUniqueId\" is no text of 32 hexadecimal digits";
    return false;
  }
  bool model = out.type == DbNode::kModelObjType;
  for (const char* field : {"name", "description"}) {
    if (!j.contains(field)) continue;
    if (!model) {
      why = std::string("only a model object has a \"") + field + "\"";
      return false;
    }
    // The loop runs over two names, so the first letter is enough to choose the target.
    if (!wideOfJson(j[field], field[0] == 'n' ? out.name : out.description)) {
      why = std::string("\"") + field + "\" is no string (nor an array of code units)";
      return false;
    }
  }
  if (j.contains("attributes")) {
    if (!j["attributes"].is_array()) {
      why = "\"attributes\" is no array";
      return false;
    }
    for (const Json& a : j["attributes"]) {
      NodeContent::Attribute attr;
      if (!a.is_object()) {
        why = "an attribute is no object";
        return false;
      }
      if (!onlyFields(a, {"level", "name", "nameHex", "type", "value"}, "an attribute", why) ||
          !takeInt(a, "level", 0, 254, v, why))
        return false;
      // Stored at once, because the takeInt for "type" below uses v again.
      attr.level = static_cast<unsigned>(v);
      if (!takeBytes(a, "name", attr.name, why) || !takeInt(a, "type", INT32_MIN, INT32_MAX, v, why)) return false;
      attr.type = static_cast<int>(v);
      if (!a.contains("value") || !wideOfJson(a["value"], attr.value)) {
        why = "an attribute's \"value\" is missing or no string";
        return false;
      }
      out.attributes.push_back(std::move(attr));
    }
  }
  if (j.contains("appObjects")) {
    if (!j["appObjects"].is_array()) {
      why = "\"appObjects\" is no array";
      return false;
    }
    for (const Json& a : j["appObjects"]) {
      std::string name, data;
      if (!a.is_object()) {
        why = "an application object is no object";
        return false;
      }
      if (!onlyFields(a, {"name", "nameHex", "data", "dataHex"}, "an application object", why) ||
          !takeBytes(a, "name", name, why) || !takeBytes(a, "data", data, why))
        return false;
      out.appObjs.emplace_back(RWClassicCString(std::move(name)), std::move(data));
    }
  }
  return true;
}

}  // namespace kvmodel
