#include <kestrelmodel/host/ApiBaseKv/ApiInitJournal.h>

namespace {
std::vector<std::string>& journal() {
  static auto* j = new std::vector<std::string>;  // never ends: start-up may be looked at late
  return *j;
}
}  // namespace

void apiInitJournalNote(const char* initialiser) { journal().emplace_back(initialiser); }

const std::vector<std::string>& apiInitJournal() { return journal(); }
