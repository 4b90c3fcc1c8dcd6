// Whether a document is a JT document, told by its file name's extension:
// ".jt" or ".cojt", in any case.
#ifndef KV_SRC_DATABASE_KVDOCUMENTISJT_H
#define KV_SRC_DATABASE_KVDOCUMENTISJT_H

#include <kestrelmodel/host/Database/DbDocument.h>
#include <kestrelmodel/Export/KvExport.h>

// Sets `isJT` false, then true when the document's file name (its access
// of file type 28) ends in a JT extension: the part from the name's last
// dot on, lower-cased, is ".jt" or ".cojt". The last dot of the whole
// name counts, even in a folder name. Answers whether the file name could
// be had: false for a reference without a document or a document without
// that access (isJT then false).
KV_API bool kvDocumentIsJT(const ApiDocumentRef& document, bool& isJT);

#endif
