// Uses the installed headers and libraries the way an application does:
// a database, the library's start-up, a model object from the node factory.
#include <iostream>

#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/Database/DbDatabaseMgr.h>
#include <kestrelmodel/host/Database/DbNodeFactory.h>
#include <kestrelmodel/Model/KvInit.h>
#include <kestrelmodel/Model/KvObj.h>

int main() {
  DbDatabaseMgr& mgr = DbDatabaseMgr::the();
  DbDatabase* db = mgr.createDatabase();
  kvInit();
  DbNode* node = DbNodeFactory::the().create(4);
  if (!db || !node || node->type() != KvObj::kType || !db->addChild(node)) {
    std::cerr << "consumer: could not make a model object\n";
    delete node;
    return 1;
  }
  auto* obj = static_cast<KvObj*>(node);
  obj->setDisplayName(L"Installed part");
  std::cout << "consumer: " << obj->key().toString() << " \"" << obj->displayName().toUtf8().str() << "\" indexed "
            << db->displayNameMap().count(L"Installed part") << "\n";
  return mgr.closeDatabase(db) ? 0 : 1;
}
