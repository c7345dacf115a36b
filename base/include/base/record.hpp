#pragma once
// Strict typed JSON records: a type describes its fields once, is read from JSON text
// (object form, or array form in declaration order) and written as compact JSON.
//
// Usage (describe() sits next to the type and is found by argument-dependent lookup):
//
//   enum class Channel { ga, beta, dev };
//   constexpr auto describe(base::record::Tag<Channel>) {
//     using base::record::variant;
//     return base::record::enumeration("Channel", variant("ga", Channel::ga),
//                                      variant("beta", Channel::beta),
//                                      variant("dev", Channel::dev));
//   }
//
//   struct Config {
//     bool onboarded = false;
//     std::int64_t delay = 5;
//     std::optional<std::string> note;  // absent or null: none
//     std::vector<std::uint8_t> laps;   // `defaulted` below: absent keeps the default
//     Channel channel = Channel::ga;
//   };
//   constexpr auto describe(base::record::Tag<Config>) {
//     using base::record::field;
//     return base::record::fields("Config", field("onboarded", &Config::onboarded),
//                                 field("delay", &Config::delay), field("note", &Config::note),
//                                 field("laps", &Config::laps, base::record::defaulted),
//                                 field("channel", &Config::channel));
//   }
//
//   base::expected<Config, base::json::Error> config = base::record::read<Config>(text);
//   std::string text = base::record::write(*config);  // fields in declaration order
//
// Supported field types: bool, every integer type (no fractions, exponents, quoted
// numbers or values outside the width), double, std::string, std::optional<T>,
// std::vector<T>, std::map<std::string, T>, nlohmann::json (any value), described
// records and enums. Other types specialise base::record::Codec (see Codec below).
// Error texts never quote the content of a string from the input.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/expected.hpp"
#include "base/json.hpp"

namespace base::record {

// A non-owning reference to a callable, for callbacks that do not outlive the call.
template <class Signature>
class FunctionRef;

template <class R, class... A>
class FunctionRef<R(A...)> {
 public:
  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef> &&
             std::is_invocable_r_v<R, F&, A...>)
  FunctionRef(F&& f)  // NOLINT: implicit like a function pointer
      : object_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
        call_([](void* object, A... args) -> R {
          return (*static_cast<std::remove_reference_t<F>*>(object))(std::forward<A>(args)...);
        }) {}

  R operator()(A... args) const { return call_(object_, std::forward<A>(args)...); }

 private:
  void* object_;
  R (*call_)(void*, A...);
};

// One value of a parsed document, valid while the document is being read.
class Value {
 public:
  enum class Kind : std::uint8_t {
    null, boolean, integer, unsigned_integer, floating, string, array, object
  };

  Kind kind() const;
  bool boolean() const;                    // kind boolean
  std::int64_t integer() const;            // kind integer
  std::uint64_t unsigned_integer() const;  // kind unsigned_integer (above the i64 range)
  double floating() const;                 // kind floating
  std::string_view string() const;         // kind string
  std::size_t size() const;                // elements of an array, members of an object

  // Calls `f` for each element in order; stops early and returns false when `f` does.
  bool each_element(FunctionRef<bool(std::size_t index, Value element)> f) const;
  // Calls `f` for each member in document order, duplicates included; stops like above.
  bool each_member(FunctionRef<bool(std::size_t index, std::string_view key, Value value)> f) const;

  // The nesting level: the document's root is level 1, its elements and members level 2.
  std::size_t level() const { return level_; }

 private:
  friend struct ValueAccess;
  alignas(8) unsigned char storage_[16];
  std::uint32_t level_ = 1;
};

