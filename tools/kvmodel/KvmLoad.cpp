/*
 * Turns the text of a dump into nodes, one line at a time. `loadDump` checks the head line, parses
 * each later record and passes it to `createNodeOf`, which finds the parent and picks an allocator
 * and a creator by node type. Both creators finish in `fillNode`, so object type, attributes and
 * application objects are handled alike. The step that fails can leave its reason in the caller's
 * `why`, which ends up in the error line. The first failure stops the load without removing nodes
 * already made; undoing them is left to the caller's transaction.
 */
#include "KvmLoad.h"

#include <kestrelmodel/Create/KvObjAllocator.h>
#include <kestrelmodel/host/ApiBaseTools/ApiErrStream.h>
#include <kestrelmodel/host/Attributes/AttrMgr.h>
#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/DbActions/DbObjSetGlobalUniqueId.h>
#include <kestrelmodel/Model/KvObj.h>
#include <kestrelmodel/Modify/KvObjSetDescription.h>
#include <kestrelmodel/Modify/KvObjSetDisplayName.h>
#include "KvmObjCreator.h"

namespace kvmodel {
namespace {

// What both creators put into the new node beyond its name: object type,
// attributes at their levels, application objects.
bool fillNode(DbObj& obj, const NodeContent& c, std::string& why) {
  obj.setObjType(c.objectType);
  for (const NodeContent::Attribute& a : c.attributes) {
    const DbDomain* level = obj.domain();
    // Level 0 is the domain that holds the object, and each further level is one domain up: level
    // 2 takes two steps. Climbing past the top gives null, reported below.
    for (unsigned i = 0; i < a.level && level; ++i) level = level->domain();
    AttrMgr* mgr = level ? obj.levelAttrMgr(*level) : nullptr;
    if (!mgr) {
      why = "attribute level " + std::to_string(a.level) + " is above the database";
      return false;
    }
    // A refused attribute is explained from its name alone: empty, or else taken as a duplicate at
    // that level.
    if (!mgr->add(AttrObj(RWClassicCString(a.name), a.type, a.value))) {
      why = a.name.empty() ? "an attribute has an empty name"
                           : "two attributes at level " + std::to_string(a.level) + " are called " + Output::quoted(a.name);
      return false;
    }
  }
  for (const DbAppObj& app : c.appObjs) {
    // Looked up before it is set, so that a repeated name is reported as an error in the dump.
    if (obj.findAppObj(app.name())) {
      why = "two application objects are called " + Output::quoted(app.name().str());
      return false;
    }
    obj.setAppObj(app);
  }
  return true;
}

// The base class is given the name and id and starts from persistent behaviour, so the constructor
// sets the record's own tag over it. Filling waits for the base step to succeed. Content and `why`
// are held by reference and must outlive the creator.
class LoadObjCreator : public KvmObjCreator {
 public:
  LoadObjCreator(const NodeContent& c, const std::string& utf8Name, std::string& why)
      : KvmObjCreator(utf8Name, c.globalUniqueId), content_(c), why_(why) {
    setBehaviorTag(c.behaviour);
  }
  bool specificAct() override { return KvmObjCreator::specificAct() && fillNode(object(), content_, why_); }

 private:
  const NodeContent& content_;
  std::string& why_;
};

// For nodes that are not model objects. DbObjCreator is given only the behaviour here, so a global
// unique id is set by its own action, and a null one is skipped.
class LoadNodeCreator : public DbObjCreator {
 public:
  LoadNodeCreator(const NodeContent& c, std::string& why) : DbObjCreator(c.behaviour), content_(c), why_(why) {}
  bool specificAct() override {
    if (!content_.globalUniqueId.isNull()) {
      DbObjSetGlobalUniqueId setId(object(), content_.globalUniqueId);
      if (!setId.execute()) {
        why_ = "the global unique id could not be set";
        return false;
      }
    }
    return fillNode(object(), content_, why_);
  }

 private:
  const NodeContent& content_;
  std::string& why_;
};

// Makes nodes of any type the node factory knows.
class NodeAllocator : public DbObjAllocator {
 public:
  NodeAllocator(DbDomain& domain, DbNode::Type type, ApiProtoKey component)
      : DbObjAllocator(domain, component), type_(type) {}
  DbNode::Type objType() const override { return type_; }

