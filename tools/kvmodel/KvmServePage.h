// The page of `kvmodel serve`, built into the program from
// tools/kvmodel/page/ (index.html, app.js, app.css) so that it needs no
// file and no network. The HTML holds {{TOKEN}} where the session's token
// goes.
#ifndef KV_TOOLS_KVMODEL_KVMSERVEPAGE_H
#define KV_TOOLS_KVMODEL_KVMSERVEPAGE_H

namespace kvmodel {

extern const char* const kServePageHtml;
extern const char* const kServePageJs;
extern const char* const kServePageCss;

}  // namespace kvmodel

#endif
