// The text normalisation shared by the name and description actions: text
// becomes what survives a conversion to the narrow encoding and back. Text
// that does not convert (a lone surrogate, say) is kept as it is.
#ifndef KV_SRC_MODIFY_KVOBJTEXTNORMALIZATION_H
#define KV_SRC_MODIFY_KVOBJTEXTNORMALIZATION_H

#include <kestrelmodel/host/RW/RWClassicCString.h>
#include <kestrelmodel/host/RW/RWClassicWString.h>

// Widens narrow text: byte by byte when it is ASCII, else from the multibyte encoding.
RWClassicWString kvWidenNarrow(const RWClassicCString& narrow);
// Replaces `text` by its narrow round trip; leaves it alone when the narrow
// conversion fails.
void kvNormalizeThroughNarrow(RWClassicWString& text);

#endif
