#include <kestrelmodel/Model/KvObj.h>

#include <typeinfo>
#include <utility>

#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/DbActions/DbReader.h>
#include <kestrelmodel/host/DbActions/DbWrite.h>
#include <kestrelmodel/Model/KvObjComputeModificationInDomain.h>
#include <kestrelmodel/Model/KvObjDeleteFromDisplayNameHash.h>
#include <kestrelmodel/Model/KvObjDescriptionCommand.h>
#include <kestrelmodel/Model/KvObjDisplayNameCommand.h>
#include <kestrelmodel/Model/KvObjReader.h>
#include <kestrelmodel/Model/KvObjWriter.h>
#include <kestrelmodel/Model/KvObjRestoreFromDisplayNameHash.h>

KvObj::KvObj() = default;

bool KvObj::isModified(const DbDomain& domain) const {
  KvObjComputeModificationInDomain visitor(domain);
  applyToAspects(visitor);
  return visitor.isModified();
}

void KvObj::setDisplayName(const RWClassicWString& name) {
  // The index is told first, so it sees both the old and the new name.
  if (DbDatabase* db = database()) db->displayNameMap().renameNode(displayName_, this, name);
  displayName_ = name;
}

void KvObj::setDisplayName(RWClassicWString&& name) {
  if (DbDatabase* db = database()) db->displayNameMap().renameNode(displayName_, this, name);
  displayName_ = std::move(name);
}

void KvObj::setDescription(const RWClassicWString& text) { description_ = text; }

bool KvObj::copySpecificData(const IdxObject& from) {
  if (typeid(*this) != typeid(KvObj) || typeid(from) != typeid(KvObj)) return false;
  const auto& origin = static_cast<const KvObj&>(from);
  setDisplayName(origin.displayName_);
  description_ = origin.description_;
  return true;
}

RTAutoPtr<DbAction> KvObj::createDbDisplayNameMapAdder() {
  return RTAutoPtr<DbAction>(new KvObjRestoreFromDisplayNameHash(*this));
}

RTAutoPtr<DbAction> KvObj::createDbDisplayNameMapRemover() {
  return RTAutoPtr<DbAction>(new KvObjDeleteFromDisplayNameHash(*this));
}

namespace {
// The one reader of model objects; made by the first createReader, never
// destroyed. Unguarded: files are read on one thread at a time.
KvObjReader* sharedReader = nullptr;
}  // namespace

RTAutoPtr<DbAction> KvObj::createReader(DbAction& readingAction) {
  // Asked once a node while a file is read: the exact class is checked
  // first, a dynamic_cast across the libraries costs more.
  auto* reader = typeid(readingAction) == typeid(DbReader) ? static_cast<DbReader*>(&readingAction)
                                                           : dynamic_cast<DbReader*>(&readingAction);
  if (!reader) return RTAutoPtr<DbAction>();
  if (sharedReader) sharedReader->init(*this, *reader);
  else sharedReader = new KvObjReader(*this, *reader);
  return RTAutoPtr<DbAction>(sharedReader, false);
}

RTAutoPtr<DbAction> KvObj::createWriter(DbAction& writingAction) const {
  auto* write = dynamic_cast<DbWrite*>(&writingAction);
  if (!write) return RTAutoPtr<DbAction>();
  return RTAutoPtr<DbAction>(new KvObjWriter(*this, *write));
}

const KvExAspectActionList* KvObj::stockWriterAspects() const {
  return typeid(*this) == typeid(KvObj) ? &KvExAspectActionsMap::the().kvObjWriteList : nullptr;
}

void KvObj::getDerivedCommands(IdxCommandVector& commands) {
  DbObj::getDerivedCommands(commands);
  if (commands.length() < 2) commands.reshape(2);
  commands[KvObjDisplayNameCommand::kTag] = RTAutoPtr<IdxIOCommand>(new KvObjDisplayNameCommand);
  commands[KvObjDescriptionCommand::kTag] = RTAutoPtr<IdxIOCommand>(new KvObjDescriptionCommand);
}
