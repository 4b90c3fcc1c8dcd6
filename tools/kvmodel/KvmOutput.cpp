#include "KvmOutput.h"

#include <cstdio>

#include <kestrelmodel/host/Database/DbNode.h>
#include <kestrelmodel/host/KvExecute/KvExNodeBehavior.h>

namespace kvmodel {

void Output::line(const std::string& text, int depth) {
  out_ << std::string(static_cast<size_t>(depth) * 2, ' ') << text << '\n';
}

void Output::error(const std::string& text) {
  out_.flush();  // results written so far come before the error
  std::string oneLine;
  for (char c : text) {
    if (c == '\n')
      oneLine += "\\n";
    else if (c == '\r')
      oneLine += "\\r";
    else
      oneLine += c;
  }
  err_ << "kvmodel: " << oneLine << '\n';
  err_.flush();
}

void Output::flush() { out_.flush(); }

std::string Output::quoted(const RWClassicWString& text) { return quoted(text.toUtf8().str()); }

std::string Output::quoted(const std::string& utf8) {
  std::string q = "\"";
  for (unsigned char c : utf8) {
    switch (c) {
      case '"': q += "\\\""; break;
      case '\\': q += "\\\\"; break;
      case '\n': q += "\\n"; break;
      case '\r': q += "\\r"; break;
      case '\t': q += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02x", c);
          q += hex;
        } else {
          q += static_cast<char>(c);
        }
    }
  }
  return q + '"';
}

std::string Output::key(const ApiKey& key) { return key.isEmpty() ? "(root)" : key.toString(); }

std::string Output::nodeKind(const DbNode& node) { return nodeKindOfType(node.type()); }

std::string Output::nodeKindOfType(long type) {
  switch (type) {
    case DbNode::kDatabaseType: return "database";
    case DbNode::kDomainType: return "domain";
    case DbNode::kObjType: return "object";
    case DbNode::kModelObjType: return "model object";
    case DbNode::kInstanceMgrType: return "instance manager";
    default: return "node type " + std::to_string(type);
  }
}

std::string Output::behaviour(const DbNode& node) {
  switch (node.getBehavior()->tag()) {
    case kBehaviorPersistent: return "persistent";
    case kBehaviorTransient: return "transient";
    case kBehaviorNewInTransaction: return "new";
    default: return "behaviour " + std::to_string(node.getBehavior()->tag());
  }
}

std::string count(uint64_t n, const std::string& singular, const std::string& plural) {
  return std::to_string(n) + " " + (n == 1 ? singular : plural);
}

bool parseKey(const std::string& text, ApiKey& out) { return !text.empty() && ApiKey::fromString(text, out); }

void appendUtf8(std::string& out, uint32_t u) {
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (u >> 18));
    out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

RWClassicWString wideFromUtf8(const std::string& utf8) {
  RWClassicCString narrow{std::string(utf8)};
  return narrow.isAscii() ? RWClassicWString(narrow, RWClassicWString::ascii)
                          : RWClassicWString(narrow, RWClassicWString::multiByte);
}

}  // namespace kvmodel
