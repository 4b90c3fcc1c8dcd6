// A set of type codes that pass, starting from "all pass" or "none pass".
#ifndef KV_HOST_RT_RTTYPEFILTER_H
#define KV_HOST_RT_RTTYPEFILTER_H

#include <kestrelmodel/host/KvHostExport.h>

#include <unordered_set>

template <class TypeT>
class KVHOST_API RTTypeFilter {
 public:
  explicit RTTypeFilter(bool allOn = true) : allOn_(allOn) {}
  virtual ~RTTypeFilter() = default;

  void setTypeOn(const TypeT& t) { if (allOn_) exceptions_.erase(t); else exceptions_.insert(t); }
  void setTypeOff(const TypeT& t) { if (allOn_) exceptions_.insert(t); else exceptions_.erase(t); }
  bool isTypeOn(const TypeT& t) const { return allOn_ != (exceptions_.count(t) != 0); }

 private:
  bool allOn_;
  std::unordered_set<TypeT> exceptions_;  // types whose state differs from allOn_
};

#endif
