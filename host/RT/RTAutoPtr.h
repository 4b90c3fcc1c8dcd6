// RTAutoPtr: a pointer with an owns flag. Ownership moves on every copy and
// assignment: the target deletes what it owned, takes the source's pointer and
// flag, and the source's flag is cleared (the source still points at the
// object, but no longer owns it). Not thread-safe; one owner at a time.
#ifndef KV_HOST_RT_RTAUTOPTR_H
#define KV_HOST_RT_RTAUTOPTR_H

#include <kestrelmodel/host/KvHostExport.h>

#include <type_traits>
#include <utility>

template <class T>
class KVHOST_API RTAutoPtr {
 public:
  RTAutoPtr() noexcept = default;
  // Takes `p`; it is deleted at destruction when `owns` is true.
  explicit RTAutoPtr(T* p, bool owns = true) noexcept : owns_(p != nullptr && owns), ptr_(p) {}

  // Copy passes ownership (the source is left pointing, not owning).
  RTAutoPtr(const RTAutoPtr& other) noexcept : owns_(other.owns_), ptr_(other.ptr_) { other.owns_ = false; }
  RTAutoPtr(RTAutoPtr&& other) noexcept : owns_(other.owns_), ptr_(other.ptr_) { other.owns_ = false; }
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  RTAutoPtr(const RTAutoPtr<U>& other) noexcept : owns_(other.owns_), ptr_(other.ptr_) {
    other.owns_ = false;
  }

  RTAutoPtr& operator=(const RTAutoPtr& other) noexcept { take(other.owns_, other.ptr_, other.owns_); return *this; }
  RTAutoPtr& operator=(RTAutoPtr&& other) noexcept { take(other.owns_, other.ptr_, other.owns_); return *this; }
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  RTAutoPtr& operator=(const RTAutoPtr<U>& other) noexcept {
    take(other.owns_, other.ptr_, other.owns_);
    return *this;
  }

  ~RTAutoPtr() { if (owns_) delete ptr_; }

  T* get() const noexcept { return ptr_; }
  T* operator->() const noexcept { return ptr_; }
  T& operator*() const noexcept { return *ptr_; }
  explicit operator bool() const noexcept { return ptr_ != nullptr; }
  bool owns() const noexcept { return owns_; }

  // Gives up ownership; the pointer stays and is returned.
  T* release() noexcept { owns_ = false; return ptr_; }

  // Deletes what is owned and holds `p` instead.
  void reset(T* p = nullptr, bool owns = true) noexcept {
    if (owns_ && ptr_ != p) delete ptr_;
    ptr_ = p;
    owns_ = p != nullptr && owns;
  }

 private:
  template <class U> friend class RTAutoPtr;

  template <class U>
  void take(bool owns, U* p, bool& sourceFlag) noexcept {
    if (static_cast<const void*>(&sourceFlag) == static_cast<const void*>(&owns_)) return;  // self
    if (owns_ && ptr_ != p) delete ptr_;
    ptr_ = p;
    owns_ = owns;
    sourceFlag = false;
  }

  mutable bool owns_ = false;
  T* ptr_ = nullptr;
};

#endif
