/*
 * Gathers database nodes as rows of node and depth, narrows them, and renders them as padded text
 * columns or as one JSON document. `listNodes` takes its rows from a full walk or a type filter
 * and can cut them down to one domain; `findNodes` takes them from the display-name index or by
 * testing the name of each model object. Both hand their rows to the same two renderers, which
 * build a whole string and clear the progress bar before returning it for output. The JSON tree
 * relies on rows coming parent first, since only the depths tell where a children array ends.
 */
#include "KvmList.h"

#include <algorithm>
#include <vector>

#include <nlohmann/json.hpp>

#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/Database/DbDatabaseMgr.h>
#include <kestrelmodel/host/Database/DbNodeFilter.h>
#include <kestrelmodel/host/KvExecute/KvExNodeBehavior.h>
#include <kestrelmodel/Model/KvObj.h>
#include <kestrelmodel/Traverse/KvApiTypeFilterTraverse.h>
#include "KvmDump.h"

namespace kvmodel {
namespace {

struct Row {
  DbNode* node;
  int depth;  // 0 at the top, for --tree
};

// Every node below the database, depth first, children in key order.
std::vector<Row> allRows(DbDatabase& db) {
  std::vector<Row> rows;
  forEachNodeInKeyOrder(db, [&](DbNode& n, int depth) { rows.push_back({&n, depth}); });
  return rows;
}

// The walk fills `ids` while it executes and reports no steps of its own, hence the opaque
// progress with just a node total. An id that resolves to no node gives no row, so the result can
// be shorter than `ids`.
std::vector<Row> rowsOfType(const Job& job, DbDatabase& db, const std::string& typeText) {
  DbApiTypeFilter filter(false);
  filter.setTypeOn(objectTypeOf(typeText));
  RWClassicTValOrderedVector<ApiId> ids;
  KvApiTypeFilterTraverse walk(db, filter, ids, true);
  uint64_t total = countNodes(db);
  job.progress.opaque("finding the objects of type " + typeText, total, std::to_string(total) + " nodes");
  walk.execute();
  job.progress.clear();
  std::vector<Row> rows;
  rows.reserve(ids.length());
  for (const ApiId& id : ids) {
    if (id.key().isEmpty()) continue;  // the database itself
    if (DbNode* n = dbNodeNonConstFromApiId(db.databaseMgr(), id)) rows.push_back({n, 0});
  }
  return rows;
}

// What the last text column shows: a model object's quoted name and, if it has one, its
// description; for a domain its size, as in "(3 nodes)". Empty for other nodes, which tells
// `textOf` to leave the column out.
std::string contentText(const DbNode& node) {
  if (node.type() == KvObj::kType) {
    const auto& obj = static_cast<const KvObj&>(node);
    std::string text = Output::quoted(obj.displayName());
    if (!obj.description().isNull()) text += "  " + Output::quoted(obj.description());
    return text;
  }
  if (node.isDomain()) { return "(" + count(static_cast<const DbDomain&>(node).childCount(), "node", "nodes") + ")"; }
  return {};
}

// Aligned columns: key (indented in a tree), kind, behaviour, content.
std::string textOf(const Job& job, const std::vector<Row>& rows, const std::string& label) {
  // Widths need a first pass over all rows, because a line can only be padded once the widest cell
  // is known. Content comes last on the line and so is not measured.
  size_t keyWidth = 0, kindWidth = 0, behaviourWidth = 0;
  for (const Row& r : rows) {
    // Indentation counts towards the key column: a key of 5 characters at depth 2 takes 2 * 2 + 5
    // = 9.
    keyWidth = std::max(keyWidth, 2 * static_cast<size_t>(r.depth) + Output::key(r.node->key()).size());
    kindWidth = std::max(kindWidth, Output::nodeKind(*r.node).size());
    behaviourWidth = std::max(behaviourWidth, Output::behaviour(*r.node).size());
  }
  auto pad = [](std::string s, size_t w) { return s.size() < w ? s + std::string(w - s.size(), ' ') : s; };
  std::string text;
  job.progress.begin(label, rows.size());
  uint64_t done = 0;
  for (const Row& r : rows) {
    std::string line = pad(std::string(2 * static_cast<size_t>(r.depth), ' ') + Output::key(r.node->key()), keyWidth) +
                       "  " + pad(Output::nodeKind(*r.node), kindWidth) + "  ";
    std::string content = contentText(*r.node);
    // Behaviour is padded only when content follows, which keeps trailing spaces off the line.
    line +=
        content.empty() ? Output::behaviour(*r.node) : pad(Output::behaviour(*r.node), behaviourWidth) + "  " + content;
    text += line;
    text += '\n';
    job.progress.advance(++done);
  }
  job.progress.clear();
  return text;
}

// Fields appear in the order they are assigned here, as ordered_json keeps insertion order. A null
// global unique id is left out, while a model object has its description field even when it has
// none to show.
nlohmann::ordered_json jsonOf(const DbNode& node) {
  nlohmann::ordered_json j;
  j["key"] = node.key().toString();
  j["type"] = Output::nodeKind(node);
  j["typeCode"] = node.type();
  j["behaviour"] = Output::behaviour(node);
  if (const DbObj* obj = node.asDbObj()) {
    j["objectType"] = obj->objType();
    j["objectTypeName"] = ApiObjTypeCatalogue::the().name(obj->objType());
    if (!obj->globalUniqueId().isNull()) j["globalUniqueId"] = obj->globalUniqueId().toString();
  }
  if (node.type() == KvObj::kType) {
    const auto& kv = static_cast<const KvObj&>(node);
    j["name"] = kv.displayName().toUtf8().str();
    j["description"] = kv.description().toUtf8().str();
  }
  if (node.isDomain()) j["childCount"] = static_cast<const DbDomain&>(node).childCount();
  return j;
}

// One node a line; in a tree, a domain's object stays open for its
// "children" array, closed after its last child.
std::string jsonText(const Job& job, const std::vector<Row>& rows, bool tree, const std::string& label,
                     const nlohmann::ordered_json& head) {
  // `head` must hold at least one field, because a comma is put straight after its reopened text:
  // {"file":"a"} becomes {"file":"a","nodes":[.
  std::string text = head.dump();
  text.pop_back();  // reopen the head object for the node array
  text += ",\"nodes\":[";
  job.progress.begin(label, rows.size());
  std::vector<int> open;  // depths of the domains whose children array is open
  bool first = true;
  uint64_t done = 0;
  for (const Row& r : rows) {
    // A row at the same depth as an open domain, or above it, ends that domain's children. With
    // domains open at depths 0 and 1, a row at depth 1 closes the second and becomes a further
    // child of the first. The closed domain was itself an element, so the next row needs a comma.
    while (tree && !open.empty() && open.back() >= r.depth) {
      text += "\n]}";
      open.pop_back();
      first = false;
    }
    text += first ? "\n" : ",\n";
    // The replace handler puts U+FFFD in place of invalid UTF-8; the default handler would throw
    // and lose the whole listing over one name.
    std::string obj = jsonOf(*r.node).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    if (tree && r.node->isDomain()) {
      // Dropping the closing brace lets the children array go inside the object. The brace comes
      // back with "]}" when the array is closed, also for a domain that has no children.
      obj.pop_back();
      obj += ",\"children\":[";
      open.push_back(r.depth);
      first = true;
    } else {
      first = false;
    }
    text += obj;
    job.progress.advance(++done);
  }
  // The last row leaves its enclosing domains open; they are closed here, before the node array
  // and the head object.
  while (!open.empty()) {
    text += "\n]}";
    open.pop_back();
  }
  text += "\n]}\n";
  job.progress.clear();
  return text;
}

}  // namespace

int listNodes(const Job& job, const LsArgs& args) {
  DbDatabase& db = job.file.database();
  std::vector<Row> rows = args.type.empty() ? allRows(db) : rowsOfType(job, db, args.type);
  if (!args.key.empty()) {
    int code = kExitOk;
    DbNode* top = lookUpNode(job, args.key, code);
    if (!top) return code;
    ApiKey key = top->key();
    // Makes depths relative to the named node. A key of three components gives 2, so a row at
    // depth 3 in the full walk is shown at depth 1.
    int depth = static_cast<int>(key.length()) - 1;
    std::vector<Row> below;
    for (const Row& r : rows)
      if (r.node->key().isDomainKey(key)) below.push_back({r.node, r.depth - depth});
    rows = std::move(below);
  }
  // Depth zero takes the indentation out of the text form; the JSON form looks at depths only for
  // a tree.
  if (!args.tree)
    for (Row& r : rows) r.depth = 0;
  std::string text;
  if (args.json) {
    nlohmann::ordered_json head;
    head["file"] = job.file.name();
    if (!args.key.empty()) head["key"] = args.key;
    if (!args.type.empty()) head["objectType"] = objectTypeOf(args.type);
    text = jsonText(job, rows, args.tree, "listing " + job.file.name(), head);
  } else {
    text = textOf(job, rows, "listing " + job.file.name());
  }
  job.out.out() << text;
  return kExitOk;
}

// On a mismatch the last * takes one more character and matching resumes just after it. Pattern
// *ab on "aab": the first a matches, b fails against the second a, so the text position goes back
// to 1, where "ab" fits.
bool globMatches(const std::wstring& p, const std::wstring& t) {
  // Iterative, with one point to go back to for the last *: linear in
  // practice, never exponential.
  size_t pi = 0, ti = 0, starP = std::wstring::npos, starT = 0;
  // Needs `at` inside the pattern. It may move `at` even when the character does not match, so the
  // caller passes a copy and keeps it only on success. A backslash at the very end stands for
  // itself.
  auto one = [&](size_t& at, wchar_t c) {  // matches c at p[at]; moves at past the element
    if (p[at] == L'?') {
      ++at;
      return true;
    }
    if (p[at] == L'\\' && at + 1 < p.size()) {
      at += 2;
      return p[at - 1] == c;
    }
    if (p[at] == L'[') {
      size_t i = at + 1;
      bool negate = i < p.size() && (p[i] == L'!' || p[i] == L'^');
      if (negate) ++i;
      bool in = false;
      // A ] in the first place is a member, not the end, so []a] is the set of ] and a.
      size_t first = i;
      while (i < p.size() && (p[i] != L']' || i == first)) {
        wchar_t lo = p[i];
        if (lo == L'\\' && i + 1 < p.size()) lo = p[++i];
        wchar_t hi = lo;
        // A - is a range only with something other than ] after it: [a-] holds a and -.
        if (i + 2 < p.size() && p[i + 1] == L'-' && p[i + 2] != L']') {
          hi = p[i + 2];
          i += 2;
        }
        if (c >= lo && c <= hi) in = true;
        ++i;
      }
      if (i < p.size()) {  // a closed set
        at = i + 1;
        return in != negate;
      }
      // An unclosed [ is itself.
    }
    return p[at++] == c;
  };
  while (ti < t.size()) {
    if (pi < p.size() && p[pi] == L'*') {
      starP = ++pi;
      starT = ti;
      continue;
    }
    size_t at = pi;
    if (pi < p.size() && one(at, t[ti])) {
      pi = at;
      ++ti;
      continue;
    }
    if (starP == std::wstring::npos) return false;
    pi = starP;
    ti = ++starT;
  }
  while (pi < p.size() && p[pi] == L'*') ++pi;
  // The text is used up and trailing stars have matched nothing, so a pattern element still left
  // over means no match.
  return pi == p.size();
}

// Only an exact name can use the display-name index; a prefix or glob walks all nodes and tests
// the model objects. The index result is sorted by key to give the order the walk already has.
int findNodes(const Job& job, const FindArgs& args) {
  DbDatabase& db = job.file.database();
  std::vector<DbNode*> nodes;
  std::string asked;
  nlohmann::ordered_json head;
  head["file"] = job.file.name();
  if (args.byPrefix() || args.byGlob()) {
    bool prefix = args.byPrefix();
    std::wstring pattern = wideFromUtf8(prefix ? args.prefix : args.glob).toWString();
    asked = (prefix ? "beginning with " : "matching ") + Output::quoted(prefix ? args.prefix : args.glob);
    head[prefix ? "prefix" : "glob"] = prefix ? args.prefix : args.glob;
    for (const Row& r : allRows(db)) {
      if (r.node->type() != KvObj::kType) continue;
      std::wstring name = static_cast<const KvObj*>(r.node)->displayName().toWString();
      // `compare` looks at no more of the name than the prefix is long: for "Pu", "Pump" is cut to
      // "Pu" and fits, while "P" is too short and differs. An empty prefix fits every name.
      if (prefix ? name.compare(0, pattern.size(), pattern) == 0 : globMatches(pattern, name))
        nodes.push_back(r.node);
    }
  } else {
    RWClassicWString wide = wideFromUtf8(args.name);
    asked = Output::quoted(wide);
    head["name"] = args.name;
    nodes = db.displayNameMap().nodes(wide);
    std::sort(nodes.begin(), nodes.end(), [](const DbNode* a, const DbNode* b) { return a->key() < b->key(); });
  }
  if (nodes.empty()) return job.fail(kExitFailed, "no node named " + asked + " in " + job.file.name());
  std::vector<Row> rows;
  rows.reserve(nodes.size());
  for (DbNode* n : nodes) rows.push_back({n, 0});
  std::string label = "finding " + asked;
  job.out.out() << (args.json ? jsonText(job, rows, false, label, head) : textOf(job, rows, label));
  return kExitOk;
}

}  // namespace kvmodel
