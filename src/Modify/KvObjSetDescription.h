// The undoable change of a model object's description: normalised like a
// display name, stored through KvObj::setDescription, observers told with
// observer data 19 carrying the old text. No aspect data; the display-name
// index is not involved.
#ifndef KV_SRC_MODIFY_KVOBJSETDESCRIPTION_H
#define KV_SRC_MODIFY_KVOBJSETDESCRIPTION_H

#include <kestrelmodel/host/KvExecute/KvExAction.h>
#include <kestrelmodel/Export/KvExport.h>
#include <kestrelmodel/host/RW/RWClassicCString.h>
#include <kestrelmodel/host/RW/RWClassicWString.h>

class KvObj;

class KV_API KvObjSetDescription : public KvExAction {
 public:
  // `object` must outlive the action.
  KvObjSetDescription(KvObj& object, const RWClassicWString& newText);
  KvObjSetDescription(const KvObjSetDescription& other);
  ~KvObjSetDescription() override;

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

  void adjustNewDescription();
  KvObj& kvObj() const;

  RWClassicWString oldDescription;  // the text just before act replaced it
  RWClassicWString newDescription;  // the text to set; normalised by act
};

// Changes the description through KvObjSetDescription from narrow (UTF-8)
// text; answers what execute answers.
KV_API bool kvObjSetNonWideStringDescription(KvObj& object, const RWClassicCString& text);

#endif
