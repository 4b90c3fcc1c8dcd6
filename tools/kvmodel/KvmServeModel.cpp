/*
 * Turns requests about an open model into a status and a JSON body. Reads go from a dotted key
 * through find to a DbNode, which nodeSummary or nodeDetail copies into JSON; changes go through
 * handle to KvModelFile, whose refusals fail maps to 400, 404 or 409. Two caches, the node count
 * and the sorted name list, are filled on demand and marked stale by the observer the constructor
 * registers. The name list holds raw node pointers, so after a change it must be rebuilt before it
 * is used.
 */
#include "KvmServeModel.h"

#include <algorithm>

#include <kestrelmodel/host/Attributes/AttrMgr.h>
#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/Database/DbDomain.h>
#include <kestrelmodel/host/Database/DbObj.h>
#include <kestrelmodel/Model/KvObj.h>

#include "KvmDatabaseFile.h"
#include "KvmModelDiff.h"
#include "KvmOutput.h"

namespace kvmodel {
namespace {

ServeAnswer fail(int status, const std::string& text) { return {status, ServeJson{{"error", text}}}; }

// A front-door error as an answer: a key that is none is the caller's
// fault, a node that is not there is not found, any other refusal a conflict.
ServeAnswer fail(const KvModelError& e) {
  int status = e.code() == "KVMODEL_BAD_KEY" ? 400 : e.code() == "KVMODEL_NO_SUCH_NODE" ? 404 : 409;
  return {status, ServeJson{{"error", e.message()}, {"code", e.code()}}};
}

std::string utf8(const RWClassicWString& text) { return text.toUtf8().str(); }

// Judges by bit pattern: the lead byte gives the length n, and each byte after it must start with
// bits 10. For C3 A9, C3 >> 5 is 6, so n is 2, and A9 >> 6 is 2, so the pair passes; a lone A9
// fits no lead pattern, gives n = 0 and fails. The empty string passes, so an application object
// without data is sent as text.
bool isUtf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = s[i];
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    i += n;
  }
  return true;
}

// The pointer leads into `request` and lives only as long as it. A missing field and one of
// another type both give null, which the caller may refuse (rename) or take as empty (add).
const std::string* textField(const ServeJson& request, const char* field) {
  auto it = request.find(field);
  return it != request.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

}  // namespace

