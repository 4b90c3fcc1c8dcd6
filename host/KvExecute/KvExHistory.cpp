/*
 * Keeps the undo history as steps in order, where index_ parts the done steps from the undone ones
 * and saved_ is the position of the saved state, or -1. A step holds its first action inline and
 * puts further ones, a label or several databases into a body whose holders are counted. push cuts
 * off the undone steps, adds the new one and applies the limits. Steps removed while shared are
 * moved into dropped for the caller; others end on the spot.
 */
#include <kestrelmodel/host/KvExecute/KvExHistory.h>

#include <algorithm>

#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/KvExecute/KvExMemory.h>

KvExStep::KvExStep(KvExStep&& o) noexcept
    : first_(std::move(o.first_)), body_(o.body_), order_(o.order_), bytes_(o.bytes_) {
  // The holder count passes over with the pointer; if it stayed here, release would count the same
  // holder down twice.
  o.body_ = nullptr;
  o.bytes_ = 0;
}

KvExStep& KvExStep::operator=(KvExStep&& o) noexcept {
  if (this != &o) {
    release();
    first_ = std::move(o.first_);
    body_ = o.body_;
    order_ = o.order_;
    bytes_ = o.bytes_;
    o.body_ = nullptr;
    o.bytes_ = 0;
  }
  return *this;
}

KvExStep::~KvExStep() { release(); }

void KvExStep::release() {
  if (body_ && --body_->holders == 0) {
    // Undo actions end last first, as they were made.
    for (size_t i = body_->rest.size(); i-- > 0;) body_->rest[i].reset();
    delete body_;
  }
  body_ = nullptr;
}

KvExStep::Body& KvExStep::body() {
  if (!body_) {
    body_ = new Body;
    bytes_ += kvExBlockBytes(body_);
  }
  return *body_;
}

void KvExStep::add(std::unique_ptr<KvExAction> action) {
  // Asked before the move, which leaves action null.
  bytes_ += action->historyBytes();
  if (!first_ && !(body_ && body_->first)) {
    first_ = std::move(action);
    return;
  }
  Body& b = body();
  size_t before = b.rest.capacity();
  b.rest.push_back(std::move(action));
  // Charges only the growth of the pointer block: going from room for 2 to room for 4 adds two
  // pointers, and a push that fits adds none.
  if (b.rest.capacity() != before) bytes_ += (b.rest.capacity() - before) * sizeof(b.rest[0]);
}

size_t KvExStep::size() const {
  if (!firstAction()) return 0;
  return 1 + (body_ ? body_->rest.size() : 0);
}

KvExAction& KvExStep::at(size_t i) const {
  // i must be below size(); it is not checked. Action 3, for example, is rest[2], since the first
  // action is kept apart.
  return i == 0 ? const_cast<KvExAction&>(*firstAction()) : *body_->rest[i - 1];
}

void KvExStep::takeActions(KvExStep& other) {
  // This empties the body for its other holders too, so other must be neither this step nor one
  // that shares its body. The body itself stays, with its label and databases.
  clearActions();
  std::unique_ptr<KvExAction> first = std::move(other.first_);
  if (!first && other.body_) first = std::move(other.body_->first);
  if (isShared()) body_->first = std::move(first);
  else first_ = std::move(first);
  if (other.body_ && !other.body_->rest.empty()) body().rest.swap(other.body_->rest);
  recountBytes();
  other.recountBytes();
}

void KvExStep::clearActions() {
  if (body_) {
    for (size_t i = body_->rest.size(); i-- > 0;) body_->rest[i].reset();
    body_->rest.clear();
    body_->rest.shrink_to_fit();
    body_->first.reset();
  }
  first_.reset();
  bytes_ = 0;
}

const std::string* KvExStep::givenLabel() const { return body_ ? body_->label.get() : nullptr; }

void KvExStep::setLabel(const std::string& label) {
  Body& b = body();
  b.label = std::make_unique<std::string>(label);
  bytes_ += kvExBlockBytes(b.label.get()) + kvExStringBytes(*b.label);
}

std::vector<DbDatabase*> KvExStep::databases() const {
  if (body_ && !body_->databases.empty()) return body_->databases;
  const KvExAction* a = firstAction();
  // An empty step still answers one entry, a null.
  return {a ? a->object().database() : nullptr};
}

void KvExStep::setDatabases(const std::vector<DbDatabase*>& dbs) {
  if (dbs.size() < 2) return;  // one database: the first action's
  body().databases = dbs;
  if (first_) body_->first = std::move(first_);
  recountBytes();
}

KvExStep KvExStep::share() {
  KvExStep s;
  s.body_ = &body();
  ++body_->holders;
  s.order_ = order_;
  s.bytes_ = bytes_;
  return s;
}

void KvExStep::recountBytes() {
  size_t n = 0;
  if (const KvExAction* a = firstAction()) n += a->historyBytes();
  if (body_) {
    n += kvExBlockBytes(body_);
    for (const auto& a : body_->rest) n += a->historyBytes();
    n += body_->rest.capacity() * sizeof(body_->rest[0]);
    if (body_->label) n += kvExBlockBytes(body_->label.get()) + kvExStringBytes(*body_->label);
    n += body_->databases.capacity() * sizeof(DbDatabase*);
  }
  bytes_ = n;
}

