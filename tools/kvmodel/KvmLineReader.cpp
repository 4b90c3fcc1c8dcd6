#include "KvmLineReader.h"

#include <histedit.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace kvmodel {
namespace {

volatile sig_atomic_t gInterrupted = 0;

extern "C" void onInterrupt(int) { gInterrupted = 1; }

std::string utf8Of(const wchar_t* begin, const wchar_t* end) {
  std::string s;
  for (const wchar_t* p = begin; p < end; ++p) {
    auto u = static_cast<uint32_t>(*p);
    appendUtf8(s, (u >= 0xD800 && u <= 0xDFFF) || u > 0x10FFFF ? 0xFFFD : u);
  }
  return s;
}

std::wstring wideOf(const std::string& utf8) { return wideFromUtf8(utf8).toWString(); }

// The line editor takes its character set from the locale: UTF-8 while it
// works, the process's own locale otherwise.
class Utf8Locale {
 public:
  Utf8Locale() : old_(std::setlocale(LC_CTYPE, nullptr)) { std::setlocale(LC_CTYPE, "C.UTF-8"); }
  ~Utf8Locale() { std::setlocale(LC_CTYPE, old_.c_str()); }

 private:
  std::string old_;
};

bool yes(const std::string& answer) {
  size_t at = answer.find_first_not_of(" \t");
  return at != std::string::npos && (answer[at] == 'y' || answer[at] == 'Y');
}

// Piped input, or a terminal on standard input only. On a terminal, Ctrl-C
// lets the terminal drop the line typed so far and the read go on.
class StreamReader : public LineReader {
 public:
  StreamReader(Output& out, std::string prompt, bool prompted)
      : out_(out), prompt_(std::move(prompt)), prompted_(prompted) {
    if (!prompted_) return;
    struct sigaction sa {};
    sa.sa_handler = onInterrupt;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, &oldInterrupt_);
  }
  ~StreamReader() override {
    if (prompted_) sigaction(SIGINT, &oldInterrupt_, nullptr);
  }

  Got read(std::string& line) override {
    if (prompted_) out_.out() << prompt_ << std::flush;
    if (std::getline(std::cin, line)) return Got::kLine;
    if (prompted_) out_.line("");
    return Got::kEnd;
  }
  bool interactive() const override { return prompted_; }
  bool ask(const std::string& question) override {
    out_.out() << question << " " << std::flush;
    std::string answer;
    if (!std::getline(std::cin, answer)) {
      out_.line("");
      return true;
    }
    return yes(answer);
  }

 private:
  Output& out_;
  std::string prompt_;
  bool prompted_;
  struct sigaction oldInterrupt_ {};
};