std::string hexText(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

ServeJson nodeSummary(const DbNode& node) {
  ServeJson j;
  j["key"] = node.key().toString();
  j["kind"] = Output::nodeKind(node);
  j["behaviour"] = Output::behaviour(node);
  // The casts below rest on two tests: type() for KvObj, isDomainNode() for DbDomain. Fields that
  // do not apply are left out, not set to null.
  if (node.type() == KvObj::kType) {
    const auto& obj = static_cast<const KvObj&>(node);
    j["name"] = utf8(obj.displayName());
    j["description"] = utf8(obj.description());
  }
  if (node.isDomainNode()) j["children"] = static_cast<const DbDomain&>(node).childCount();
  return j;
}

ServeJson nodeDetail(const DbNode& node) {
  ServeJson j = nodeSummary(node);
  j["typeCode"] = node.type();
  const DbObj* obj = node.asDbObj();
  if (obj) {
    j["objectType"] = obj->objType();
    if (!obj->globalUniqueId().isNull()) j["globalUniqueId"] = obj->globalUniqueId().toString();
  }
  ServeJson attributes = ServeJson::array();
  unsigned level = 0;
  // Level 0 is the domain the node lies in, and each step outwards adds one. A domain with no
  // manager for this node still uses up its number, so levels 0 and 2 may appear without a 1.
  for (const DbDomain* d = node.domain(); d; d = d->domain(), ++level) {
    const AttrMgr* mgr = node.getLevelAttrMgr(*d);
    if (!mgr) continue;
    for (const AttrObj* a : mgr->attributes())
      attributes.push_back({{"level", level},
                            {"at", d->key().isEmpty() ? "" : d->key().toString()},
                            {"name", a->name().str()},
                            {"type", a->type()},
                            {"value", utf8(a->value())}});
  }
  j["attributes"] = std::move(attributes);
  ServeJson appObjects = ServeJson::array();
  if (obj)
    for (const DbAppObj& a : obj->appObjs()) {
      ServeJson o{{"name", a.name().str()}, {"bytes", a.data().size()}};
      if (isUtf8(a.data())) o["text"] = a.data();
      else o["hex"] = hexText(a.data());
      appObjects.push_back(std::move(o));
    }
  j["appObjects"] = std::move(appObjects);
  // The enclosing domains, top first, for the page's path.
  ServeJson path = ServeJson::array();
  for (const DbDomain* d = node.domain(); d && !d->key().isEmpty(); d = d->domain())
    path.insert(path.begin(), d->key().toString());
  j["path"] = std::move(path);
  return j;
}

ServeModel::ServeModel(KvModelFile& model, KvModelFile* other, bool editable)
    : model_(model), other_(other), editable_(editable) {
  // The lambda holds `this`, so the destructor must unregister it before the object goes. names_
  // is emptied at once because its pointers may lead to nodes the change removed; the count is
  // only marked, and info() takes it again when next asked.
  observer_ = model_.observe([this](const KvModelChange&) {
    namesStale_ = true;
    names_.clear();
    countStale_ = true;
  });
  info();  // counts the nodes once, before the first request
}

ServeModel::~ServeModel() { model_.unobserve(observer_); }

const DbNode* ServeModel::find(const std::string& key, ServeAnswer& error) const {
  if (key.empty()) return model_.database();
  KvModelResult<KvModelNode> n = model_.lookUp(key);
  if (!n) {
    error = fail(n.error());
    return nullptr;
  }
  return n->node();
}

ServeAnswer ServeModel::info() {
  if (countStale_) {
    nodeCount_ = model_.nodeCount();
    countStale_ = false;
  }
  ServeJson j;
  j["file"] = model_.path();
  j["nodes"] = nodeCount_;
  j["topLevel"] = model_.database()->childCount();
  j["editable"] = editable_;
  j["modified"] = model_.isModified();
  j["canUndo"] = model_.canUndo();
  j["canRedo"] = model_.canRedo();
  j["diffWith"] = other_ ? ServeJson(other_->path()) : ServeJson(nullptr);
  return {200, std::move(j)};
}

ServeAnswer ServeModel::children(const std::string& key, size_t offset, size_t limit) const {
  ServeAnswer error;
  const DbNode* n = find(key, error);
  if (!n) return error;
  limit = std::min(limit, kMaxPage);
  ServeJson list = ServeJson::array();
  size_t total = 0;
  if (n->isDomainNode()) {
    const std::vector<DbNode*>& kids = static_cast<const DbDomain*>(n)->children();
    total = kids.size();
    // Comparing i - offset with limit, not i with offset + limit, cannot overflow. With 2500
    // children, offset 2400 and limit 200, entries 2400 to 2499 come back; an offset past the end
    // gives an empty list with the true total.
    for (size_t i = offset; i < total && i - offset < limit; ++i) list.push_back(nodeSummary(*kids[i]));
  }
  return {200, ServeJson{{"key", key}, {"total", total}, {"offset", offset}, {"children", std::move(list)}}};
}

ServeAnswer ServeModel::node(const std::string& key) const {
  if (key.empty()) return fail(400, "the node page takes a key");
  ServeAnswer error;
  const DbNode* n = find(key, error);
  return n ? ServeAnswer{200, nodeDetail(*n)} : error;
}

void ServeModel::buildNameIndex() {
  names_.clear();
  // An explicit stack in place of recursion, so deep nesting costs heap and not call stack. The
  // domain pushed last is opened first, which settles the order of equal names.
  std::vector<const DbDomain*> open{model_.database()};
  while (!open.empty()) {
    const DbDomain* d = open.back();
    open.pop_back();
    for (const DbNode* c : d->children()) {
      if (c->type() == KvObj::kType) names_.emplace_back(utf8(static_cast<const KvObj*>(c)->displayName()), c);
      if (c->isDomainNode()) open.push_back(static_cast<const DbDomain*>(c));
    }
  }
  // By name, then in the order met (stable): results come in a fixed order.
  std::stable_sort(names_.begin(), names_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  namesStale_ = false;
}

ServeAnswer ServeModel::search(const std::string& text, bool prefix, size_t limit) {
  limit = std::min(limit, kMaxPage);
  ServeJson found = ServeJson::array();
  size_t total = 0;
  if (!prefix) {
    std::vector<KvModelNode> nodes = model_.findByName(text);
    total = nodes.size();
    for (size_t i = 0; i < nodes.size() && i < limit; ++i)
      if (const DbNode* n = nodes[i].node()) found.push_back(nodeSummary(*n));
  } else {
    if (namesStale_) buildNameIndex();
    // Names with the same prefix stand side by side in the sorted list, so the scan starts at the
    // first name not less than `text` and stops at the first without it: for "ab" among aa, ab,
    // abc, b it meets two. Past the limit it goes on counting, so total covers all matches, not
    // just those returned.
    auto it = std::lower_bound(names_.begin(), names_.end(), text,
                               [](const auto& entry, const std::string& t) { return entry.first < t; });
    for (; it != names_.end() && it->first.compare(0, text.size(), text) == 0; ++it, ++total)
      if (total < limit) found.push_back(nodeSummary(*it->second));
  }
  return {200, ServeJson{{"text", text}, {"prefix", prefix}, {"total", total}, {"results", std::move(found)}}};
}

ServeAnswer ServeModel::history() const {
  // Both lists the next to run first: done steps newest first, undone ones
  // as the listing has them.
  auto row = [](const KvModelHistoryStep& s) {
    return ServeJson{{"label", s.label}, {"actions", s.actions}, {"bytes", s.bytes}};
  };
  ServeJson undo = ServeJson::array();
  ServeJson redo = ServeJson::array();
  std::vector<KvModelHistoryStep> steps = model_.historySteps();
  for (auto it = steps.rbegin(); it != steps.rend(); ++it)
    if (!it->undone) undo.push_back(row(*it));
  for (const KvModelHistoryStep& s : steps)
    if (s.undone) redo.push_back(row(s));
  return {200, ServeJson{{"undo", std::move(undo)}, {"redo", std::move(redo)}, {"modified", model_.isModified()}}};
}

ServeAnswer ServeModel::sizes(const std::string& key) const {
  ServeAnswer error;
  const DbNode* n = find(key, error);
  if (!n) return error;
  ServeJson domains = ServeJson::array();
  size_t others = 0;
  if (n->isDomainNode()) {
    std::vector<std::pair<uint64_t, const DbDomain*>> found;
    for (const DbNode* c : static_cast<const DbDomain*>(n)->children()) {
      if (!c->isDomainNode()) {
        ++others;
        continue;
      }
      const auto* d = static_cast<const DbDomain*>(c);
      found.emplace_back(countNodes(*d), d);
    }
    // Stable, so domains of equal size keep their order among the children: counts 5, 9, 5 come
    // out as 9, then the first 5, then the second.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [count, d] : found) domains.push_back({{"key", d->key().toString()}, {"nodes", count}});
  }
  return {200, ServeJson{{"key", key}, {"domains", std::move(domains)}, {"otherChildren", others}}};
}

ServeAnswer ServeModel::diff() const {
  if (!other_) return fail(404, "no second file was given (kvmodel serve FILE --diff OTHER)");
  ServeJson j = diffModels(*model_.database(), *other_->database(), kMaxPage);
  j["file"] = model_.path();
  j["other"] = other_->path();
  return {200, std::move(j)};
}

// Turns a request field into a node handle. With rootAllowed, a field that is absent or empty
// gives a default KvModelNode, which add passes on as the place for the new node; a field present
// but not text is refused either way. Without it, an empty key goes to lookUp like any other.
KvModelResult<KvModelNode> ServeModel::handle(const ServeJson& request, const char* field, bool rootAllowed) const {
  auto it = request.find(field);
  if (it == request.end() && rootAllowed) return KvModelNode();
  if (it == request.end() || !it->is_string())
    return KvModelError("KVMODEL_BAD_KEY", std::string("\"") + field + "\" must be a key");
  const std::string& key = it->get_ref<const std::string&>();
  if (key.empty() && rootAllowed) return KvModelNode();
  return model_.lookUp(key);
}

// Refusals that need no model come first, so a read-only session or a malformed field leaves the
// model untouched. Each branch either returns its own error or leaves one in status, tested once
// at the end; add reports through `made` instead and relies on a default KvModelStatus counting as
// success.
ServeAnswer ServeModel::change(const std::string& what, const ServeJson& request) {
  if (!editable_) return fail(403, "the session is read-only (kvmodel serve FILE --edit makes changes)");
  if (!request.is_object()) return fail(400, "the request body must be a JSON object");
  ServeJson done{{"ok", true}};
  KvModelStatus status;
  if (what == "undo") {
    status = model_.undo();
  } else if (what == "redo") {
    status = model_.redo();
  } else if (what == "save") {
    status = model_.save();
  } else if (what == "rename" || what == "describe") {
    const char* field = what == "rename" ? "name" : "description";
    const std::string* text = textField(request, field);
    if (!text) return fail(400, std::string("\"") + field + "\" must be a text");
    KvModelResult<KvModelNode> n = handle(request, "key", false);
    if (!n) return fail(n.error());
    status = what == "rename" ? model_.rename(*n, *text) : model_.describe(*n, *text);
  } else if (what == "remove") {
    KvModelResult<KvModelNode> n = handle(request, "key", false);
    if (!n) return fail(n.error());
    status = model_.remove(*n);
  } else if (what == "add") {
    KvModelResult<KvModelNode> in = handle(request, "in", true);
    if (!in) return fail(in.error());
    auto domain = request.find("domain");
    // Only a JSON true makes a domain; the text "true" or the number 1 makes an object. Name and
    // description are passed on for objects alone.
    bool isDomain = domain != request.end() && domain->is_boolean() && domain->get<bool>();
    const std::string* name = textField(request, "name");
    const std::string* description = textField(request, "description");
    KvModelResult<KvModelNode> made = isDomain ? model_.addDomain(*in)
                                               : model_.addObject(name ? *name : std::string(),
                                                                  description ? *description : std::string(), *in);
    if (!made) return fail(made.error());
    done["key"] = made->keyText();
  } else {
    return fail(404, "no change " + what);
  }
  if (!status) return fail(status.error());
  return {200, std::move(done)};
}

}  // namespace kvmodel
