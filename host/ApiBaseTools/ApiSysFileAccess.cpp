#include <kestrelmodel/host/ApiBaseTools/ApiSysFileAccess.h>

#include <string>

#include <kestrelmodel/host/Platform/PlatformTemp.h>

bool ApiSysFileAccess::makePath(const ApiSysFileName& dir) {
  std::string p = dir.path().str();
  while (!p.empty() && PlatformTemp::isSeparator(p.back())) p.pop_back();
  if (p.empty()) return false;  // empty, or the root
  PlatformTemp& temp = PlatformTemp::current();
  // The directories above, outermost first. What each step comes to does
  // not matter here: a part that is there already is fine, and a part that
  // is missing or no directory makes the last step fail.
  for (size_t i = 1; i < p.size(); ++i) {
    if (PlatformTemp::isSeparator(p[i]) && !PlatformTemp::isSeparator(p[i - 1])) (void)temp.makeDirectory(p.substr(0, i));
  }
  return temp.makeDirectory(p) == PlatformTemp::Outcome::kCreated;
}

bool ApiSysFileAccess::removeDir(const ApiSysFileName& dir) {
  return PlatformTemp::current().removeDirectoryTree(dir.path().str());
}
