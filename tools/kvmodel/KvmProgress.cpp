/*
 * Draws one progress line in place: each write starts with a carriage return over the last, and
 * shown_ records whether a line is up, so begin and opaque can clear the old one before deciding
 * whether to draw.
 */
#include "KvmProgress.h"

#include <iostream>

#include <kestrelmodel/host/Platform/Platform.h>

namespace kvmodel {

Progress::Progress(std::ostream& err) : err_(err), enabled_(&err == &std::cerr && Platform::current().isTerminal(2)) {}

void Progress::begin(const std::string& label, uint64_t total) {
  clear();
  if (!enabled_ || total < kMinItems) return;
  label_ = label;
  total_ = total;
  shown_ = true;
  draw(0);
}

void Progress::opaque(const std::string& label, uint64_t items, const std::string& detail) {
  clear();
  if (!enabled_ || items < kMinItems) return;
  err_ << "\rkvmodel: " << label << " (" << detail << ") ..." << std::flush;
  shown_ = true;
  total_ = 0;
}

// At 50000 of 200000 items the bar has 50000 * 30 / 200000 = 7 marks and shows 25%; nextDraw_
// becomes 60000.
void Progress::draw(uint64_t done) {
  constexpr int kWidth = 30;
  if (done > total_) done = total_;
  int filled = total_ ? static_cast<int>(done * kWidth / total_) : kWidth;
  unsigned percent = total_ ? static_cast<unsigned>(done * 100 / total_) : 100;
  err_ << "\rkvmodel: " << label_ << " [" << std::string(filled, '#') << std::string(kWidth - filled, '.') << "] "
       << percent << "% " << done << '/' << total_ << std::flush;
  nextDraw_ = done + kRedrawEvery;
}

void Progress::clear() {
  if (!shown_) return;
  err_ << "\r\033[K" << std::flush;
  shown_ = false;
}

}  // namespace kvmodel
