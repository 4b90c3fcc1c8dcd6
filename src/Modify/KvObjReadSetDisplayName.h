// Sets a model object's display name while its file is read: the name is
// stored exactly as read (no normalisation), there is no undo, and the
// aspect actions of kvObjReadSetDisplayNameList get the name the object had
// when this action was built (aspect data 0, an owned copy).
//
// Reading a file runs one per model object. Where no aspect action is
// registered in that list and no observer is registered, executing one
// would only set the name: readName then sets it without building one.
#ifndef KV_SRC_MODIFY_KVOBJREADSETDISPLAYNAME_H
#define KV_SRC_MODIFY_KVOBJREADSETDISPLAYNAME_H

#include <kestrelmodel/host/ApiBaseKv/ApiData.h>
#include <kestrelmodel/host/KvExecute/KvExAction.h>
#include <kestrelmodel/Export/KvExport.h>

class KvObj;

class KV_API KvObjReadSetDisplayName : public KvExAction {
 public:
  // `object` must outlive the action. Fixes the aspect data now.
  KvObjReadSetDisplayName(KvObj& object, const RWClassicWString& name);
  // Copies the name; the aspect data is what KvExAction's copy gives.
  KvObjReadSetDisplayName(const KvObjReadSetDisplayName& other);
  ~KvObjReadSetDisplayName() override;

  // Whether executing one now reaches anyone but its object: an aspect
  // action of kvObjReadSetDisplayNameList, or an observer.
  static bool isHeard();
  // Gives `object` the name read, as executing one on it does: through one
  // when it is heard, else by setting the name alone.
  static void readName(KvObj& object, const RWClassicWString& name);
  // The same, taking the name over where no one hears it.
  static void readName(KvObj& object, RWClassicWString&& name);

 private:
  bool act() override;
  KvExAspectActionList& aspectActionTypeList() const override;
  RTAutoPtr<KvExAction> createUndoAction() override;
  void initAspectActionsData();

  ApiDisplayName newDisplayName;
};

#endif
