// Node filters and iterators over a node's children.
#ifndef KV_HOST_DATABASE_DBNODEFILTER_H
#define KV_HOST_DATABASE_DBNODEFILTER_H

#include <kestrelmodel/host/KvHostExport.h>

#include <vector>

#include <kestrelmodel/host/ApiBaseKv/ApiObjType.h>
#include <kestrelmodel/host/Database/DbNode.h>
#include <kestrelmodel/host/RT/RTTypeFilter.h>

class KVHOST_API DbNodeFilter {
 public:
  virtual ~DbNodeFilter() = default;
  // Whether `node` passes.
  virtual bool accept(DbNode& node) const = 0;
};

// Filters nothing out.
class KVHOST_API DbVoidFilter : public DbNodeFilter {
 public:
  bool accept(DbNode&) const override { return true; }
  static const DbVoidFilter theFilter_;
};

// Passes nodes by node type code.
class KVHOST_API DbTypeFilter : public DbNodeFilter, public RTTypeFilter<DbNode::Type> {
 public:
  explicit DbTypeFilter(bool allOn = true) : RTTypeFilter<DbNode::Type>(allOn) {}
  bool accept(DbNode& node) const override { return isTypeOn(node.type()); }
};

// Passes database objects by object type: an object passes when it is of
// (ApiObjType::isOfType) some type switched on and of no type switched off.
// Nodes that are no database objects never pass.
class KVHOST_API DbApiTypeFilter : public DbNodeFilter {
 public:
  // allOn: every object type passes to begin with.
  explicit DbApiTypeFilter(bool allOn = false) : allOn_(allOn) {}
  void setTypeOn(ApiObjType::Type t) { on_.push_back(t); verdicts_.clear(); }
  void setTypeOff(ApiObjType::Type t) { off_.push_back(t); verdicts_.clear(); }
  bool accept(DbNode& node) const override;

 private:
  bool decide(ApiObjType::Type t) const;

  bool allOn_;
  std::vector<ApiObjType::Type> on_, off_;
  // Verdicts by object type, remembered: a walk meets few distinct types, and
  // asking the catalogue each time would cost more than the walk itself.
  mutable std::vector<std::pair<ApiObjType::Type, bool>> verdicts_;
  mutable unsigned generation_ = ~0u;  // the catalogue's, when verdicts_ was filled
};

// Walks a list of nodes: next() moves on and answers whether there was one;
// current() is the node stood on, read after a successful next().
class KVHOST_API DbIterator {
 public:
  virtual ~DbIterator() = default;
  virtual bool next() = 0;
  virtual DbNode* current() const = 0;
};

// Over a domain's children that pass a filter. The domain must not gain or
// lose children while the iterator is used.
class KVHOST_API DbChildIterator final : public DbIterator {
 public:
  // The void filter is taken as no filter (it would pass every child anyway).
  DbChildIterator(const std::vector<DbNode*>& children, const DbNodeFilter* filter)
      : children_(children), filter_(filter == &DbVoidFilter::theFilter_ ? nullptr : filter) {}
  bool next() override { return step(); }
  DbNode* current() const override { return current_; }
  // The list walked when every child passes (no filter), else null: a walk
  // that owns the iterator may then go over the list itself.
  const std::vector<DbNode*>* unfiltered() const { return filter_ ? nullptr : &children_; }
  // next() without the virtual call, for walks that know the iterator's class.
  bool step() {
    while (pos_ < children_.size()) {
      DbNode* n = children_[pos_++];
      if (!filter_ || filter_->accept(*n)) {
        current_ = n;
        return true;
      }
    }
    current_ = nullptr;
    return false;
  }

 private:
  const std::vector<DbNode*>& children_;
  const DbNodeFilter* filter_;  // not owned; null: all pass
  size_t pos_ = 0;
  DbNode* current_ = nullptr;
};

#endif
