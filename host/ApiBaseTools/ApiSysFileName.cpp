/*
 * Passes the stored path to the platform layer for conversion on each call.
 */
#include <kestrelmodel/host/ApiBaseTools/ApiSysFileName.h>

#include <kestrelmodel/host/Platform/Platform.h>

std::string ApiSysFileName::nativePath() const { return Platform::nativePath(path_.str()); }
