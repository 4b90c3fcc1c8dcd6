#include "KvmInput.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <system_error>

namespace kvmodel {

const char* const kStandardInputName = "(standard input)";

namespace {

// A private temporary folder, removed with what it holds when the object goes.
class TempFolder {
 public:
  TempFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kvmodel-stdin-XXXXXX";
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

std::unique_ptr<DatabaseFile> openForReading(Output& out, Progress& progress, const std::string& where,
                                             const std::string& path) {
  if (path != "-") return DatabaseFile::open(out, progress, where, path);
  TempFolder folder;
  if (folder.path().empty()) {
    out.error(where + ": cannot make a temporary folder for " + kStandardInputName + ": " + std::strerror(errno));
    return nullptr;
  }
  std::string copy = folder.path() + "/input.kvdb";
  {
    std::ofstream file(copy, std::ios::binary);
    file << std::cin.rdbuf();
    // An empty input leaves the stream failed without a byte written.
    file.clear(file.rdstate() & ~std::ios::failbit);
    file.flush();
    if (!file || std::cin.bad()) {
      out.error(where + ": cannot copy " + kStandardInputName + " to " + copy);
      return nullptr;
    }
  }
  return DatabaseFile::open(out, progress, where, copy, kStandardInputName);
}

bool writeTextTo(Output& out, const std::string& where, const std::string& path, const std::string& text) {
  if (path == "-") {
    out.out() << text;
    return true;  // a failed write to standard output is found when it is flushed at the end
  }
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) {
    out.error(where + ": cannot write " + path + ": " + std::strerror(errno));
    return false;
  }
  file << text;
  file.close();
  if (!file) {
    out.error(where + ": could not write " + path + " whole");
    return false;
  }
  return true;
}

}  // namespace kvmodel
