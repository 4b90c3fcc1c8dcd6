// The changes kvmodel makes to a database, shared by the one-shot
// subcommands and the shell. Each goes through the library's own actions:
// creation through KvObjAllocator and KvmObjCreator (a domain through
// KvmDomainAllocator), renaming through kvObjSetNonWideStringDisplayName,
// descriptions through kvObjSetNonWideStringDescription, the transient
// switch through KvObjSetAsTransient, removal through
// DbActionsFacadeObjDeleteWithAlert. They run inside the transaction the
// caller opened (runChange opens one), so a change is one undo step and a
// failed change is taken back whole.
//
// Each answers an exit code (KvmOutput.h) and prints one result line, or
// one error line through Job::fail.
#ifndef KV_TOOLS_KVMODEL_KVMEDIT_H
#define KV_TOOLS_KVMODEL_KVMEDIT_H

#include <functional>
#include <string>

#include "KvmArgs.h"
#include "KvmDatabaseFile.h"
#include "KvmOutput.h"
#include "KvmProgress.h"

class DbDomain;
class DbNode;
class KvObj;

namespace kvmodel {

// What a piece of work runs on, and how it names itself in errors.
struct Job {
  Output& out;
  Progress& progress;
  DatabaseFile& file;
  std::string where;  // prefix of error lines: "rename", "shell: line 3: rename"

  // Prints "kvmodel: <where>: <text>" and answers `code`.
  int fail(int code, const std::string& text) const;
};

// The node `keyText` names; null (exit code in `code`) when the text is no
// key (kExitUsage) or names no node of the file (kExitFailed).
DbNode* lookUpNode(const Job& job, const std::string& keyText, int& code);
// The same, for a node that must be a model object.
KvObj* lookUpModelObject(const Job& job, const std::string& keyText, int& code);
// The domain `keyText` names; the database itself for the empty text.
DbDomain* lookUpDomain(const Job& job, const std::string& keyText, int& code);

int addNode(const Job& job, const AddArgs& args);
int renameNode(const Job& job, const std::string& keyText, const std::string& name);
// With `json`, the result is one JSON object: key, name, the description
// before and after.
int describeNode(const Job& job, const std::string& keyText, const std::string& text, bool json = false);
int removeNode(const Job& job, const std::string& keyText);

// A one-shot change: reads `path`, runs `change` in a transaction, and saves
// the file only when the change succeeded (otherwise the transaction is
// taken back and the file left as it was). Answers the exit code.
int runChange(Output& out, const std::string& where, const std::string& path,
              const std::function<int(const Job&)>& change);

}  // namespace kvmodel

#endif
