/*
 * Stores the data an action hands its aspect actions in a small list searched by type, and keeps
 * the lists those aspect actions register in. Each entry has an owned flag, and copying,
 * replacing, clearing and byte counting go by it. An aspect action reads the data through
 * current_, which the running action sets for the length of act.
 */
#include <kestrelmodel/host/KvExecute/KvExAspectAction.h>

#include <algorithm>

#include <kestrelmodel/host/KvExecute/KvExAction.h>
#include <kestrelmodel/host/KvExecute/KvExMemory.h>

KvExAspectActionDataList::KvExAspectActionDataList(const KvExAspectActionDataList& o) { *this = o; }

KvExAspectActionDataList& KvExAspectActionDataList::operator=(const KvExAspectActionDataList& o) {
  // Without this check, assigning a list to itself would clear it and then copy nothing.
  if (this == &o) return *this;
  clear();
  entries_.reserve(o.entries_.size());
  for (const Entry& e : o.entries_) entries_.push_back(Entry{e.type, e.owned ? e.data->clone() : e.data, e.owned});
  return *this;
}

void KvExAspectActionDataList::clear() {
  for (Entry& e : entries_)
    if (e.owned) delete e.data;
  entries_.clear();
}

void KvExAspectActionDataList::put(Entry entry) {
  for (Entry& e : entries_)
    if (e.type == entry.type) {
      if (e.owned) delete e.data;
      e = entry;
      return;
    }
  // Actions hand a few types each (a rename three): room for them at once,
  // rather than a new block for each.
  if (entries_.empty()) entries_.reserve(4);
  entries_.push_back(entry);
}

void KvExAspectActionDataList::setAspectData(DbObjAspect::Type type, ApiData& data) { put(Entry{type, &data, false}); }

void KvExAspectActionDataList::copyAspectData(DbObjAspect::Type type, const ApiData& data) {
  // The clone is made before put deletes the entry it replaces, so data may be what this list
  // already owns for the type.
  put(Entry{type, data.clone(), true});
}

ApiData* KvExAspectActionDataList::aspectData(DbObjAspect::Type type) const {
  for (const Entry& e : entries_)
    if (e.type == type) return e.data;
  return nullptr;
}

std::vector<DbObjAspect::Type> KvExAspectActionDataList::types() const {
  std::vector<DbObjAspect::Type> v;
  for (const Entry& e : entries_) v.push_back(e.type);
  return v;
}

bool KvExAspectAction::shouldCreate(DbObjAspect::SecondaryType&) const { return false; }
bool KvExAspectAction::create(DbObjAspect&) { return true; }
bool KvExAspectAction::executeFailureUndo(DbObjAspect::Type, KvExAction&, const KvExAction&) { return true; }

ApiData* KvExAspectAction::aspectData(DbObjAspect::Type type) const {
  // current_ is null outside act, so shouldExecute and executeFailureUndo get null here; the
  // latter can read the list of the action it is passed.
  return current_ ? current_->aspectDataList().aspectData(type) : nullptr;
}

bool KvExAspectActionList::add(KvExAspectAction* a) {
  if (locked_ || !a) return false;
  // Duplicates are kept: an aspect action added twice runs twice, and remove takes out only the
  // first.
  actions_.push_back(a);
  return true;
}

bool KvExAspectActionList::remove(KvExAspectAction* a) {
  auto it = std::find(actions_.begin(), actions_.end(), a);
  if (it == actions_.end()) return false;
  actions_.erase(it);
  return true;
}

std::atomic<KvExAspectActionsMap*> KvExAspectActionsMap::instance_{nullptr};

KvExAspectActionsMap& KvExAspectActionsMap::make() {
  static KvExAspectActionsMap m;
  // The release store pairs with the acquire load in the(), so a thread that sees the pointer also
  // sees the finished map.
  instance_.store(&m, std::memory_order_release);
  return m;
}

size_t KvExAspectActionDataList::heapBytes() const {
  size_t n = entries_.capacity() ? kvExBlockBytes(entries_.data()) : 0;
  for (const Entry& e : entries_)
    if (e.owned) n += kvExObjectBytes(e.data);
  return n;
}
