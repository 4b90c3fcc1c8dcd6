#include "Database/DbNodeFilter.h"

#include "Database/DbObj.h"

const DbVoidFilter DbVoidFilter::theFilter_;

bool DbApiTypeFilter::accept(DbNode& node) const {
  auto* obj = dynamic_cast<DbObj*>(&node);
  if (!obj) return false;
  ApiObjType t;
  obj->getApiType(t);
  for (auto off : off_)
    if (t.isOfType(off)) return false;
  if (allOn_) return true;
  for (auto on : on_)
    if (t.isOfType(on)) return true;
  return false;
}

bool DbChildIterator::next() {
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