std::string kvExStepLabel(const KvExStep& step, bool done) {
  if (const std::string* l = step.givenLabel()) return *l;
  if (step.empty()) return {};
  // The first undo action recorded takes back the step's first change; undo
  // runs them last first, so in the redo form that change comes last.
  const KvExAction& a = done ? step.at(0) : step.at(step.size() - 1);
  std::string label = a.historyLabel(!done);
  if (!label.empty()) return label;
  return "change " + kvExKeyText(a.object());
}

std::string kvExKeyText(const DbNode& node) { return node.apiId().key().toString(); }

std::string kvExLabelText(const RWClassicWString& text) {
  // Counted in the wide text, before conversion: 40 pass whole, 41 become the first 40 and three
  // dots.
  constexpr size_t kMax = 40;
  if (text.length() <= kMax) return text.toUtf8().data();
  RWClassicWString cut = text;
  cut.truncate(kMax);
  return std::string(cut.toUtf8().data()) + "...";
}

void KvExHistory::keepIfShared(KvExStep& s, std::vector<KvExStep>& dropped) {
  if (s.isShared()) dropped.push_back(std::move(s));
}

void KvExHistory::dropFront(std::vector<KvExStep>& dropped) {
  // Subtracted first, since moving a shared step out sets its bytes to 0.
  bytes_ -= steps_.front().bytes();
  keepIfShared(steps_.front(), dropped);
  steps_.pop_front();
  if (index_ > 0) --index_;
  if (saved_ >= 0) --saved_;  // at 0 it was the state before the dropped step: gone
}

void KvExHistory::dropBack(std::vector<KvExStep>& dropped) {
  bytes_ -= steps_.back().bytes();
  keepIfShared(steps_.back(), dropped);
  steps_.pop_back();
  // index_ is left alone here, so callers drop only undone steps or reset it, as clear does. With
  // three steps and saved_ 3, dropping one leaves two, and the saved state can no longer be
  // reached.
  if (saved_ > static_cast<ptrdiff_t>(steps_.size())) saved_ = -1;
}

void KvExHistory::pushUnrecorded(std::vector<KvExStep>& dropped) {
  // The steps kept lead to states that no longer follow one another.
  clear(dropped);
  // clear sets saved_ to 0 when the present state was the saved one, but the unrecorded change has
  // moved past it.
  saved_ = -1;
}

void KvExHistory::push(KvExStep step, std::vector<KvExStep>& dropped) {
  while (steps_.size() > index_) dropBack(dropped);
  bytes_ += step.bytes();
  steps_.push_back(std::move(step));
  ++index_;
  // A step too large by itself goes too: with maxBytes_ 100, pushing 150 bytes drops every done
  // step, the new one last.
  applyBounds(dropped);
}

void KvExHistory::applyBounds(std::vector<KvExStep>& dropped) {
  auto over = [this] {
    return (maxBytes_ && bytes_ > maxBytes_) || (maxSteps_ && steps_.size() > maxSteps_);
  };
  // The oldest first; then, when the undone steps alone are too many, the
  // ones farthest from the index.
  while (over() && index_ > 0) dropFront(dropped);
  while (over() && !steps_.empty()) dropBack(dropped);
}

void KvExHistory::forget(const KvExStep& shared, std::vector<KvExStep>& dropped) {
  auto it = std::find_if(steps_.begin(), steps_.end(), [&](const KvExStep& s) { return s.sameAs(shared); });
  if (it == steps_.end()) return;
  size_t i = static_cast<size_t>(it - steps_.begin());
  if (i < index_) {
    // Undo walks down from index_ and could not pass the gap, so the older steps go as well. With
    // five steps and index_ 3, forgetting step 1 drops 0 and 1 and leaves index_ 1.
    for (size_t k = 0; k <= i; ++k) dropFront(dropped);
  } else {
    while (steps_.size() > i) dropBack(dropped);
  }
}

void KvExHistory::clear(std::vector<KvExStep>& dropped) {
  // Asked before dropBack can reset saved_. Clearing does not change the present state, so if it
  // was saved it becomes position 0.
  bool saved = isSaved();
  while (!steps_.empty()) dropBack(dropped);
  index_ = 0;
  bytes_ = 0;
  saved_ = saved ? 0 : -1;
}

void KvExHistory::setMaxBytes(size_t n, std::vector<KvExStep>& dropped) {
  maxBytes_ = n;
  applyBounds(dropped);
}

void KvExHistory::setMaxSteps(size_t n, std::vector<KvExStep>& dropped) {
  maxSteps_ = n;
  applyBounds(dropped);
}

KvExStepInfo KvExHistory::info(size_t i) const {
  const KvExStep& s = steps_[i];
  KvExStepInfo r;
  r.done = i < index_;
  r.label = kvExStepLabel(s, r.done);
  r.actions = s.size();
  r.bytes = s.bytes();
  r.shared = s.isShared();
  return r;
}
