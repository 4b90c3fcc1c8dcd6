/*
 * Runs the post-read steps in turn, recording which one failed.
 */
#include <kestrelmodel/host/DbActions/DbDatabasePostReadersExecuter.h>

bool DbDatabasePostReadersExecuter::execute(DbDomain& domain) {
  // A rerun that succeeds must not show an earlier failure.
  failure_.clear();
  for (auto& e : steps_) {
    if (!e.step(domain)) {
      failure_ = "the post-read step \"" + e.name + "\" failed";
      return false;
    }
  }
  return true;
}
