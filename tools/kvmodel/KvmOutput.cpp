/*
 * Formats what the program prints: indented result lines, error lines, quoted names, and words for
 * node kinds and behaviours, with UTF-8 helpers beside them. Results and errors go to separate
 * streams. Wide text is converted to UTF-8 and takes the same quoting path as narrow text, where
 * `unsafeAt` picks out the multi-byte characters to escape.
 */
#include "KvmOutput.h"

#include <cstdio>

#include <kestrelmodel/host/Database/DbNode.h>
#include <kestrelmodel/host/KvExecute/KvExNodeBehavior.h>

namespace kvmodel {

// `depth` must not be negative, as it is cast to an unsigned size; depth 2 gives four spaces.
void Output::line(const std::string& text, int depth) {
  out_ << std::string(static_cast<size_t>(depth) * 2, ' ') << text << '\n';
}

// Line breaks in the text are written as escapes, so one error stays one line.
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

namespace {

// The code point of the character at `at` in well-formed UTF-8 of 2 or 3
// bytes that a terminal would act on rather than show: C1 controls
// (U+0080-U+009F), the marks and controls of bidirectional text (U+061C,
// U+200E, U+200F, U+202A-U+202E, U+2066-U+2069) and the line and paragraph
// separators (U+2028, U+2029). 0 for anything else; `length` its bytes.
uint32_t unsafeAt(const std::string& s, size_t at, size_t& length) {
  // Bytes past the end read as 0, which is no continuation byte, so a sequence cut short matches
  // none of the tests.
  auto byte = [&](size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0u; };
  unsigned b0 = byte(at), b1 = byte(at + 1), b2 = byte(at + 2);
  if (b0 == 0xC2 && b1 >= 0x80 && b1 <= 0x9F) {
    length = 2;
    return b1;
  }
  if (b0 == 0xD8 && b1 == 0x9C) {
    length = 2;
    return 0x061C;
  }
  if (b0 == 0xE2 && (b1 == 0x80 || b1 == 0x81) && (b2 & 0xC0) == 0x80) {
    // Joins the low six bits of both continuation bytes: E2 81 A6 gives 0x2000 | 0x40 | 0x26 =
    // 0x2066.
    uint32_t c = 0x2000 | ((b1 & 0x3F) << 6) | (b2 & 0x3F);
    bool unsafe = c == 0x200E || c == 0x200F || (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
    length = 3;
    return unsafe ? c : 0;
  }
  return 0;
}

}  // namespace

std::string Output::quoted(const std::string& utf8) {
  std::string q = "\"";
  for (size_t i = 0; i < utf8.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    size_t length = 0;
    // C2 is the lowest lead byte in well-formed UTF-8, so ASCII and continuation bytes skip the
    // lookup.
    if (c >= 0xC2) {
      if (uint32_t u = unsafeAt(utf8, i, length)) {
        char hex[12];
        std::snprintf(hex, sizeof hex, "\\u%04x", static_cast<unsigned>(u));
        q += hex;
        // Steps over the rest of the character; the loop's own increment takes the last byte.
        i += length - 1;
        continue;
      }
    }
    switch (c) {
      case '"': q += "\\\""; break;
      case '\\': q += "\\\\"; break;
      case '\n': q += "\\n"; break;
      case '\r': q += "\\r"; break;
      case '\t': q += "\\t"; break;
      default:
        // Bytes from 0x80 up are copied as they are, which keeps other multi-byte characters
        // whole.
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

// Takes the bare number, so a type can be named without a node at hand; an unlisted one shows its
// number.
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

// Only 1 takes the singular: "1 node", but "0 nodes".
std::string count(uint64_t n, const std::string& singular, const std::string& plural) {
  return std::to_string(n) + " " + (n == 1 ? singular : plural);
}

bool parseKey(const std::string& text, ApiKey& out) { return !text.empty() && ApiKey::fromString(text, out); }

// Each branch puts the high bits in the lead byte and six bits in each byte after it. U+00E9
// becomes C3 A9: 0xC0 | 3, then 0x80 | 0x29. `u` must not exceed 0x10FFFF.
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

// The conversion is chosen by content: plain ASCII is widened as such, and other text goes through
// the multibyte conversion.
RWClassicWString wideFromUtf8(const std::string& utf8) {
  RWClassicCString narrow{std::string(utf8)};
  return narrow.isAscii() ? RWClassicWString(narrow, RWClassicWString::ascii)
                          : RWClassicWString(narrow, RWClassicWString::multiByte);
}

}  // namespace kvmodel
