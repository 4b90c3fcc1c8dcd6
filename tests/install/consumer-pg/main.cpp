// Registers the installed PostgreSQL store and makes a document of a
// location, as an application does before reading it.
#include <iostream>

#include <kestrelmodel/Model/KvInit.h>
#include <kestrelmodel/host/DbActions/DbDocumentStore.h>
#include <kestrelmodel/pg/KvPgStore.h>

int main() {
  kvInit();
  ApiDocumentRef doc;
  std::string why;
  if (!kvPgInit() || !kvPgDocument("pg:team#parts", doc, why) || !dbLocationDocument(doc)) {
    std::cerr << "consumer-pg: " << why << "\n";
    return 1;
  }
  std::cout << "consumer-pg: " << doc.document()->identity() << "\n";
  return 0;
}
