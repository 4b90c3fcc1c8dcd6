/*
 * Decides by object type whether a node passes, and remembers the verdicts. They hold for one
 * catalogue generation, so a change of generation empties the list before it is searched.
 */
#include <kestrelmodel/host/Database/DbNodeFilter.h>

#include <kestrelmodel/host/Database/DbObj.h>

const DbVoidFilter DbVoidFilter::theFilter_;

bool DbApiTypeFilter::accept(DbNode& node) const {
  const DbObj* obj = node.asDbObj();
  if (!obj) return false;
  ApiObjType::Type t = obj->objType();
  unsigned gen = ApiObjTypeCatalogue::generation();
  if (gen != generation_) {
    verdicts_.clear();
    generation_ = gen;
  }
  for (const auto& [type, verdict] : verdicts_)
    if (type == t) return verdict;
  bool v = decide(t);
  // From the 65th distinct type on, verdicts are worked out afresh, which bounds the linear
  // search.
  if (verdicts_.size() < 64) verdicts_.emplace_back(t, v);
  return v;
}

bool DbApiTypeFilter::decide(ApiObjType::Type type) const {
  ApiObjType t(type);
  // Types switched off are tried first, so they win over both allOn_ and on_.
  for (auto off : off_)
    if (t.isOfType(off)) return false;
  if (allOn_) return true;
  for (auto on : on_)
    if (t.isOfType(on)) return true;
  return false;
}