// Where a read stands and the fault it found. Readers return false after calling one
// of the fault functions (which all return false, for `return ctx.fail(...)`).
class Context {
 public:
  // "invalid type: integer `5`, expected a boolean", at the value being read.
  bool invalid_type(Value value, std::string_view expected);
  // "invalid value: integer `300`, expected u8", at the value being read.
  bool invalid_value(Value value, std::string_view expected);
  // A fault with this message at the last byte of the value being read.
  bool fail(std::string message);
  // A fault at the closing bracket of the container being read.
  bool fail_at_end(std::string message);
  // A fault at the key of member `index` of the object being read.
  bool fail_at_key(std::size_t index, std::string message);
  // "recursion limit exceeded", at the first array or object within the value being read
  // that lies deeper than json::max_level.
  bool too_deep();
  // Marks the fault just found as lying inside element or member `index` of the
  // container being read.
  bool within(std::size_t index);

  enum class Anchor : std::uint8_t { value_end, key_end, container_end, too_deep };
  struct Fault {
    std::string message;
    Anchor anchor = Anchor::value_end;
    std::vector<std::size_t> path;  // innermost step first
  };
  const Fault& fault() const { return fault_; }

 private:
  Fault fault_;
};

// Specialise for a type of your own: `static bool read(Value, T&, Context&)` and
// `static void write(const T&, std::string&)`.
template <class T>
struct Codec;

template <class T>
struct Tag {};

// Describing a record: fields(name, field(...)...).
inline constexpr struct Defaulted {} defaulted{};

template <class C, class M>
struct Field {
  std::string_view name;
  M C::*member;
  bool keep_default;  // absent is not a fault
};

template <class C, class M>
constexpr Field<C, M> field(std::string_view name, M C::*member) {
  return {name, member, false};
}
template <class C, class M>
constexpr Field<C, M> field(std::string_view name, M C::*member, Defaulted) {
  return {name, member, true};
}

template <class C, class... F>
struct Fields {
  std::string_view name;
  std::tuple<F...> fields;
};

template <class C, class... M>
constexpr Fields<C, Field<C, M>...> fields(std::string_view name, Field<C, M>... f) {
  static_assert(sizeof...(M) <= 64, "a record has at most 64 fields");
  return {name, {f...}};
}

// Describing an externally tagged enum: enumeration(name, variant(text, value)...).
template <class E>
struct Variant {
  std::string_view name;
  E value;
};

template <class E>
constexpr Variant<E> variant(std::string_view name, E value) {
  return {name, value};
}

template <class E, std::size_t N>
struct Variants {
  std::string_view name;
  std::array<Variant<E>, N> variants;
};

template <class E, class... V>
constexpr Variants<E, 1 + sizeof...(V)> enumeration(std::string_view name, Variant<E> first,
                                                    V... rest) {
  return {name, {first, rest...}};
}

namespace detail {

template <class T>
struct is_fields : std::false_type {};
template <class C, class... F>
struct is_fields<Fields<C, F...>> : std::true_type {};

template <class T>
struct is_variants : std::false_type {};
template <class E, std::size_t N>
struct is_variants<Variants<E, N>> : std::true_type {};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

struct FieldEntry {
  std::string_view name;
  bool optional;  // absent is not a fault
  bool (*read)(Value, void* record, Context&);
  void (*write)(const void* record, std::string&);
};

bool read_struct(std::string_view name, std::span<const FieldEntry> fields, Value value,
                 void* record, Context& ctx);
void write_struct(std::span<const FieldEntry> fields, const void* record, std::string& out);

bool read_variant(std::string_view name, std::span<const std::string_view> variants, Value value,
                  std::size_t& index, Context& ctx);

bool read_bool(Value value, bool& out, Context& ctx);
bool read_signed(Value value, std::int64_t min, std::int64_t max, std::string_view name,
                 std::int64_t& out, Context& ctx);
bool read_unsigned(Value value, std::uint64_t max, std::string_view name, std::uint64_t& out,
                   Context& ctx);
bool read_string(Value value, std::string& out, Context& ctx);
// Whether the value has the kind, and lies no deeper than json::max_level if a container.
bool expect_kind(Value value, Value::Kind kind, std::string_view expected, Context& ctx);
bool read_json(Value value, nlohmann::json& out, Context& ctx);
bool duplicate_key(std::size_t index, Context& ctx);

void write_signed(std::int64_t value, std::string& out);
void write_unsigned(std::uint64_t value, std::string& out);
void write_double(double value, std::string& out);
void write_string(std::string_view value, std::string& out);

// Parses `text` (whitespace around the value, nothing after it, nesting at most
// json::max_skipped_level) and hands its root to `read`; turns a fault into an Error.
expected<void, json::Error> read_text(std::string_view text,
                                      FunctionRef<bool(Value, Context&)> read);

template <class T>
constexpr std::string_view integer_name() {
  constexpr bool s = std::is_signed_v<T>;
  switch (sizeof(T)) {
    case 1: return s ? "i8" : "u8";
    case 2: return s ? "i16" : "u16";
    case 4: return s ? "i32" : "u32";
    default: return s ? "i64" : "u64";
  }
}

}  // namespace detail

