// The text form of a database, for `dump`, `load` and `diff`: JSON Lines,
// a head line and then one object a node, depth first in key order (the
// order of the file), with every field the file holds for the node. Two
// dumps of similar files differ in the lines of the nodes that differ.
//
//   {"format":"kvmodel dump","version":1}
//   {"key":"1","type":"model object","typeCode":4,"behaviour":"persistent","objectType":1,"name":"Bracket",...}
//
// Texts are JSON strings (UTF-8) when they are Unicode; a wide text holding
// units that are no Unicode scalar value (a lone surrogate) is written as an
// array of its units' numbers instead, and bytes that are no UTF-8 (an
// application object's data, say) as a hexadecimal string under the field's
// name with "Hex" after it. Either way the text comes back exactly.
#ifndef KV_TOOLS_KVMODEL_KVMDUMP_H
#define KV_TOOLS_KVMODEL_KVMDUMP_H

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <kestrelmodel/host/ApiBaseKv/ApiKey.h>
#include <kestrelmodel/host/ApiBaseKv/ApiObjBehaviorTag.h>
#include <kestrelmodel/host/ApiBaseKv/ApiObjType.h>
#include <kestrelmodel/host/Database/DbAppObj.h>
#include <kestrelmodel/host/Database/DbNode.h>
#include <kestrelmodel/host/RW/RWClassicWString.h>

class DbDomain;

namespace kvmodel {

using Json = nlohmann::ordered_json;

constexpr int kDumpVersion = 1;

// The head line's object.
Json dumpHead();
// True when `j` is a head line this build reads; `why` says otherwise.
bool isDumpHead(const Json& j, std::string& why);

// Every node below `domain`, depth first, children in key order, with its
// depth below `domain` (0 for its children).
void forEachNodeInKeyOrder(const DbDomain& domain, const std::function<void(DbNode&, int)>& visit);
std::vector<const DbNode*> nodesInKeyOrder(const DbDomain& domain);

// Pairs the nodes of two databases by key, given their keys in key order
// (as nodesInKeyOrder lists them), in one merging walk: `visit(i, j)` with
// the positions of a key in both, or kUnpaired for the side without it.
constexpr size_t kUnpaired = static_cast<size_t>(-1);
void pairByKey(const std::vector<ApiKey>& a, const std::vector<ApiKey>& b,
               const std::function<void(size_t i, size_t j)>& visit);

// The node's fields as its file holds them: key, node type, behaviour,
// object type, global unique id, display name and description (model
// objects), attributes (with their level counted from the node's owning
// domain up) and application objects. Empty lists and a null id are left out.
Json nodeRecord(const DbNode& node);

// One line of JSON text (no line break), UTF-8 as it is.
std::string jsonLine(const Json& j);

// What a node line says, read back.
struct NodeContent {
  struct Attribute {
    unsigned level = 0;
    std::string name;
    int type = 0;
    RWClassicWString value;
  };
  ApiKey key;
  DbNode::Type type = DbNode::kObjType;
  ApiObjBehaviorTag behaviour = kBehaviorPersistent;
  ApiObjType::Type objectType = 1;
  ApiGlobalUniqueId globalUniqueId;
  RWClassicWString name, description;  // model objects
  std::vector<Attribute> attributes;
  std::vector<DbAppObj> appObjs;
};

// Reads a node line's object; false, with `why`, for a field that is
// missing, unknown or malformed.
bool parseNodeRecord(const Json& j, NodeContent& out, std::string& why);

// A wide text as JSON (a string, or an array of units; see above) and back.
Json jsonOfWide(const RWClassicWString& text);
bool wideOfJson(const Json& j, RWClassicWString& out);
// True when every unit is a Unicode scalar value; `utf8` then holds it.
bool exactUtf8(const RWClassicWString& text, std::string& utf8);

}  // namespace kvmodel

#endif
