// The steps that run after a database file was read, once its nodes are in
// place (for example to rebuild what depends on the nodes read). Modules
// register steps with an executer; a reader given the executer runs them all
// after each successful read, in the order they were added, stopping at the
// first that fails. Not synchronised.
#ifndef KV_HOST_DBACTIONS_DBDATABASEPOSTREADERSEXECUTER_H
#define KV_HOST_DBACTIONS_DBDATABASEPOSTREADERSEXECUTER_H

#include <kestrelmodel/host/KvHostExport.h>

#include <functional>
#include <string>
#include <vector>

class DbDomain;

class KVHOST_API DbDatabasePostReadersExecuter {
 public:
  // A step: works on the domain that was read into; false is a failure.
  using Step = std::function<bool(DbDomain& domain)>;

  // `name` says which step failed in reports.
  void addPostReader(std::string name, Step step) { steps_.push_back({std::move(name), std::move(step)}); }
  size_t size() const { return steps_.size(); }

  // Runs the steps on `domain`; false at the first that fails (failure()
  // then names it; the later steps do not run).
  bool execute(DbDomain& domain);
  const std::string& failure() const { return failure_; }

 private:
  struct Entry {
    std::string name;
    Step step;
  };
  std::vector<Entry> steps_;
  std::string failure_;
};

#endif
