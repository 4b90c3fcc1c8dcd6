/*
 * Fetches the document's file name through its string access, then compares the extension.
 */
#include <kestrelmodel/Database/KvDocumentIsJT.h>

bool kvDocumentIsJT(const ApiDocumentRef& document, bool& isJT) {
  isJT = false;
  RWClassicCString name;
  bool result = false;
  if (DbDocument* doc = document.document()) {
    RTAutoPtr<DbDocAccess> access = doc->docAccess(ApiDocument::kFileNameFileType);
    if (auto* s = dynamic_cast<DbStringAccess*>(access.get())) {
      s->getRealName(name);
      result = true;
    }
  }
  if (result && !name.isNull()) {
    size_t dot = name.last('.');
    if (dot != RWClassicCString::npos) {
      // The dot stays in the extension: "part.v2.JT" gives ".JT", then ".jt".
      RWClassicCString extension = name.substr(dot);
      extension.toLower();
      if (extension == ".cojt" || extension == ".jt") isJT = true;
    }
  }
  // True also for an empty name or one without a dot; isJT is then false.
  return result;
}
