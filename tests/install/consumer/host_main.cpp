// Uses the host framework alone, found as the package's kvhost component:
// a database and the display-name index, without the library.
#include <iostream>

#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/Database/DbDatabaseMgr.h>

int main() {
  DbDatabaseMgr& mgr = DbDatabaseMgr::the();
  DbDatabase* db = mgr.createDatabase();
  if (!db) {
    std::cerr << "host consumer: no database\n";
    return 1;
  }
  std::cout << "host consumer: database " << db->id().value << " holds " << db->displayNameMap().count(L"x") << "\n";
  return mgr.closeDatabase(db) ? 0 : 1;
}
