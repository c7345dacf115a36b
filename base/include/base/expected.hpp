/*
 * Carries either a result or an error back to the caller; which alternative is stored is the only
 * record of success. A failing function returns `unexpected(e)`, which converts to its return
 * type, and a succeeding one returns the plain value. The caller tests the object before taking
 * `value()` or `error()`, as asking for the absent side trips an assert.
 */
#pragma once
// A value or an error: the result type of every fallible operation (C++20 lacks std::expected).

#include <cassert>
#include <type_traits>
#include <utility>
#include <optional>
#include <variant>

namespace base {

template <class E>
class unexpected {
 public:
  explicit unexpected(E error) : error_(std::move(error)) {}
  E& error() & { return error_; }
  E&& error() && { return std::move(error_); }

 private:
  E error_;
};

template <class E>
unexpected(E) -> unexpected<E>;

template <class T, class E>
class [[nodiscard]] expected {
 public:
  using value_type = T;
  using error_type = E;

  template <class U = T, std::enable_if_t<std::is_default_constructible_v<U>, int> = 0>
  expected() : v_(std::in_place_index<0>) {}
  // The two exclusions leave copies and moves to the implicit constructors and send an
  // `unexpected<E>` to the error side even when T could be built from one.
  template <class U = T,
            std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                 !std::is_same_v<std::remove_cvref_t<U>, expected> &&
                                 !std::is_same_v<std::remove_cvref_t<U>, unexpected<E>>,
                             int> = 0>
  expected(U&& value) : v_(std::in_place_index<0>, std::forward<U>(value)) {}
  // G may differ from E if E can be built from it. Alternatives are chosen by index, so T and E
  // may be the same type.
  template <class G>
  expected(unexpected<G> error) : v_(std::in_place_index<1>, std::move(error).error()) {}

  bool has_value() const { return v_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { assert(has_value()); return std::get<0>(v_); }
  const T& value() const& { assert(has_value()); return std::get<0>(v_); }
  // Moving the value out leaves index 0 in place, so `has_value()` stays true afterwards.
  T&& value() && { assert(has_value()); return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  E& error() & { assert(!has_value()); return std::get<1>(v_); }
  const E& error() const& { assert(!has_value()); return std::get<1>(v_); }
  E&& error() && { assert(!has_value()); return std::get<1>(std::move(v_)); }

  bool operator==(const expected&) const = default;

 private:
  std::variant<T, E> v_;
};

// The result of an operation that yields nothing on success.
template <class E>
class [[nodiscard]] expected<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  // Success is the default: no error is stored.
  expected() = default;
  template <class G>
  expected(unexpected<G> error) : error_(std::in_place, std::move(error).error()) {}

  bool has_value() const { return !error_.has_value(); }
  explicit operator bool() const { return has_value(); }
  void value() const { assert(has_value()); }

  E& error() & { assert(!has_value()); return *error_; }
  const E& error() const& { assert(!has_value()); return *error_; }
  E&& error() && { assert(!has_value()); return std::move(*error_); }

  bool operator==(const expected&) const = default;

 private:
  std::optional<E> error_;
};

}  // namespace base
