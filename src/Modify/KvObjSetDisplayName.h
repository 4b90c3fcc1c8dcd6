// The undoable rename of a model object. act normalises the new name to what
// survives a conversion to the narrow encoding and back, keeps the current
// name as the old one (handed to the aspect actions of
// wmObjSetDisplayNameList as aspect data 0, 9 and 10, and to observers as
// observer data 18), and stores the new name through KvObj::setDisplayName,
// which keeps the display-name index in step. Its undo is a rename back.
#ifndef KV_SRC_MODIFY_KVOBJSETDISPLAYNAME_H
#define KV_SRC_MODIFY_KVOBJSETDISPLAYNAME_H

#include <kestrelmodel/host/ApiBaseKv/ApiData.h>
#include <kestrelmodel/host/KvExecute/KvExAction.h>
#include <kestrelmodel/Export/KvExport.h>
#include <kestrelmodel/host/RW/RWClassicCString.h>
#include <kestrelmodel/host/RW/RWClassicWString.h>

class KvObj;

class KV_API KvObjSetDisplayName : public KvExAction {
 public:
  // `object` must outlive the action.
  KvObjSetDisplayName(KvObj& object, const RWClassicWString& newName);
  KvObjSetDisplayName(const KvObjSetDisplayName& other);
  ~KvObjSetDisplayName() override;

 private:
  bool executeOneObserver(ApiBaseObserverAct* observer) override;
  bool act() override;
  KvExAspectActionList& aspectActionTypeList() const override;
  RTAutoPtr<KvExAction> createUndoAction() override;
  RTAutoPtr<ApiObjObserverData> observerData() const override;
  size_t historyBytes() const override;
  bool changesOnlyItsObject() const override { return true; }
  bool undoChangesOnlyItsObject() const override { return true; }
  bool actsAloneWhereUnheard() const override;
  std::string historyLabel(bool redoing) const override;

  void adjustNewDisplayName();
  void initAspectActionsData();
  KvObj& kvObj() const;

  ApiDisplayName oldDisplayName;  // the name just before act replaced it
  ApiDisplayName newDisplayName;  // the name to set; normalised by act
};

// Renames through KvObjSetDisplayName a name held as narrow (UTF-8) text;
// answers what execute answers.
KV_API bool kvObjSetNonWideStringDisplayName(KvObj& object, const RWClassicCString& name);

#endif