 private:
  DbNode::Type type_;
};

}  // namespace

// `c.key` needs at least one component. With exactly one, the parent key is empty and the database
// itself is the parent.
DbObj* createNodeOf(const Job& job, const NodeContent& c, std::string& why) {
  DbDatabase& db = job.file.database();
  ApiKey parentKey = c.key;
  parentKey.resize(parentKey.length() - 1);
  DbNode* parentNode = parentKey.isEmpty() ? &db : db.databaseKeyToNode(parentKey);
  if (!parentNode || !parentNode->isDomain()) {
    why = parentNode ? "node " + parentKey.toString() + " is a " + Output::nodeKind(*parentNode) + ", not a domain"
                     : "no domain " + parentKey.toString() + " for it (a domain comes before its nodes)";
    return nullptr;
  }
  auto& parent = static_cast<DbDomain&>(*parentNode);
  if (parent.child(c.key.last())) {
    why = "key " + c.key.toString() + " is there twice";
    return nullptr;
  }
  // Old reports are cleared so that a report quoted in `why` comes from this creation.
  apiErr.clear();
  DbObj* node = nullptr;
  if (c.type == KvObj::kType) {
    std::string utf8Name;
    // A name with no exact UTF-8 form cannot go through the creator; the object is made with an
    // empty name and gets the wide one afterwards.
    bool exact = exactUtf8(c.name, utf8Name);
    KvObjAllocator allocator(parent, c.key.last());
    LoadObjCreator creator(c, exact ? utf8Name : std::string(), why);
    node = allocator.create(creator);
    if (node) {
      (void)creator.delegateCreationObservers();  // an observer's refusal cannot take a creation back
      auto* obj = static_cast<KvObj*>(node);
      // From here on a failure answers null although the node already exists, so the caller must
      // not keep the database as it stands.
      if (!exact && !KvObjSetDisplayName(*obj, c.name).execute()) {
        why = "the display name could not be set: " + job.file.lastReport("refused");
        return nullptr;
      }
      if (!c.description.isNull() && !KvObjSetDescription(*obj, c.description).execute()) {
        why = "the description could not be set: " + job.file.lastReport("refused");
        return nullptr;
      }
    }
  } else {
    NodeAllocator allocator(parent, c.type, c.key.last());
    LoadNodeCreator creator(c, why);
    node = allocator.create(creator);
    if (node) (void)creator.delegateCreationObservers();
  }
  // Keeps a reason that a creator has already given and falls back on the library's last report.
  if (!node && why.empty()) why = "it could not be made: " + job.file.lastReport("the allocator refused");
  // The node made is checked against the record, since a different type would make the database
  // differ from its dump.
  if (node && node->type() != c.type) {
    why = "node type " + std::to_string(c.type) + " is made as type " + std::to_string(node->type());
    return nullptr;
  }
  return node;
}

// `nodes` counts the nodes made so far, also when the load fails midway. Blank lines are skipped
// but still numbered, so error messages give the line's true place in the text.
int loadDump(const Job& job, std::istream& in, const std::string& source, uint64_t& nodes) {
  nodes = 0;
  std::string line;
  uint64_t lineNo = 0;
  bool head = false;
  while (std::getline(in, line)) {
    ++lineNo;
    // `getline` leaves the carriage return of a CRLF line end in place.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    std::string at = source + " line " + std::to_string(lineNo) + ": ";
    // With exceptions turned off, bad text gives a discarded value instead of throwing.
    Json j = Json::parse(line, nullptr, false);
    if (j.is_discarded()) return job.fail(kExitFailed, at + "no JSON object (one node a line)");
    std::string why;
    if (!head) {
      if (!isDumpHead(j, why)) return job.fail(kExitFailed, at + why);
      head = true;
      continue;
    }
    NodeContent content;
    if (!parseNodeRecord(j, content, why)) return job.fail(kExitFailed, at + why);
    if (!createNodeOf(job, content, why))
      return job.fail(kExitFailed, at + "node " + content.key.toString() + ": " + why);
    ++nodes;
  }
  // The loop ends alike on end of input and on a read error. Testing for the error first keeps a
  // failed read from being reported as an empty dump.
  if (in.bad()) return job.fail(kExitFailed, "could not read " + source);
  if (!head) return job.fail(kExitFailed, source + " is empty: a dump begins with its head line");
  return kExitOk;
}

}  // namespace kvmodel
