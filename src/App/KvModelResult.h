// The answer of a front-door operation: a value, or the error that kept it
// from being made. KvModelStatus (KvModelResult<void>) answers operations
// that give nothing back.
//
//   KvModelResult<KvModelNode> made = model.addObject("Bracket");
//   if (!made) std::cerr << made.error().message() << "\n";
#ifndef KV_SRC_APP_KVMODELRESULT_H
#define KV_SRC_APP_KVMODELRESULT_H

#include <optional>
#include <utility>

#include <kestrelmodel/App/KvModelError.h>

template <class T>
class KvModelResult {
 public:
  KvModelResult(T value) : value_(std::move(value)) {}
  KvModelResult(KvModelError error) : error_(std::move(error)) {}

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  // REQUIRES: ok() (otherwise std::bad_optional_access is thrown).
  T& value() & { return value_.value(); }
  const T& value() const& { return value_.value(); }
  T&& value() && { return std::move(value_).value(); }
  T* operator->() { return &value_.value(); }
  const T* operator->() const { return &value_.value(); }
  T& operator*() & { return value_.value(); }
  const T& operator*() const& { return value_.value(); }
  T&& operator*() && { return std::move(value_).value(); }
  // The error; an empty one (no code) when ok().
  const KvModelError& error() const { return error_; }

 private:
  std::optional<T> value_;
  KvModelError error_;
};

template <>
class KvModelResult<void> {
 public:
  KvModelResult() = default;
  KvModelResult(KvModelError error) : failed_(true), error_(std::move(error)) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const KvModelError& error() const { return error_; }

 private:
  bool failed_ = false;
  KvModelError error_;
};

using KvModelStatus = KvModelResult<void>;

#endif
