// The global error stream. An operation that refuses writes a code, then the
// position (source file, function, line). The stream keeps every report where
// a caller can read and clear it, and writes each to standard error unless
// silenced. Not synchronised: one thread at a time, as the library.
#ifndef KV_HOST_APIBASETOOLS_APIERRSTREAM_H
#define KV_HOST_APIBASETOOLS_APIERRSTREAM_H

#include <kestrelmodel/host/KvHostExport.h>

#include <string>
#include <vector>

struct KVHOST_API ApiErrCode {
  std::string code;  // capitals and underscores, e.g. "APIFUNCKV_ACTION_IN_UNDO_OBSERVER"
  explicit ApiErrCode(std::string c) : code(std::move(c)) {}
};

struct KVHOST_API ApiErrPosition {
  std::string file;
  std::string function;  // "Class::operation"
  int line = 0;
  ApiErrPosition(std::string f, std::string fn, int l) : file(std::move(f)), function(std::move(fn)), line(l) {}
};

// A free-text detail of the report being written (what and where in the data).
struct KVHOST_API ApiErrDetail {
  std::string text;
  explicit ApiErrDetail(std::string t) : text(std::move(t)) {}
};

struct KVHOST_API ApiErrReport {
  std::string code;
  std::string file;
  std::string function;
  int line = 0;
  std::string detail;
};

class KVHOST_API ApiErrStream {
 public:
  // Starts a report.
  ApiErrStream& operator<<(const ApiErrCode& c);
  // Adds a detail to the report being written.
  ApiErrStream& operator<<(const ApiErrDetail& d);
  // Ends the report being written (a position without a code starts and ends one).
  ApiErrStream& operator<<(const ApiErrPosition& p);

  const std::vector<ApiErrReport>& reports() const { return reports_; }
  void clear() { reports_.clear(); open_ = false; }
  // While silenced, reports are kept but not written to standard error.
  void setSilent(bool s) { silent_ = s; }
  bool silent() const { return silent_; }

 private:
  std::vector<ApiErrReport> reports_;
  bool open_ = false;
  bool silent_ = false;
};

extern KVHOST_API ApiErrStream apiErr;

// Writes one report: code, optional detail, position.
KVHOST_API void apiReport(const char* code, const char* file, const char* function, int line, const std::string& detail = {});

#endif
