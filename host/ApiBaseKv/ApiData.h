// Data handed from an action to its aspect actions.
#ifndef KV_HOST_APIBASEKV_APIDATA_H
#define KV_HOST_APIBASEKV_APIDATA_H

#include <kestrelmodel/host/KvHostExport.h>

#include <kestrelmodel/host/RW/RWClassicWString.h>

class KVHOST_API ApiData {
 public:
  virtual ~ApiData() = default;
  // An owned copy of the same dynamic type (for KvExAspectActionDataList::copyAspectData).
  virtual ApiData* clone() const = 0;
};

// Carries one display name.
class KVHOST_API ApiDisplayName : public ApiData {
 public:
  ApiDisplayName() = default;
  explicit ApiDisplayName(const RWClassicWString& n) : name_(n) {}
  ApiData* clone() const override { return new ApiDisplayName(*this); }
  RWClassicWString& name() { return name_; }
  const RWClassicWString& name() const { return name_; }

 private:
  RWClassicWString name_;
};

#endif
