// What went wrong in an operation of the front door (KvModelFile): the code
// and the text of the report written to apiErr for it. The code is capitals
// and underscores ("KVMODEL_NO_SUCH_FILE", or a library report's own code);
// the text says what and where, in UTF-8.
#ifndef KV_SRC_APP_KVMODELERROR_H
#define KV_SRC_APP_KVMODELERROR_H

#include <cstdint>
#include <string>

#include <kestrelmodel/Export/KvExport.h>

class KV_API KvModelError {
 public:
  KvModelError() = default;
  KvModelError(std::string code, std::string text) : code_(std::move(code)), text_(std::move(text)) {}

  const std::string& code() const { return code_; }
  const std::string& text() const { return text_; }
  // "text (CODE)", or the code alone when there is no text.
  std::string message() const;

  // --- Used by the front door. ---
  // The newest report apiErr received after it had counted `reportsBefore`
  // reports (ApiErrStream::reportCount); when there is none, a new report
  // of `code` and `text` written now from `function`.
  static KvModelError fromReports(uint64_t reportsBefore, const char* code, const std::string& text,
                                  const char* function);
  // Writes a report of `code` and `text` from `function` and answers it.
  static KvModelError report(const char* code, const std::string& text, const char* function);

 private:
  std::string code_;
  std::string text_;
};

#endif
