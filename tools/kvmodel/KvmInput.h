// Files named on the command line where `-` stands for standard input or
// output.
#ifndef KV_TOOLS_KVMODEL_KVMINPUT_H
#define KV_TOOLS_KVMODEL_KVMINPUT_H

#include <memory>
#include <string>

#include "KvmDatabaseFile.h"

namespace kvmodel {

// The name `-` gets in messages.
extern const char* const kStandardInputName;

// Reads the database file `path` for a command that only looks at it. For
// `-` the database comes from standard input: its bytes are copied to a
// private temporary folder, read from there and removed at once (the
// database is then in memory only). Null, with the error printed, as
// DatabaseFile::open.
std::unique_ptr<DatabaseFile> openForReading(Output& out, Progress& progress, const std::string& where,
                                             const std::string& path);

// Writes `text` to the file `path`, or to standard output for `-`. False,
// with the error printed, when it could not be written whole.
bool writeTextTo(Output& out, const std::string& where, const std::string& path, const std::string& text);

}  // namespace kvmodel

#endif
