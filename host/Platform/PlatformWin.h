// The Windows kernel calls the library's root database manager makes, given
// here by the platform layer with the same contracts, on top of Platform.
// Wide paths hold Unicode code points (wchar_t); they are UTF-8 on the way to
// the system. Paths may use '\' or '/' as separators (as on Windows) and are
// made native only at the system call, so a name handed back keeps the
// caller's style. Thread model: that of Platform.
#ifndef KV_HOST_PLATFORM_PLATFORMWIN_H
#define KV_HOST_PLATFORM_PLATFORMWIN_H

#include <kestrelmodel/host/KvHostExport.h>

#include <cstdint>

using DWORD = std::uint32_t;
using UINT = unsigned int;
using BOOL = int;

// The wide characters of the longest path, terminating null included, that
// the calls below hand back (MAX_PATH).
constexpr DWORD kPlatformMaxPath = 260;

// Writes the temporary folder (Platform::tempFolder: $TMPDIR or "/tmp",
// with a trailing '/') into `buffer`, null-terminated, and answers its length
// without the null. When `nBufferLength` wide characters are too few (or
// `buffer` is null) nothing is written and the answer is the size needed,
// null included, which is larger than `nBufferLength`. 0 on failure (a
// folder name that is no UTF-8).
KVHOST_API DWORD GetTempPathW(DWORD nBufferLength, wchar_t* buffer);

// A temporary file name in `dir`: `dir`, a '\' unless `dir` ends in a
// separator, the first three characters of `prefix`, a number in upper-case
// hexadecimal and ".tmp", written null-terminated to `out`, which must hold
// kPlatformMaxPath wide characters. With `unique` 0 the number is chosen and
// the file is created empty, exclusively (no other process can claim that
// name; a taken name makes another number be tried) and private to the user;
// the answer is the number. With another `unique` that number is used and
// nothing is created; the answer is `unique`.
// 0 on failure, with nothing created: a null argument, an empty `dir`, a
// separator in the prefix, a name that does not fit kPlatformMaxPath, or a
// creation the system refused.
KVHOST_API UINT GetTempFileNameW(const wchar_t* dir, const wchar_t* prefix, UINT unique, wchar_t* out);

// Deletes the file `path` (not a directory). Nonzero on success, 0 when
// there was nothing to delete or the system refused.
KVHOST_API BOOL DeleteFileW(const wchar_t* path);

#endif
