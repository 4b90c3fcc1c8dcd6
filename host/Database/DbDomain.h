// A domain: an object that owns child nodes, kept ordered by their own key
// component. New children get the next free component (1, 2, ...) unless a
// component is asked for. A domain may hold a document (documentRef): it then
// stands for that document's contents (an instance domain, an internal
// database).
#ifndef KV_HOST_DATABASE_DBDOMAIN_H
#define KV_HOST_DATABASE_DBDOMAIN_H

#include <kestrelmodel/host/KvHostExport.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include <kestrelmodel/host/Database/DbDocument.h>
#include <kestrelmodel/host/Database/DbObj.h>

class KVHOST_API DbDomain : public DbObj {
 public:
  DbDomain() { flags_ |= kDomainFlag; }
  // Deletes every child still owned, and everything below them, without
  // recursion: a chain of domains may be deeper than the stack.
  ~DbDomain() override;

  Type type() const override { return kDomainType; }
  bool isDomain() const override { return true; }
  DbDatabase* database() override { return db_; }
  const DbDatabase* database() const override { return db_; }
  DbIterator* createIterator(const DbNodeFilter* filter) const override;
  void setData(const ApiKey& key, DbDomain* domain) override;

  // Takes `node` over as a child under `component` (0: the next free one).
  // Fails, taking nothing, when the component is in use, when no free one is
  // left (the last, 4294967295, was handed out), or when the node already
  // has a domain of its own.
  bool addChild(DbNode* node, ApiProtoKey component = 0);
  // Puts back a node detached from this domain, under its old key.
  bool reattachChild(DbNode* node);
  // Puts back `n` nodes detached from this domain, each a database object,
  // `nodes[i].second` under the component `nodes[i].first` (its old key's).
  // The components increase and lie past the last child's: the nodes join
  // at the end in one go, without being read. False, taking none, when the
  // components are not so.
  bool reattachObjsAtEnd(const std::pair<uint32_t, DbNode*>* nodes, size_t n);
  // Takes `node` out of the child list without deleting it; the caller owns
  // it then. The node keeps its key and domain pointer (see DbNode).
  bool detachChild(DbNode* node);
  // Detaches and deletes.
  bool deleteChild(DbNode* node);

  DbNode* child(ApiProtoKey component) const;
  const std::vector<DbNode*>& children() const { return children_; }
  // Makes room for `count` children in all, so that as many join without
  // the list growing step by step (and growing it at least twofold, so
  // that many small additions stay amortised).
  void reserveChildren(size_t count) {
    if (count > children_.capacity()) children_.reserve(std::max(count, 2 * children_.capacity()));
  }
  // Makes the pages of the room reserved for the children at the places
  // [from, to) (past those there are) at once, rather than one page fault
  // at a time as they join; places that lie apart may be made side by side.
  void makeRoomPages(size_t from, size_t to) const;
  size_t childCount() const { return children_.size(); }
  // The next component a new child would get; 0 when the domain has handed
  // out its last one (4294967295) and takes no new child without one asked for.
  ApiProtoKey nextFreeComponent() const {
    return nextComponent_ <= UINT32_MAX ? static_cast<uint32_t>(nextComponent_) : 0;
  }

  // The node under `key` taken from this domain (its components after this
  // domain's key); the empty key names the domain itself. Null when none.
  DbNode* domainKeyToNode(const ApiKey& key) const;
  // The same node as a database object: null when there is none, or when it
  // is no database object.
  DbObj* domainKeyToObj(const ApiKey& key) const;
  // The node under `key` taken from the database root.
  DbNode* databaseKeyToNode(const ApiKey& key) const;

  // This domain's key, kept since setData (the empty key for a database or
  // a domain in none). The keys of the nodes below are computed from it in
  // one step, and share its components.
  const ApiKey& pathKey() const { return pathKey_; }

  const ApiDocumentRef& documentRef() const { return documentRef_; }
  void setDocumentRef(const ApiDocumentRef& d) { documentRef_ = d; }

 protected:
  // Deletes every child and everything below them (see the destructor).
  void deleteChildren();
  // Databases point at themselves.
  void setOwnDatabase(DbDatabase* db) { db_ = db; }

 private:
  size_t lowerBound(uint32_t component) const;
  // The child of `component` as a database object, or null.
  DbObj* childObj(uint32_t component) const;
  // The domain that holds the node under the non-empty key `parts[0 .. n)`
  // (all but the last component walked from here); null when the walk
  // leaves the tree.
  const DbDomain* holderOf(const uint32_t* parts, uint32_t n) const;
  // Keep runFirst_, runLength_ and nonObjChildren_ after `node` joined the
  // list at `pos`, or left it from there.
  void noteJoined(const DbNode* node, size_t pos);
  void noteLeft(const DbNode* node, size_t pos);
  // The whole list is one run when its components leave no gap.
  void noteSpan();
  // After the whole list was taken.
  void forgetChildren();
  // After setData: the domains below learn their database and key.
  void updateBelow();

  std::vector<DbNode*> children_;  // owned; ordered by key component
  uint64_t nextComponent_ = 1;     // past the last component: none left
  // The first runLength_ children have the components runFirst_,
  // runFirst_ + 1, ...: the child of such a component is found at the
  // component minus runFirst_, without reading a node (all of them when the
  // components leave no gap, as when each child got the next free one).
  // Kept after every change of the list; it may fall short of the longest
  // such run, never exceed it.
  uint32_t runFirst_ = 0;
  uint32_t runLength_ = 0;
  uint32_t nonObjChildren_ = 0;  // children that are no database object
  DbDatabase* db_ = nullptr;       // the database this domain lies in
  ApiKey pathKey_;
  ApiDocumentRef documentRef_;
};

#endif
