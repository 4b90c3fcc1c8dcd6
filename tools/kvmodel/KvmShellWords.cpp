/*
 * Scans the line once, byte by byte, gathering text into one pending word that a blank or the end
 * of the line pushes; a separate flag, not the word's length, says whether a word has begun, so ''
 * yields an empty word.
 */
#include "KvmShellWords.h"

namespace kvmodel {

bool splitShellWords(const std::string& line, std::vector<std::string>& words, std::string& why) {
  words.clear();
  std::string word;
  bool inWord = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else if (c == '#' && !inWord) {
      // Only where no word has begun: a#b stays one word, and so does ''#b.
      break;
    } else if (c == '\'') {
      size_t end = line.find('\'', i + 1);
      if (end == std::string::npos) {
        why = "unterminated ' quote";
        return false;
      }
      word.append(line, i + 1, end - i - 1);
      i = end;
      inWord = true;
    } else if (c == '"') {
      size_t j = i + 1;
      for (; j < line.size() && line[j] != '"'; ++j) {
        if (line[j] == '\\' && j + 1 < line.size()) {
          char e = line[++j];
          // Other escaped characters stand for themselves without the backslash, so "\d" gives d.
          word += e == 'n' ? '\n' : e == 't' ? '\t' : e;
        } else {
          word += line[j];
        }
      }
      if (j == line.size()) {
        why = "unterminated \" quote";
        return false;
      }
      i = j;
      inWord = true;
    } else if (c == '\\') {
      if (i + 1 == line.size()) {
        why = "a lone backslash at the end of the line";
        return false;
      }
      word += line[++i];
      inWord = true;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return true;
}

}  // namespace kvmodel
