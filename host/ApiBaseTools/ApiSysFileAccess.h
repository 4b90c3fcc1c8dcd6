// File-system tools on ApiSysFileName paths: making and removing directories.
// Everything goes through the platform layer (Platform::current()), so a
// test can make a call fail. Thread model: that of the platform layer.
#ifndef KV_HOST_APIBASETOOLS_APISYSFILEACCESS_H
#define KV_HOST_APIBASETOOLS_APISYSFILEACCESS_H

#include <kestrelmodel/host/KvHostExport.h>

#include <kestrelmodel/host/ApiBaseTools/ApiSysFileName.h>

class KVHOST_API ApiSysFileAccess {
 public:
  // Creates the directory `dir`, and first any missing directories above it;
  // each one made here is private to the user (mode 0700). True only when
  // this call made `dir` itself: when something is already there (a
  // directory, a file or a link) the answer is false and nothing is taken
  // over, so a caller that made a unique name up can trust the directory is
  // its own. Directories made above `dir` stay when a later step fails.
  // False for an empty path or the root.
  static bool makePath(const ApiSysFileName& dir);
  // Removes the directory `dir` and everything in it, never following a
  // symbolic link (a link inside is removed itself; when `dir` is a link
  // nothing is removed). False when `dir` is no directory or anything is
  // left.
  static bool removeDir(const ApiSysFileName& dir);
};

#endif
