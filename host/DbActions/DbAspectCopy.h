// The aspect action that copies one kind of aspect from the origin of a copy
// onto the copy. Modules derive from it and register their copier in
// KvExAspectActionsMap::the().dbObjCopyList; it then runs after every creator
// that makes a copy (DbObjCreator with an originId). Its act finds the origin
// and hands each of the origin's aspects of copiedAspectType() to
// copyAspect, when acceptsOrigin agrees. Not owned by the list; the module
// keeps it alive while registered.
#ifndef KV_HOST_DBACTIONS_DBASPECTCOPY_H
#define KV_HOST_DBACTIONS_DBASPECTCOPY_H

#include <kestrelmodel/host/KvHostExport.h>

#include <kestrelmodel/host/Database/DbObjAspect.h>
#include <kestrelmodel/host/KvExecute/KvExAspectAction.h>

class DbObj;

class KVHOST_API DbAspectCopy : public KvExAspectAction {
 public:
  DbAspectCopy() = default;
  DbAspectCopy(const DbAspectCopy&) = default;
  DbAspectCopy& operator=(const DbAspectCopy&) = default;
  ~DbAspectCopy() override;

  // True when the current action is no copying creator, or when its origin
  // is gone or refused by acceptsOrigin (nothing to copy); otherwise true
  // when copyAspect succeeded for every aspect handed to it.
  bool act() override;

  // The aspect type this copier copies.
  virtual DbObjAspect::Type copiedAspectType() const = 0;
  // Whether aspects of `origin` are copied at all.
  virtual bool acceptsOrigin(const DbObj& origin) const = 0;
  // Copies one aspect of the origin onto `copy`; false fails the creator's run.
  virtual bool copyAspect(const DbObjAspect& originAspect, DbObj& copy) = 0;
};

#endif
