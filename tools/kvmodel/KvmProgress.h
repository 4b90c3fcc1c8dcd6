// Progress of long work, drawn on one line of standard error when, and only
// when, standard error is a terminal and the work is large (kMinItems or
// more). Anything else shows nothing, so piped and logged runs stay clean.
//
// Two kinds of step, because the library's reader and writer run a file
// through in one call and say nothing while they work:
//   - a counted step (the tool's own loops: listing, building output), with
//     a bar and a count, redrawn every kRedrawEvery items;
//   - an opaque step (a whole read or write), shown as its label with the
//     size it works on, and cleared when it ends. It never pretends to a
//     percentage it cannot know.
// The line is cleared when the step ends or the object goes, before any
// result is printed. One thread.
#ifndef KV_TOOLS_KVMODEL_KVMPROGRESS_H
#define KV_TOOLS_KVMODEL_KVMPROGRESS_H

#include <cstdint>
#include <ostream>
#include <string>

namespace kvmodel {

class Progress {
 public:
  static constexpr uint64_t kMinItems = 100000;
  static constexpr uint64_t kRedrawEvery = 10000;

  // Draws on `err` when it is the process's standard error and that is a
  // terminal. `err` must outlive the object.
  explicit Progress(std::ostream& err);
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  ~Progress() { clear(); }

  // A counted step of `total` items; shown when total >= kMinItems.
  void begin(const std::string& label, uint64_t total);
  // `done` items of the counted step are through.
  void advance(uint64_t done) {
    if (shown_ && (done >= nextDraw_ || done == total_)) draw(done);
  }
  // An opaque step; shown when `items` (what the step works on, as far as it
  // is known beforehand) is at least kMinItems. `detail` says what it is.
  void opaque(const std::string& label, uint64_t items, const std::string& detail);
  // Ends the step being shown and clears the line.
  void clear();

  // Whether anything would be drawn at all (standard error is a terminal).
  bool enabled() const { return enabled_; }

 private:
  void draw(uint64_t done);

  std::ostream& err_;
  bool enabled_;
  bool shown_ = false;  // a line is on the terminal
  std::string label_;
  uint64_t total_ = 0;
  uint64_t nextDraw_ = 0;
};

}  // namespace kvmodel

#endif
