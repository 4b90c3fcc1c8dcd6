// What observers are told: observer data (one class per kind of change) and
// the observer act, one observer's receiver of notifications.
//
// Observer data handed to an observer is the caller's; an observer must not
// keep the pointer beyond the call.
#ifndef KV_HOST_APIBASEKV_APIOBJOBSERVERDATA_H
#define KV_HOST_APIBASEKV_APIOBJOBSERVERDATA_H

#include <kestrelmodel/host/KvHostExport.h>

#include <kestrelmodel/host/ApiBaseKv/ApiKey.h>
#include <kestrelmodel/host/RW/RWClassicWString.h>

class KVHOST_API ApiObjObserverData {
 public:
  // 16 switch to persistent, 17 switch to transient, 18 display-name change,
  // 19 description change; applications use other values for their own data.
  using Type = int;
  explicit ApiObjObserverData(Type t) : type_(t) {}
  virtual ~ApiObjObserverData() = default;
  Type type() const { return type_; }
  // An owned copy of the same dynamic type (delayed notifications keep copies).
  // Classes that carry data override it; the base copies the type alone.
  virtual ApiObjObserverData* clone() const { return new ApiObjObserverData(*this); }

 private:
  Type type_;
};

// Observer data that carries nothing beyond its type.
class KVHOST_API ApiObjObserverDefaultData : public ApiObjObserverData {
 public:
  using ApiObjObserverData::ApiObjObserverData;
  ApiObjObserverData* clone() const override { return new ApiObjObserverDefaultData(*this); }
};

class KVHOST_API ApiObjSetDisplayNameObserverData : public ApiObjObserverData {
 public:
  ApiObjSetDisplayNameObserverData(Type t, const RWClassicWString& oldName) : ApiObjObserverData(t), old_(oldName) {}
  const RWClassicWString& oldDisplayName() const { return old_; }
  ApiObjObserverData* clone() const override { return new ApiObjSetDisplayNameObserverData(*this); }

 private:
  RWClassicWString old_;
};

class KVHOST_API ApiObjSetDescriptionObserverData : public ApiObjObserverData {
 public:
  ApiObjSetDescriptionObserverData(Type t, const RWClassicWString& oldText) : ApiObjObserverData(t), old_(oldText) {}
  const RWClassicWString& oldDescription() const { return old_; }
  ApiObjObserverData* clone() const override { return new ApiObjSetDescriptionObserverData(*this); }

 private:
  RWClassicWString old_;
};

// One observer. Each operation answers true when the observer took the news;
// a false answer fails the notifying action. The default answers true.
class KVHOST_API ApiBaseObserverAct {
 public:
  virtual ~ApiBaseObserverAct() = default;
  virtual bool objSetAsPersistent(const ApiId&, ApiObjObserverData*) { return true; }
  virtual bool objSetAsTransient(const ApiId&, ApiObjObserverData*) { return true; }
  virtual bool objSetDisplayName(const ApiId&, ApiObjObserverData*) { return true; }
  virtual bool objSetDescription(const ApiId&, ApiObjObserverData*) { return true; }
  // Any other change (actions that have no operation of their own here).
  virtual bool objModified(const ApiId&, ApiObjObserverData*) { return true; }
};

#endif
