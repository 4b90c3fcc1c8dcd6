#include <kestrelmodel/host/ApiBaseTools/ApiSysFileAccess.h>

#include <string>

#include <kestrelmodel/host/Platform/Platform.h>

bool ApiSysFileAccess::makePath(const ApiSysFileName& dir) {
  std::string p = dir.path().str();
  while (!p.empty() && Platform::isSeparator(p.back())) p.pop_back();
  if (p.empty()) return false;  // empty, or the root
  Platform& platform = Platform::current();
  // The directories above, outermost first. What each step comes to does
  // not matter here: a part that is there already is fine, and a part that
  // is missing or no directory makes the last step fail.
  for (size_t i = 1; i < p.size(); ++i) {
    if (Platform::isSeparator(p[i]) && !Platform::isSeparator(p[i - 1])) (void)platform.makeDirectory(p.substr(0, i));
  }
  return platform.makeDirectory(p).ok();
}

bool ApiSysFileAccess::removeDir(const ApiSysFileName& dir) {
  return Platform::current().removeDirectoryTree(dir.path().str());
}
