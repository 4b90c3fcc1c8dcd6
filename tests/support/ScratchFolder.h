// A fresh private folder for one test, made through the platform layer under
// the temporary folder and removed with everything in it at the end. Every
// test that needs files uses it.
#ifndef KV_TESTS_SUPPORT_SCRATCHFOLDER_H
#define KV_TESTS_SUPPORT_SCRATCHFOLDER_H

#include <string>

class ScratchFolder {
 public:
  // `prefix` begins the folder's name ("kvreader" gives kvreader1A2B3C4D).
  // An empty path() when no folder could be made.
  explicit ScratchFolder(const std::string& prefix = "kvtest");
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder();

  const std::string& path() const { return path_; }
  // The path of `name` inside the folder.
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  bool made() const { return !path_.empty(); }

 private:
  std::string path_;
};

#endif
