// What `kvmodel serve` answers about its model, as JSON, apart from HTTP:
// a domain's children a page at a time, one node whole, a search by name
// (exact through the display-name index, or by prefix), the session's undo
// history, the sizes of a domain's domains, the differences from a second
// model, and the changes the page may make (through KvModelFile, so each is
// one undo step of the library's own actions).
//
// Every text is UTF-8 as the model holds it; escaping for display is the
// page's business. Not synchronised: the server calls it under one lock.
#ifndef KV_TOOLS_KVMODEL_KVMSERVEMODEL_H
#define KV_TOOLS_KVMODEL_KVMSERVEMODEL_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include <kestrelmodel/KestrelModel.h>

class DbDomain;
class DbNode;

namespace kvmodel {

using ServeJson = nlohmann::ordered_json;

// An answer: an HTTP status and its JSON body ({"error": ...} when the
// status is no success).
struct ServeAnswer {
  int status = 200;
  ServeJson body;
};

class ServeModel {
 public:
  // The most children, and search results, one answer holds.
  static constexpr size_t kMaxPage = 1000;

  // `other` (may be null) is the second model of the diff view. Neither is
  // owned; both must outlive this object.
  ServeModel(KvModelFile& model, KvModelFile* other, bool editable);
  ~ServeModel();
  ServeModel(const ServeModel&) = delete;
  ServeModel& operator=(const ServeModel&) = delete;

  ServeAnswer info();
  // The children of the node under `key` ("" the top level), from `offset`,
  // at most `limit` of them.
  ServeAnswer children(const std::string& key, size_t offset, size_t limit) const;
  ServeAnswer node(const std::string& key) const;
  // Model objects named `text` (exact) or whose name begins with it.
  ServeAnswer search(const std::string& text, bool prefix, size_t limit);
  ServeAnswer history() const;
  // The domains directly in the node under `key`, each with the number of
  // nodes below it, largest first, and the count of the other children.
  ServeAnswer sizes(const std::string& key) const;
  ServeAnswer diff() const;
  // `what`: rename, describe, add, remove, undo, redo, save. 403 when the
  // session is read-only.
  ServeAnswer change(const std::string& what, const ServeJson& request);

  bool editable() const { return editable_; }

 private:
  // The node under `key`, or an answer of 400 (no key) or 404 (no node).
  const DbNode* find(const std::string& key, ServeAnswer& error) const;
  KvModelResult<KvModelNode> handle(const ServeJson& request, const char* field, bool rootAllowed) const;
  void buildNameIndex();

  KvModelFile& model_;
  KvModelFile* other_;
  bool editable_;
  int observer_ = 0;
  // Names in byte order beside their nodes, for prefix search; made when
  // asked for and dropped by any change of the model.
  bool namesStale_ = true;
  // The model's node count, counted again only after a change: the page
  // asks for it at its first paint and after each change.
  uint64_t nodeCount_ = 0;
  bool countStale_ = true;
  std::vector<std::pair<std::string, const DbNode*>> names_;
};

// The fields of a node for a list: key, kind, behaviour, name and
// description (model objects), number of children (domains).
ServeJson nodeSummary(const DbNode& node);
// Bytes as lower-case hexadecimal digits, two a byte.
std::string hexText(const std::string& bytes);

// Every field the node carries: the summary, node and object type, global
// unique id, attributes by level, application objects.
ServeJson nodeDetail(const DbNode& node);

}  // namespace kvmodel

#endif
