// The boundary between Python and the front door: texts (str in Python,
// UTF-8 in the library), paths, and errors (kestrelmodel.Error carrying the
// code and text of the library's report).
#ifndef KV_PYTHON_KVPYTEXT_H
#define KV_PYTHON_KVPYTEXT_H

#include <pybind11/pybind11.h>

#include <string>
#include <utility>

#include <kestrelmodel/KestrelModel.h>

namespace kvpy {

namespace py = pybind11;

// Makes the exception class kestrelmodel.Error in `module`.
void defineError(py::module_& module);

// Raises kestrelmodel.Error with the code and text of `error`.
[[noreturn]] void raise(const KvModelError& error);
// Writes a report of `code` and `text` to apiErr from `function` and raises it.
[[noreturn]] void raise(const char* code, const std::string& text, const char* function);

inline void check(const KvModelStatus& status) {
  if (!status) raise(status.error());
}
template <class T>
T take(KvModelResult<T>&& result) {
  if (!result) raise(result.error());
  return std::move(result).value();
}

// The UTF-8 of `text`. A lone surrogate (which UTF-8 cannot hold) raises
// kestrelmodel.Error KVMODEL_BAD_TEXT, naming `what` and the position.
std::string utf8(const py::str& text, const char* what);
// A str of the library's UTF-8.
py::str text(const std::string& utf8);

// The bytes of a path given as str, bytes or os.PathLike, as the file
// system takes them (os.fsencode); and back (os.fsdecode).
std::string pathBytes(const py::object& path);
py::object pathText(const std::string& bytes);

}  // namespace kvpy

#endif
