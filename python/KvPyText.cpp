/*
 * Carries texts, paths and errors across the line between Python and the library. Both raise
 * overloads end in a thrown py::error_already_set, so the C++ stack unwinds and pybind11 hands the
 * error to Python. defineError has to run before the first raise, which calls the class kept in
 * errorType.
 */
#include "KvPyText.h"

#include <cstdio>

namespace kvpy {

namespace {
PyObject* errorType = nullptr;  // kestrelmodel.Error; the module holds it too

const char* errorDoc =
    "A failed operation of kestrelmodel.\n\n"
    "code: the report's code (capitals and underscores, 'KVMODEL_NO_SUCH_NODE').\n"
    "text: what went wrong and where.\n"
    "str(error) is 'text (CODE)'.";
}  // namespace

void defineError(py::module_& module) {
  errorType = PyErr_NewExceptionWithDoc("kestrelmodel.Error", errorDoc, PyExc_Exception, nullptr);
  if (!errorType) throw py::error_already_set();
  // add_object takes a reference of its own, so the one in errorType stays held here.
  module.add_object("Error", py::handle(errorType));  // keeps the type alive with the module
}

void raise(const KvModelError& error) {
  // Report texts carry paths as given; whatever is not UTF-8 shows escaped.
  auto decode = [](const std::string& s) {
    return py::reinterpret_steal<py::object>(PyUnicode_DecodeUTF8(s.data(), Py_ssize_t(s.size()), "backslashreplace"));
  };
  py::object text = decode(error.text());
  py::object message = decode(error.message());
  if (!text || !message) throw py::error_already_set();
  py::object exc = py::reinterpret_borrow<py::object>(errorType)(message);
  exc.attr("code") = py::str(error.code());
  exc.attr("text") = text;
  // The constructor of error_already_set fetches the pending Python error, so the error must be
  // set before the throw.
  PyErr_SetObject(errorType, exc.ptr());
  throw py::error_already_set();
}

void raise(const char* code, const std::string& text, const char* function) {
  raise(KvModelError::report(code, text, function));
}

std::string utf8(const py::str& text, const char* what) {
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
  if (data) return std::string(data, size_t(size));
  // The failed encoding left a UnicodeEncodeError pending; the Python calls below must not run
  // with it set.
  PyErr_Clear();
  // Only a surrogate makes a str unencodable: find the first.
  Py_ssize_t length = PyUnicode_GetLength(text.ptr());
  Py_UCS4 unit = 0;
  Py_ssize_t at = 0;
  for (; at < length; ++at) {
    unit = PyUnicode_ReadChar(text.ptr(), at);
    if (unit >= 0xD800 && unit <= 0xDFFF) break;
  }
  char where[64];
  // The index counts code points, not bytes: for "ab" followed by U+D800 this reads "U+D800 at
  // index 2".
  std::snprintf(where, sizeof where, "U+%04X at index %zd", unsigned(unit), at);
  raise("KVMODEL_BAD_TEXT",
        std::string("the ") + what + " holds a lone surrogate (" + where +
            "), which is no Unicode character: texts must be valid Unicode",
        "kestrelmodel");
}

py::str text(const std::string& utf8) { return py::str(utf8); }

std::string pathBytes(const py::object& path) {
  py::object bytes = py::module_::import("os").attr("fsencode")(path);
  return bytes.cast<std::string>();
}

py::object pathText(const std::string& bytes) { return py::module_::import("os").attr("fsdecode")(py::bytes(bytes)); }

}  // namespace kvpy
