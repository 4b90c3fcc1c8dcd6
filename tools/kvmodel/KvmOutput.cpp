#include "KvmOutput.h"

namespace kvmodel {

void Output::line(const std::string& text, int depth) {
  out_ << std::string(static_cast<size_t>(depth) * 2, ' ') << text << '\n';
}

void Output::error(const std::string& text) { err_ << "kvmodel: " << text << '\n'; }

std::string Output::quoted(const RWClassicWString& name) { return '"' + name.toUtf8().str() + '"'; }

std::string Output::key(const ApiKey& key) { return key.isEmpty() ? "(root)" : key.toString(); }

}  // namespace kvmodel
