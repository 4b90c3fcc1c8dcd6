#include "ApiBaseTools/ApiSysFileName.h"

#include "Platform/PlatformTemp.h"

std::string ApiSysFileName::nativePath() const { return PlatformTemp::nativePath(path_.str()); }