template <class T>
concept DescribedRecord = requires { describe(Tag<T>{}); } &&
                          detail::is_fields<decltype(describe(Tag<T>{}))>::value;

template <class T>
concept DescribedEnum = requires { describe(Tag<T>{}); } &&
                        detail::is_variants<decltype(describe(Tag<T>{}))>::value;

template <>
struct Codec<bool> {
  static bool read(Value v, bool& out, Context& ctx) { return detail::read_bool(v, out, ctx); }
  static void write(bool value, std::string& out) { out += value ? "true" : "false"; }
};

template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
struct Codec<T> {
  static bool read(Value v, T& out, Context& ctx) {
    if constexpr (std::is_signed_v<T>) {
      std::int64_t n = 0;
      if (!detail::read_signed(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(),
                               detail::integer_name<T>(), n, ctx))
        return false;
      out = static_cast<T>(n);
    } else {
      std::uint64_t n = 0;
      if (!detail::read_unsigned(v, std::numeric_limits<T>::max(), detail::integer_name<T>(), n,
                                 ctx))
        return false;
      out = static_cast<T>(n);
    }
    return true;
  }
  static void write(T value, std::string& out) {
    if constexpr (std::is_signed_v<T>)
      detail::write_signed(value, out);
    else
      detail::write_unsigned(value, out);
  }
};

template <>
struct Codec<std::string> {
  static bool read(Value v, std::string& out, Context& ctx) {
    return detail::read_string(v, out, ctx);
  }
  static void write(const std::string& value, std::string& out) {
    detail::write_string(value, out);
  }
};

template <>
struct Codec<nlohmann::json> {
  static bool read(Value v, nlohmann::json& out, Context& ctx) {
    return detail::read_json(v, out, ctx);
  }
  static void write(const nlohmann::json& value, std::string& out) { json::write(value, out); }
};

// Absent or null is none.
template <class T>
struct Codec<std::optional<T>> {
  static bool read(Value v, std::optional<T>& out, Context& ctx) {
    if (v.kind() == Value::Kind::null) {
      out.reset();
      return true;
    }
    return Codec<T>::read(v, out.emplace(), ctx);
  }
  static void write(const std::optional<T>& value, std::string& out) {
    if (value)
      Codec<T>::write(*value, out);
    else
      out += "null";
  }
};

template <class T>
struct Codec<std::vector<T>> {
  static bool read(Value v, std::vector<T>& out, Context& ctx) {
    if (!detail::expect_kind(v, Value::Kind::array, "a sequence", ctx)) return false;
    out.clear();
    out.resize(v.size());
    return v.each_element([&](std::size_t i, Value element) {
      return Codec<T>::read(element, out[i], ctx) || ctx.within(i);
    });
  }
  static void write(const std::vector<T>& value, std::string& out) {
    out += '[';
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (i != 0) out += ',';
      Codec<T>::write(value[i], out);
    }
    out += ']';
  }
};

