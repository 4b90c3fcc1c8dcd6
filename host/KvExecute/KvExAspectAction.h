// Aspect actions: work that other modules attach to an action. A module
// registers aspect actions in one of the process-lifetime lists of
// KvExAspectActionsMap; every action names its list (aspectActionTypeList),
// and the framework runs each aspect action of that list right after the
// action's act, with the aspect data the action set.
#ifndef KV_HOST_KVEXECUTE_KVEXASPECTACTION_H
#define KV_HOST_KVEXECUTE_KVEXASPECTACTION_H

#include <kestrelmodel/host/KvHostExport.h>

#include <atomic>
#include <string>
#include <vector>

#include <kestrelmodel/host/ApiBaseKv/ApiData.h>
#include <kestrelmodel/host/Database/DbObjAspect.h>

class KvExAction;

// The data an action hands its aspect actions, by aspect type. setAspectData
// keeps a reference (the data must outlive the run); copyAspectData keeps an
// owned copy. Setting a type again replaces the earlier entry. Copying a list
// copies references as references and owned data as new owned copies.
class KVHOST_API KvExAspectActionDataList {
 public:
  KvExAspectActionDataList() = default;
  KvExAspectActionDataList(const KvExAspectActionDataList& o);
  KvExAspectActionDataList& operator=(const KvExAspectActionDataList& o);
  // Inline: most actions hand no data, and the run ends in no call.
  ~KvExAspectActionDataList() {
    if (!entries_.empty()) clear();
  }

  void setAspectData(DbObjAspect::Type type, ApiData& data);
  void copyAspectData(DbObjAspect::Type type, const ApiData& data);
  // The data of `type`, or null.
  ApiData* aspectData(DbObjAspect::Type type) const;
  // The types that have data, in the order they were first set.
  std::vector<DbObjAspect::Type> types() const;
  size_t size() const { return entries_.size(); }
  // The heap the list holds: its entries and the data it owns.
  size_t heapBytes() const;
  void clear();

 private:
  struct Entry {
    DbObjAspect::Type type;
    ApiData* data;
    bool owned;
  };
  // Replaces the entry of entry.type, or appends it; takes owned data over.
  void put(Entry entry);

  std::vector<Entry> entries_;
};

class KVHOST_API KvExAspectAction {
 public:
  virtual ~KvExAspectAction() = default;
  // Whether the action's object lacks an aspect this aspect action would make
  // first (and of which secondary type). The default makes none.
  virtual bool shouldCreate(DbObjAspect::SecondaryType& type) const;
  // Makes that aspect; false when it could not.
  virtual bool create(DbObjAspect& aspect);
  // Whether a failed create fails the whole action.
  virtual bool abortActionIfCreateFailed() const { return false; }
  // Whether to run at all for the current action.
  virtual bool shouldExecute() const { return true; }
  // The work; false fails the action (which is then taken back).
  virtual bool act() = 0;
  // Called when the action fails after this aspect action acted; undoes its
  // own part. The default has nothing to undo.
  virtual bool executeFailureUndo(DbObjAspect::Type type, KvExAction& action, const KvExAction& undoAction);
  virtual void cleanAspectUndoData() {}

  // While act runs: the action being executed and its aspect data.
  KvExAction* currentAction() const { return current_; }
  ApiData* aspectData(DbObjAspect::Type type) const;

 private:
  friend class KvExAction;
  KvExAction* current_ = nullptr;  // set by the framework around act
};

// A list of aspect actions; it does not own them (modules keep theirs alive
// as long as they are registered).
class KVHOST_API KvExAspectActionList {
 public:
  explicit KvExAspectActionList(std::string name, bool locked = false) : name_(std::move(name)), locked_(locked) {}
  KvExAspectActionList(const KvExAspectActionList&) = delete;
  KvExAspectActionList& operator=(const KvExAspectActionList&) = delete;

  // Appends; false for a locked list (the empty list) or a null action.
  bool add(KvExAspectAction* a);
  bool remove(KvExAspectAction* a);
  const std::vector<KvExAspectAction*>& actions() const { return actions_; }
  const std::string& name() const { return name_; }
  bool isEmpty() const { return actions_.empty(); }

 private:
  std::string name_;
  bool locked_;
  std::vector<KvExAspectAction*> actions_;
};

// The process-lifetime lists.
class KVHOST_API KvExAspectActionsMap {
 public:
  // Inline: every action's run asks for its list here.
  static KvExAspectActionsMap& the() {
    KvExAspectActionsMap* m = instance_.load(std::memory_order_acquire);
    return m ? *m : make();
  }

  KvExAspectActionList emptyList{"emptyList", true};  // always empty
  KvExAspectActionList kvObjReadList{"kvObjReadList"};
  KvExAspectActionList kvObjWriteList{"kvObjWriteList"};
  KvExAspectActionList kvObjReadSetDisplayNameList{"kvObjReadSetDisplayNameList"};
  KvExAspectActionList kvObjApprovePersistenceList{"kvObjApprovePersistenceList"};
  KvExAspectActionList kvObjApproveTransienceList{"kvObjApproveTransienceList"};
  KvExAspectActionList wmObjSetDisplayNameList{"wmObjSetDisplayNameList"};
  KvExAspectActionList wmObjSetDescriptionList{"wmObjSetDescriptionList"};
  KvExAspectActionList wmObjComputeDisplayNameList{"wmObjComputeDisplayNameList"};
  KvExAspectActionList dbObjCreateList{"dbObjCreateList"};
  KvExAspectActionList dbObjCopyList{"dbObjCopyList"};
  KvExAspectActionList dbObjDeleteList{"dbObjDeleteList"};
  KvExAspectActionList dbReadList{"dbReadList"};
  KvExAspectActionList dbWriteList{"dbWriteList"};

 private:
  KvExAspectActionsMap() = default;
  static KvExAspectActionsMap& make();
  static std::atomic<KvExAspectActionsMap*> instance_;  // set once made
};

#endif
