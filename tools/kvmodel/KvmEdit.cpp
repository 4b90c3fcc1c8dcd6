/*
 * Makes the changes to a database: finds a node from its key text, runs a library action on it and
 * reports one line. The lookups build on lookUpNode, and when one answers null the error is
 * already printed and the exit code set, so an edit just returns that code. The edits open no
 * transaction and save nothing; after a failure halfway they leave the undoing to their caller.
 * For a one-shot command that caller is runChange, which opens the file, runs the edit on a Job
 * with buffered output, then commits and saves, or aborts.
 */
#include "KvmEdit.h"

#include <sstream>

#include <kestrelmodel/Create/KvObjAllocator.h>
#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/DbActions/DbObjDeleteAlertingAction.h>
#include <kestrelmodel/host/KvExecute/KvExTransactionMgr.h>
#include "KvmDump.h"
#include "KvmObjCreator.h"
#include <kestrelmodel/Model/KvObj.h>
#include <kestrelmodel/Modify/KvObjSetAsTransient.h>
#include <kestrelmodel/Modify/KvObjSetDescription.h>
#include <kestrelmodel/Modify/KvObjSetDisplayName.h>

namespace kvmodel {

int Job::fail(int code, const std::string& text) const {
  out.error(where + ": " + text);
  return code;
}

// Writes `code` only on failure, so callers start it at kExitOk and read it only after a null.
DbNode* lookUpNode(const Job& job, const std::string& keyText, int& code) {
  ApiKey key;
  if (!parseKey(keyText, key)) {
    code = job.fail(kExitUsage, "'" + keyText + "' is not a key (write keys as 1.4.2)");
    return nullptr;
  }
  DbNode* node = job.file.database().databaseKeyToNode(key);
  if (!node) code = job.fail(kExitFailed, "no node with key " + keyText + " in " + job.file.name());
  return node;
}

KvObj* lookUpModelObject(const Job& job, const std::string& keyText, int& code) {
  DbNode* node = lookUpNode(job, keyText, code);
  if (!node) return nullptr;
  if (node->type() != KvObj::kType) {
    code = job.fail(kExitFailed, "node " + keyText + " in " + job.file.name() + " is a " + Output::nodeKind(*node) +
                                     ", not a model object");
    return nullptr;
  }
  // static_cast checks nothing at run time; the type test above is what makes it valid.
  return static_cast<KvObj*>(node);
}

DbDomain* lookUpDomain(const Job& job, const std::string& keyText, int& code) {
  // Settled before any parsing, so the empty text never reaches parseKey. addNode depends on this
  // when no `in` was given.
  if (keyText.empty()) return &job.file.database();
  DbNode* node = lookUpNode(job, keyText, code);
  if (!node) return nullptr;
  if (!node->isDomain()) {
    code = job.fail(kExitFailed, "node " + keyText + " in " + job.file.name() + " is a " + Output::nodeKind(*node) +
                                     ", not a domain");
    return nullptr;
  }
  return static_cast<DbDomain*>(node);
}

// With args.domain this makes two objects: a domain in the target, then the model object inside
// that new domain. A refusal at a later step returns with the earlier objects still made, so the
// caller must abort its transaction on any code but kExitOk.
int addNode(const Job& job, const AddArgs& args) {
  int code = kExitOk;
  DbDomain* target = lookUpDomain(job, args.in, code);
  if (!target) return code;
  std::string in = args.in.empty() ? std::string() : " in " + args.in;

  // Stays empty without args.domain, so the result reads "added <key> ..." or "added domain <key>
  // with <key> ...".
  std::string made;
  if (args.domain) {
    KvmDomainAllocator allocator(*target);
    DbObjCreator creator;
    DbObj* domain = allocator.create(creator);
    if (!domain || !domain->isDomain())
      return job.fail(kExitFailed,
                      "could not make a domain" + in + ": " + job.file.lastReport("the allocator refused"));
    (void)creator.delegateCreationObservers();  // an observer's refusal cannot take a creation back
    // From here on the target is the new domain, so the allocator below puts the model object
    // there and not directly in args.in.
    target = static_cast<DbDomain*>(domain);
    made = "domain " + Output::key(domain->key()) + " with ";
  }

  KvObjAllocator allocator(*target);
  KvmObjCreator creator(args.name, newGlobalUniqueId());
  DbObj* node = allocator.create(creator);
  if (!node || node->type() != KvObj::kType)
    return job.fail(kExitFailed,
                    "could not make a model object" + in + ": " + job.file.lastReport("the allocator refused"));
  (void)creator.delegateCreationObservers();
  auto* obj = static_cast<KvObj*>(node);
  std::string key = Output::key(obj->key());

  if (args.hasDescription() && !kvObjSetNonWideStringDescription(*obj, RWClassicCString(std::string(args.description))))
    return job.fail(kExitFailed, "could not describe the new object " + key + ": " + job.file.lastReport("refused"));
  std::string transient;
  if (args.transient) {
    KvObjSetAsTransient toTransient(*obj);
    if (!toTransient.execute())
      return job.fail(kExitFailed,
                      "could not make the new object " + key + " transient: " + job.file.lastReport("refused"));
    transient = " (transient: it is not saved)";
  }
  // The name is read back from the object, so the line shows what was stored, not what was asked
  // for.
  job.out.line("added " + made + key + " " + Output::quoted(obj->displayName()) + transient);
  return kExitOk;
}

int renameNode(const Job& job, const std::string& keyText, const std::string& name) {
  int code = kExitOk;
  KvObj* obj = lookUpModelObject(job, keyText, code);
  if (!obj) return code;
  // Read before the setter runs, since afterwards the object answers the new name.
  RWClassicWString before = obj->displayName();
  if (!kvObjSetNonWideStringDisplayName(*obj, RWClassicCString(std::string(name))))
    return job.fail(kExitFailed, "could not rename " + keyText + ": " + job.file.lastReport("refused"));
  job.out.line("renamed " + keyText + " " + Output::quoted(before) + " -> " + Output::quoted(obj->displayName()));
  return kExitOk;
}

int describeNode(const Job& job, const std::string& keyText, const std::string& text, bool json) {
  int code = kExitOk;
  KvObj* obj = lookUpModelObject(job, keyText, code);
  if (!obj) return code;
  RWClassicWString before = obj->description();
  if (!kvObjSetNonWideStringDescription(*obj, RWClassicCString(std::string(text))))
    return job.fail(kExitFailed, "could not describe " + keyText + ": " + job.file.lastReport("refused"));
  if (json) {
    // An ordered_json keeps insertion order, so the fields print in the order they are assigned
    // here.
    Json j;
    j["key"] = keyText;
    j["name"] = jsonOfWide(obj->displayName());
    j["before"] = jsonOfWide(before);
    j["description"] = jsonOfWide(obj->description());
    job.out.line(jsonLine(j));
    return kExitOk;
  }
  job.out.line("described " + keyText + " " + Output::quoted(obj->displayName()) + ": " + Output::quoted(before) +
               " -> " + Output::quoted(obj->description()));
  return kExitOk;
}

int removeNode(const Job& job, const std::string& keyText) {
  int code = kExitOk;
  DbNode* node = lookUpNode(job, keyText, code);
  if (!node) return code;
  // The cast keeps a null pointer null, so the test below still catches a node that is no DbObj.
  auto* obj = const_cast<DbObj*>(node->asDbObj());
  if (!obj) return job.fail(kExitFailed, "node " + keyText + " is no database object and cannot be removed");
  // Built before the removal, because the name and the node count cannot be read from a removed
  // node. After execute() only strings are used.
  std::string what = Output::nodeKind(*node);
  if (node->type() == KvObj::kType)
    what += " " + Output::quoted(static_cast<KvObj*>(node)->displayName());
  else if (node->isDomain())
    what += " with " + count(countNodes(*static_cast<DbDomain*>(node)), "node", "nodes");
  DbActionsFacadeObjDeleteWithAlert remove(*obj);
  if (!remove.execute())
    return job.fail(kExitFailed, "could not remove " + keyText + ": " + job.file.lastReport("refused"));
  job.out.line("removed " + keyText + " (" + what + ")");
  return kExitOk;
}

int runChange(Output& out, const std::string& where, const std::string& path,
              const std::function<int(const Job&)>& change) {
  Progress progress(out.err());
  // Held from before the read until the new file is in place: a change made
  // meanwhile by another process is neither lost nor overwritten.
  // (A model kept by a document store needs no file lock: its saves check
  // each node's version at the server.)
  std::unique_ptr<DbFileLock> lock;
  // A location takes no lock and leaves `lock` null; for a plain path, a null from lockForChange
  // ends the change before anything is read.
  if (!isLocation(path) && !(lock = lockForChange(out, where, path))) return kExitFailed;
  // Declared after `lock`, so it is destroyed first and the lock outlasts the open database on
  // every return.
  std::unique_ptr<DatabaseFile> file = DatabaseFile::open(out, progress, where, path);
  if (!file) return kExitFailed;
  // Results wait until the file is saved: a failed save must not follow a
  // line saying what was done.
  std::ostringstream results;
  // Only results are buffered; errors go straight to the real error stream and show even when the
  // results are dropped.
  Output held(results, out.err());
  Job job{held, progress, *file, where};
  KvExTransactionMgr& tm = KvExTransactionMgr::the();
  tm.begin(where);
  int code = change(job);
  // The edit's own code is passed on, so a malformed key still ends in kExitUsage. Nothing is
  // saved, and whatever the edit had written to `results` is dropped.
  if (code != kExitOk) {
    tm.abort();
    return code;
  }
  tm.commit();
  if (!file->save(out, progress, where)) return kExitFailed;
  out.out() << results.str();
  return kExitOk;
}

}  // namespace kvmodel
