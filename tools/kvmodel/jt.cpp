// `kvmodel jt PATH...`: whether each path names a JT document, told by its
// name alone (kvDocumentIsJT); the files need not exist.
#include <memory>
#include <vector>

#include <kestrelmodel/host/Database/DbDocument.h>
#include <kestrelmodel/Database/KvDocumentIsJT.h>
#include "KvmCommand.h"

namespace kvmodel {

// Checks a list of paths one by one and prints a verdict for each. The callback builds a document
// reference from the path text alone and asks kvDocumentIsJT about it, so no file is opened here.
Command addJtCommand(CLI::App& parent) {
  auto paths = std::make_shared<std::vector<std::string>>();
  CLI::App* app = parent.add_subcommand(
      "jt", "Say whether each path names a JT document (by its extension, .jt or .cojt); exit 0 when all do");
  app->add_option("PATH", *paths, "document paths")->required()->type_name("PATH");
  return {app, [paths](Output& out) {
            // Once set to failed this is not set back, and the loop still goes on: with a JT path,
            // another kind and a JT path again, three verdicts are printed and the exit status is
            // 1.
            int code = kExitOk;
            for (const std::string& path : *paths) {
              ApiDocumentRef doc;
              doc.setDocument(ApiFullPathDocument(RWClassicCString(std::string(path))));
              bool isJT = false;
              if (!kvDocumentIsJT(doc, isJT)) {
                out.error("jt: the file name of " + Output::quoted(path) + " could not be had");
                code = kExitFailed;
                continue;
              }
              out.line(Output::quoted(path) + (isJT ? ": JT document" : ": not a JT document"));
              if (!isJT) code = kExitFailed;
            }
            return code;
          }};
}

}  // namespace kvmodel
