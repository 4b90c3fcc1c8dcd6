#include <kestrelmodel/host/ApiBaseTools/ApiErrStream.h>

#include <cstdio>

ApiErrStream apiErr;

ApiErrStream& ApiErrStream::operator<<(const ApiErrCode& c) {
  reports_.push_back(ApiErrReport{c.code, {}, {}, 0, {}});
  open_ = true;
  return *this;
}

ApiErrStream& ApiErrStream::operator<<(const ApiErrDetail& d) {
  if (!open_) { reports_.push_back(ApiErrReport{}); open_ = true; }
  auto& r = reports_.back();
  if (!r.detail.empty()) r.detail += "; ";
  r.detail += d.text;
  return *this;
}

ApiErrStream& ApiErrStream::operator<<(const ApiErrPosition& p) {
  if (!open_) reports_.push_back(ApiErrReport{});
  auto& r = reports_.back();
  r.file = p.file;
  r.function = p.function;
  r.line = p.line;
  open_ = false;
  if (!silent_)
    std::fprintf(stderr, "%s at %s (%s:%d)%s%s\n", r.code.c_str(), r.function.c_str(), r.file.c_str(), r.line,
                 r.detail.empty() ? "" : ": ", r.detail.c_str());
  return *this;
}

void apiReport(const char* code, const char* file, const char* function, int line, const std::string& detail) {
  apiErr << ApiErrCode(code);
  if (!detail.empty()) apiErr << ApiErrDetail(detail);
  apiErr << ApiErrPosition(file, function, line);
}
