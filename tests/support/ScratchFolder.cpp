#include "support/ScratchFolder.h"

#include <kestrelmodel/host/Platform/Platform.h>

ScratchFolder::ScratchFolder(const std::string& prefix) {
  // The system's layer: a test may have installed a failing one meanwhile.
  Platform& platform = Platform::systemDefault();
  std::string tmp;
  if (!platform.tempFolder(tmp)) return;
  (void)platform.makeUniqueDirectory(tmp, prefix, path_);
}

ScratchFolder::~ScratchFolder() {
  if (!path_.empty()) (void)Platform::systemDefault().removeDirectoryTree(path_);
}
