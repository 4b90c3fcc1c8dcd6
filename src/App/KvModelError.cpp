/*
 * Builds errors either from a report apiErr already holds or by writing a new one.
 */
#include <kestrelmodel/App/KvModelError.h>

#include <kestrelmodel/host/ApiBaseTools/ApiErrStream.h>

std::string KvModelError::message() const { return text_.empty() ? code_ : text_ + " (" + code_ + ")"; }

KvModelError KvModelError::fromReports(uint64_t reportsBefore, const char* code, const std::string& text,
                                       const char* function) {
  // A count that rose is not enough, as the kept list may still be empty. The report's own code
  // wins; `code` only stands in for an empty one.
  if (apiErr.reportCount() > reportsBefore && !apiErr.reports().empty()) {
    const ApiErrReport& r = apiErr.reports().back();
    std::string said = r.detail.empty() ? text : text + ": " + r.detail;
    return KvModelError(r.code.empty() ? code : r.code, said);
  }
  return report(code, text, function);
}

KvModelError KvModelError::report(const char* code, const std::string& text, const char* function) {
  apiReport(code, "src/App/KvModelFile.cpp", function, 0, text);
  return KvModelError(code, text);
}
