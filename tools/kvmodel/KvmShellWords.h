// Splits a shell line into words: blanks separate words; '...' keeps its
// text as it stands; "..." keeps its text with \" and \\ (and \n, \t) as
// escapes; a backslash outside quotes takes the next character as it is.
// A '#' at the start of a word begins a comment that runs to the end.
#ifndef KV_TOOLS_KVMODEL_KVMSHELLWORDS_H
#define KV_TOOLS_KVMODEL_KVMSHELLWORDS_H

#include <string>
#include <vector>

namespace kvmodel {

// The words of `line`; false, with `why` set, for an unterminated quote or
// a line that ends in a lone backslash.
bool splitShellWords(const std::string& line, std::vector<std::string>& words, std::string& why);

}  // namespace kvmodel

#endif
