#include <kestrelmodel/host/ApiBaseTools/ApiSysFileName.h>

#include <kestrelmodel/host/Platform/PlatformTemp.h>

std::string ApiSysFileName::nativePath() const { return PlatformTemp::nativePath(path_.str()); }