class EditReader : public LineReader {
 public:
  EditReader(std::string prompt, Completer complete)
      : prompt_(wideOf(prompt)), complete_(std::move(complete)), historyPath_(historyFilePath()) {
    Utf8Locale utf8;
    history_ = history_winit();
    HistEventW ev;
    history_w(history_, &ev, H_SETSIZE, 1000);
    history_w(history_, &ev, H_SETUNIQUE, 1);
    if (!historyPath_.empty()) history_w(history_, &ev, H_LOAD, historyPath_.c_str());

    el_ = el_init("kvmodel", stdin, stdout, stderr);
    el_wset(el_, EL_CLIENTDATA, this);
    el_wset(el_, EL_EDITOR, L"emacs");
    el_wset(el_, EL_PROMPT, &EditReader::promptOf);
    el_wset(el_, EL_HIST, history_w, history_);
    el_wset(el_, EL_GETCFN, &EditReader::getChar);
    el_wset(el_, EL_ADDFN, L"kvmodel-complete", L"complete the command or key", &EditReader::completeWord);
    el_wset(el_, EL_BIND, L"^I", L"kvmodel-complete", nullptr);
    // While a line is edited Ctrl-C is a key like any other, bound to
    // abandoning the line: no signal, so nothing typed ahead is flushed.
    el_wset(el_, EL_SETTY, L"-d", L"-isig", nullptr);
    el_wset(el_, EL_ADDFN, L"kvmodel-interrupt", L"abandon the line", &EditReader::abandonLine);
    el_wset(el_, EL_BIND, L"^C", L"kvmodel-interrupt", nullptr);
    el_source(el_, nullptr);  // ~/.editrc

    // Ctrl-C never ends the session. SIGINT stays blocked but while the
    // editor waits for a key (getChar's ppoll): a Ctrl-C the terminal turns
    // into a signal (before the editor has the terminal to itself) then
    // ends that wait at once, whenever it came; one during a command is
    // held until then.
    struct sigaction sa {};
    sa.sa_handler = onInterrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, &oldInterrupt_);
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    sigprocmask(SIG_BLOCK, &interrupt, &oldMask_);
    waitMask_ = oldMask_;
    sigdelset(&waitMask_, SIGINT);
  }

  ~EditReader() override {
    sigprocmask(SIG_SETMASK, &oldMask_, nullptr);
    sigaction(SIGINT, &oldInterrupt_, nullptr);
    el_end(el_);
    history_wend(history_);
  }

  Got read(std::string& line) override { return readWith(prompt_, line, true); }
  bool interactive() const override { return true; }
  bool ask(const std::string& question) override {
    std::string answer;
    Got got = readWith(wideOf(question + " "), answer, false);
    return got == Got::kEnd || (got == Got::kLine && yes(answer));
  }

 private:
  Got readWith(const std::wstring& prompt, std::string& line, bool remember) {
    Utf8Locale utf8;
    shownPrompt_ = prompt;
    gInterrupted = 0;
    int count = 0;
    // The editor's own mode comes before the prompt: keys typed as soon as
    // the prompt shows reach the editor, not the terminal's line discipline.
    el_wset(el_, EL_PREP_TERM, 1);
    const wchar_t* text = el_wgets(el_, &count);
    if (gInterrupted) {
      gInterrupted = 0;
      el_reset(el_);  // drops the half-typed line
      std::fputs("^C\n", stdout);
      std::fflush(stdout);
      return Got::kInterrupt;
    }
    if (!text || count <= 0) {
      std::fputs("\n", stdout);
      std::fflush(stdout);
      return Got::kEnd;
    }
    const wchar_t* end = text + count;
    while (end > text && (end[-1] == L'\n' || end[-1] == L'\r')) --end;
    line = utf8Of(text, end);
    if (remember && line.find_first_not_of(" \t") != std::string::npos) {
      HistEventW ev;
      history_w(history_, &ev, H_ENTER, std::wstring(text, end).c_str());
      saveHistory();
    }
    return Got::kLine;
  }

  void saveHistory() {
    if (historyPath_.empty()) return;
    HistEventW ev;
    mode_t old = umask(077);  // the lines may name what the databases hold
    history_w(history_, &ev, H_SAVE, historyPath_.c_str());
    umask(old);
  }

  static EditReader& of(EditLine* el) {
    void* self = nullptr;
    el_wget(el, EL_CLIENTDATA, &self);
    return *static_cast<EditReader*>(self);
  }

  static wchar_t* promptOf(EditLine* el) { return of(el).shownPrompt_.data(); }

  static unsigned char abandonLine(EditLine*, int) {
    gInterrupted = 1;
    return CC_EOF;
  }

  // One character from standard input, decoded from UTF-8. -1 when a
  // SIGINT came, which ends el_wgets.
  static int getChar(EditLine* el, wchar_t* c) {
    EditReader& self = of(el);
    uint32_t u = 0;
    size_t need = 0;
    for (;;) {
      pollfd in{STDIN_FILENO, POLLIN, 0};
      if (ppoll(&in, 1, nullptr, &self.waitMask_) < 0) {
        if (errno != EINTR) return -1;
        if (gInterrupted) return -1;
        continue;
      }
      unsigned char b = 0;
      ssize_t n = ::read(STDIN_FILENO, &b, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return n == 0 && need == 0 ? 0 : -1;
      if (need == 0) {
        need = b < 0x80 ? 0 : b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
        u = need == 0 ? b : need == 1 ? b & 0x1F : need == 2 ? b & 0x0F : b & 0x07;
        if (need == 0) break;
      } else {
        u = (u << 6) | (b & 0x3F);
        if (--need == 0) break;
      }
    }
    *c = static_cast<wchar_t>(u);
    return 1;
  }

  // Tab: completes the word before the cursor as far as the candidates
  // agree; lists them when that adds nothing.
  static unsigned char completeWord(EditLine* el, int) {
    EditReader& self = of(el);
    const LineInfoW* li = el_wline(el);
    std::string before = utf8Of(li->buffer, li->cursor);
    std::vector<std::string> words;
    size_t at = 0;
    for (;;) {
      size_t start = before.find_first_not_of(" \t", at);
      if (start == std::string::npos) break;
      size_t stop = before.find_first_of(" \t", start);
      if (stop == std::string::npos) break;  // the word being typed
      words.push_back(before.substr(start, stop - start));
      at = stop;
    }
    size_t wordStart = before.find_last_of(" \t");
    std::string word = wordStart == std::string::npos ? before : before.substr(wordStart + 1);
    std::vector<std::string> found = self.complete_ ? self.complete_(words, word) : std::vector<std::string>();
    if (found.empty()) return CC_REFRESH_BEEP;
    std::string common = found.front();
    for (const std::string& f : found) {
      size_t n = 0;
      while (n < common.size() && n < f.size() && common[n] == f[n]) ++n;
      common.resize(n);
    }
    std::string more = common.size() > word.size() ? common.substr(word.size()) : std::string();
    if (found.size() == 1) more += ' ';
    if (!more.empty()) {
      el_winsertstr(el, wideOf(more).c_str());
      return CC_REFRESH;
    }
    std::string list = "\n";
    for (const std::string& f : found) list += f + "  ";
    list += "\n";
    std::fputs(list.c_str(), stdout);
    return CC_REDISPLAY;
  }

  std::wstring prompt_, shownPrompt_;
  Completer complete_;
  std::string historyPath_;
  EditLine* el_ = nullptr;
  HistoryW* history_ = nullptr;
  struct sigaction oldInterrupt_ {};
  sigset_t oldMask_{}, waitMask_{};
};

}  // namespace

std::string historyFilePath() {
  if (const char* own = std::getenv("KVMODEL_HISTORY")) return own;
  const char* home = std::getenv("HOME");
  return home && *home ? std::string(home) + "/.kvmodel_history" : std::string();
}

std::unique_ptr<LineReader> makeLineReader(Output& out, const std::string& prompt, Completer complete) {
  bool in = isatty(STDIN_FILENO) == 1, shown = isatty(STDOUT_FILENO) == 1;
  if (in && shown) return std::make_unique<EditReader>(prompt, std::move(complete));
  return std::make_unique<StreamReader>(out, prompt, in);
}

}  // namespace kvmodel
