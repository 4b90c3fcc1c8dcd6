// A ready creator of model objects, for the common case: a name, a
// description and a behaviour (persistent or transient), with the global
// unique id the caller gives (KvGlobalUniqueIdGenerator makes real ones).
// KvObjCreator gives the new object its name and id; this class adds the
// description and answers what KvObjCreator leaves open: the aspect actions
// are those modules register for new objects (DbObjCreator's list), and the
// creation has no undo of its own (undoing the creation step deletes the
// node, and its name, id and description with it).
//
//   KvObjAllocator allocator(domain);
//   KvObjBasicCreator creator("Bracket", "steel, 2 mm", kBehaviorPersistent, ids.next());
//   if (DbObj* made = allocator.create(creator)) creator.delegateCreationObservers();
#ifndef KV_SRC_CREATE_KVOBJBASICCREATOR_H
#define KV_SRC_CREATE_KVOBJBASICCREATOR_H

#include <string_view>

#include <kestrelmodel/Create/KvObjCreator.h>
#include <kestrelmodel/Export/KvExport.h>

class KV_API KvObjBasicCreator : public KvObjCreator {
 public:
  // Name and description are UTF-8. No object yet: the allocator points the
  // creator at the new node.
  KvObjBasicCreator(std::string_view name, std::string_view description,
                    ApiObjBehaviorTag behavior = kBehaviorPersistent, const ApiGlobalUniqueId& id = {});
  KvObjBasicCreator(const KvObjBasicCreator& other);
  ~KvObjBasicCreator() override;

  const RWClassicCString& descriptionText() const { return description_; }

  // Gives the new object its description (decoded from UTF-8, as names are).
  bool specificAct() override;
  KvExAspectActionList& aspectActionTypeList() const override;
  // Nothing of its own to undo (see above): an empty pointer.
  RTAutoPtr<KvExAction> createUndoAction() override;

 private:
  RWClassicCString description_;  // narrow (UTF-8)
};

#endif
