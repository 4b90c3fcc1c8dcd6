// A filter of attribute types: every type passes to begin with (allOn) or
// none does, and single types are then switched on or off.
#ifndef KV_HOST_ATTRIBUTES_ATTRTYPEFILTER_H
#define KV_HOST_ATTRIBUTES_ATTRTYPEFILTER_H

#include <kestrelmodel/host/KvHostExport.h>

#include <kestrelmodel/host/Attributes/AttrObj.h>
#include <kestrelmodel/host/RT/RTTypeFilter.h>

class KVHOST_API AttrTypeFilter : public RTTypeFilter<AttrObj::Type> {
 public:
  explicit AttrTypeFilter(bool allOn) : RTTypeFilter<AttrObj::Type>(allOn) {}
};

#endif