// A key given twice is a fault.
template <class T>
struct Codec<std::map<std::string, T>> {
  static bool read(Value v, std::map<std::string, T>& out, Context& ctx) {
    if (!detail::expect_kind(v, Value::Kind::object, "a map", ctx)) return false;
    out.clear();
    return v.each_member([&](std::size_t i, std::string_view key, Value member) {
      auto [slot, inserted] = out.try_emplace(std::string(key));
      if (!inserted) return detail::duplicate_key(i, ctx);
      return Codec<T>::read(member, slot->second, ctx) || ctx.within(i);
    });
  }
  static void write(const std::map<std::string, T>& value, std::string& out) {
    out += '{';
    bool first = true;
    for (const auto& [key, member] : value) {
      if (!first) out += ',';
      first = false;
      detail::write_string(key, out);
      out += ':';
      Codec<T>::write(member, out);
    }
    out += '}';
  }
};

template <DescribedRecord T>
struct Codec<T> {
  static constexpr auto description = describe(Tag<T>{});
  static constexpr std::size_t count = std::tuple_size_v<decltype(description.fields)>;

  template <std::size_t I>
  static bool read_field(Value v, void* record, Context& ctx) {
    constexpr auto f = std::get<I>(description.fields);
    using M = std::remove_cvref_t<decltype(static_cast<T*>(record)->*f.member)>;
    return Codec<M>::read(v, static_cast<T*>(record)->*f.member, ctx);
  }
  template <std::size_t I>
  static void write_field(const void* record, std::string& out) {
    constexpr auto f = std::get<I>(description.fields);
    using M = std::remove_cvref_t<decltype(static_cast<const T*>(record)->*f.member)>;
    Codec<M>::write(static_cast<const T*>(record)->*f.member, out);
  }
  template <std::size_t I>
  static constexpr detail::FieldEntry entry() {
    constexpr auto f = std::get<I>(description.fields);
    using M = std::remove_cvref_t<decltype(std::declval<T&>().*f.member)>;
    return {f.name, f.keep_default || detail::is_optional<M>::value, &read_field<I>,
            &write_field<I>};
  }
  template <std::size_t... I>
  static constexpr std::array<detail::FieldEntry, count> entries(std::index_sequence<I...>) {
    return {entry<I>()...};
  }
  static constexpr std::array<detail::FieldEntry, count> table =
      entries(std::make_index_sequence<count>{});

  static bool read(Value v, T& out, Context& ctx) {
    return detail::read_struct(description.name, table, v, &out, ctx);
  }
  static void write(const T& value, std::string& out) { detail::write_struct(table, &value, out); }
};

template <DescribedEnum E>
struct Codec<E> {
  static constexpr auto description = describe(Tag<E>{});
  static constexpr std::size_t count = description.variants.size();
  static constexpr std::array<std::string_view, count> names = [] {
    std::array<std::string_view, count> n{};
    for (std::size_t i = 0; i < count; ++i) n[i] = description.variants[i].name;
    return n;
  }();

  static bool read(Value v, E& out, Context& ctx) {
    std::size_t index = 0;
    if (!detail::read_variant(description.name, names, v, index, ctx)) return false;
    out = description.variants[index].value;
    return true;
  }
  // A value that is none of the variants is written as null, which no read accepts.
  static void write(E value, std::string& out) {
    for (const auto& v : description.variants) {
      if (v.value == value) return detail::write_string(v.name, out);
    }
    out += "null";
  }
};

// Reads a T from JSON text by its rules; the error names the fault and its place.
template <class T>
expected<T, json::Error> read(std::string_view text) {
  T out{};
  auto done =
      detail::read_text(text, [&](Value v, Context& ctx) { return Codec<T>::read(v, out, ctx); });
  if (!done) return unexpected(std::move(done).error());
  return out;
}

// Reads a T from a value already parsed (error places refer to its compact text).
template <class T>
expected<T, json::Error> read_value(const nlohmann::json& value) {
  return read<T>(json::write(value));
}

// The compact JSON text of a value: record fields in declaration order.
template <class T>
void write(const T& value, std::string& out) {
  Codec<T>::write(value, out);
}

template <class T>
std::string write(const T& value) {
  std::string out;
  write(value, out);
  return out;
}

}  // namespace base::record
