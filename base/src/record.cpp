/*
 * Reads JSON text into typed records and writes records back, driven by tables of fields and
 * variant names. read_text parses the text and passes the root to a reader, which calls further
 * readers for nested values. Readers return true on success; on failure they record one fault in
 * the shared Context and return false, and each enclosing reader adds its index on the way out.
 * Only then is the text scanned again to turn that path into a position. Values are views into the
 * parsed document and must not outlive the lease that read_text holds.
 */
#include "base/record.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "base/json_dom.hpp"
#include "json_scan.hpp"

namespace base::record {

namespace dom = simdjson::dom;

// Keeps a dom::element as raw bytes inside Value. The assertions guard the memcpy calls: the
// element must fit the storage and be trivially copyable, or the copies would be invalid.
struct ValueAccess {
  static_assert(sizeof(dom::element) <= sizeof(Value::storage_));
  static_assert(alignof(dom::element) <= alignof(Value));
  static_assert(std::is_trivially_copyable_v<dom::element>);

  static dom::element get(const Value& v) {
    dom::element e;
    std::memcpy(static_cast<void*>(&e), v.storage_, sizeof e);
    return e;
  }
  // The level is the nesting depth, with the root at 1. It travels with the value so that readers
  // can check depth without knowing their parents.
  static Value make(dom::element e, std::uint32_t level) {
    Value v;
    std::memcpy(v.storage_, static_cast<const void*>(&e), sizeof e);
    v.level_ = level;
    return v;
  }
};

Value::Kind Value::kind() const {
  switch (ValueAccess::get(*this).type()) {
    case dom::element_type::ARRAY: return Kind::array;
    case dom::element_type::OBJECT: return Kind::object;
    case dom::element_type::INT64: return Kind::integer;
    case dom::element_type::UINT64: return Kind::unsigned_integer;
    case dom::element_type::DOUBLE: return Kind::floating;
    case dom::element_type::STRING: return Kind::string;
    case dom::element_type::BOOL: return Kind::boolean;
    case dom::element_type::NULL_VALUE: break;
  }
  return Kind::null;
}

// This getter and the four after it do not check the type, so kind() must have returned the
// matching kind first.
bool Value::boolean() const { return ValueAccess::get(*this).get_bool().value_unsafe(); }
std::int64_t Value::integer() const { return ValueAccess::get(*this).get_int64().value_unsafe(); }
std::uint64_t Value::unsigned_integer() const {
  return ValueAccess::get(*this).get_uint64().value_unsafe();
}
double Value::floating() const { return ValueAccess::get(*this).get_double().value_unsafe(); }
std::string_view Value::string() const {
  return ValueAccess::get(*this).get_string().value_unsafe();
}

std::size_t Value::size() const {
  dom::element e = ValueAccess::get(*this);
  if (e.is_array()) return dom::array(e).size();
  if (e.is_object()) return dom::object(e).size();
  return 0;
}

// Needs an array. Stops at the first callback that returns false and passes that on; an empty
// array gives true. Children are one level deeper than this value.
bool Value::each_element(FunctionRef<bool(std::size_t, Value)> f) const {
  std::size_t i = 0;
  for (dom::element child : dom::array(ValueAccess::get(*this))) {
    if (!f(i++, ValueAccess::make(child, level_ + 1))) return false;
  }
  return true;
}

bool Value::each_member(FunctionRef<bool(std::size_t, std::string_view, Value)> f) const {
  std::size_t i = 0;
  for (dom::key_value_pair member : dom::object(ValueAccess::get(*this))) {
    if (!f(i++, member.key, ValueAccess::make(member.value, level_ + 1))) return false;
  }
  return true;
}

namespace {

// What a value is, in the words of an error; a string's content is never shown.
std::string unexpected_text(Value v) {
  switch (v.kind()) {
    case Value::Kind::null: return "null";
    case Value::Kind::boolean: return v.boolean() ? "boolean `true`" : "boolean `false`";
    case Value::Kind::integer: return fmt::format("integer `{}`", v.integer());
    case Value::Kind::unsigned_integer: return fmt::format("integer `{}`", v.unsigned_integer());
    case Value::Kind::floating: {
      std::string number;
      // Uses the same writer as record output, so a number in an error reads as it would in
      // written JSON.
      detail::write_double(v.floating(), number);
      return fmt::format("floating point `{}`", number);
    }
    case Value::Kind::string: return "string";
    case Value::Kind::array: return "sequence";
    case Value::Kind::object: return "map";
  }
  return "value";
}

// "`ga`, `beta`, `dev`"
std::string quoted_list(std::span<const std::string_view> names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i != 0) out += ", ";
    out += fmt::format("`{}`", names[i]);
  }
  return out;
}

std::string unknown_variant(std::span<const std::string_view> names) {
  if (names.size() == 1) return fmt::format("unknown variant, expected `{}`", names[0]);
  return "unknown variant, expected one of " + quoted_list(names);
}

}  // namespace

bool Context::invalid_type(Value value, std::string_view expected) {
  return fail(fmt::format("invalid type: {}, expected {}", unexpected_text(value), expected));
}

bool Context::invalid_value(Value value, std::string_view expected) {
  return fail(fmt::format("invalid value: {}, expected {}", unexpected_text(value), expected));
}

// Replaces any earlier fault and starts with an empty path, meaning the value being read. The
// result is false throughout this family, so a reader can report and return in one statement.
bool Context::fail(std::string message) {
  fault_ = Fault{std::move(message), Anchor::value_end, {}};
  return false;
}

bool Context::fail_at_end(std::string message) {
  fault_ = Fault{std::move(message), Anchor::container_end, {}};
  return false;
}

// The path already holds the member's index, so the reader of that object must not call within()
// for it as well.
bool Context::fail_at_key(std::size_t index, std::string message) {
  fault_ = Fault{std::move(message), Anchor::key_end, {index}};
  return false;
}

bool Context::too_deep() {
  fault_ = Fault{"recursion limit exceeded", Anchor::too_deep, {}};
  return false;
}

// Called while readers unwind, so indices are stored innermost first. A fault in element 2 of
// member 1 leaves {2, 1}, which read_text reverses to {1, 2}.
bool Context::within(std::size_t index) {
  fault_.path.push_back(index);
  return false;
}

namespace detail {

// Accepts an object, matched by key, or an array, matched by position. On failure the record may
// already hold the fields read before the fault.
bool read_struct(std::string_view name, std::span<const FieldEntry> fields, Value value,
                 void* record, Context& ctx) {
  Value::Kind kind = value.kind();
  bool container = kind == Value::Kind::object || kind == Value::Kind::array;
  if (container && value.level() > json::max_level) return ctx.too_deep();
  if (kind == Value::Kind::object) {
    std::uint64_t seen = 0;
    // With fields a, b, c and keys b, c, a: b is found by search and sets next to 2, c matches at
    // once, and a needs a search again because next is past the end.
    std::size_t next = 0;
    bool ok = value.each_member([&](std::size_t i, std::string_view key, Value member) {
      // Members usually come in declaration order: try the next field first.
      std::size_t f = next < fields.size() && fields[next].name == key ? next : fields.size();
      if (f == fields.size()) {
        auto it = std::find_if(fields.begin(), fields.end(),
                               [&](const FieldEntry& e) { return e.name == key; });
        if (it == fields.end()) return true;  // not ours: skipped
        f = static_cast<std::size_t>(it - fields.begin());
      }
      // One bit for each field, so a struct may have at most 64 fields; a larger shift would be
      // undefined.
      std::uint64_t bit = std::uint64_t{1} << f;
      if (seen & bit) return ctx.fail_at_key(i, fmt::format("duplicate field `{}`", fields[f].name));
      seen |= bit;
      next = f + 1;
      // within() returns false, so this adds the step to the path and still reports failure.
      return fields[f].read(member, record, ctx) || ctx.within(i);
    });
    if (!ok) return false;
    for (std::size_t f = 0; f < fields.size(); ++f) {
      // Reports the first missing field in declaration order. An absent optional field is not
      // touched, so the record keeps the value it came with.
      if (!(seen & (std::uint64_t{1} << f)) && !fields[f].optional)
        return ctx.fail_at_end(fmt::format("missing field `{}`", fields[f].name));
    }
    return true;
  }
  if (kind == Value::Kind::array) {
    std::size_t n = value.size();
    // The positional form needs exactly one element for each field, and being optional makes no
    // difference. With two fields, [1] gives "invalid length 1, expected struct ... with 2
    // elements".
    if (n < fields.size()) {
      return ctx.fail_at_end(fmt::format("invalid length {}, expected struct {} with {} element{}",
                                         n, name, fields.size(), fields.size() == 1 ? "" : "s"));
    }
    if (n > fields.size())
      return ctx.fail_at_end(fmt::format("invalid length {}, expected fewer elements in array", n));
    return value.each_element([&](std::size_t i, Value element) {
      return fields[i].read(element, record, ctx) || ctx.within(i);
    });
  }
  return ctx.invalid_type(value, fmt::format("struct {}", name));
}

// Writes every field in table order, optional ones included.
void write_struct(std::span<const FieldEntry> fields, const void* record, std::string& out) {
  out += '{';
  for (std::size_t f = 0; f < fields.size(); ++f) {
    if (f != 0) out += ',';
    write_string(fields[f].name, out);
    out += ':';
    fields[f].write(record, out);
  }
  out += '}';
}

bool read_variant(std::string_view name, std::span<const std::string_view> variants, Value value,
                  std::size_t& index, Context& ctx) {
  // Sets index even when nothing matches, to the number of variants, so callers may use it only
  // after a true result.
  auto find = [&](std::string_view text) {
    auto it = std::find(variants.begin(), variants.end(), text);
    index = static_cast<std::size_t>(it - variants.begin());
    return it != variants.end();
  };
  switch (value.kind()) {
    case Value::Kind::string:
      return find(value.string()) || ctx.fail(unknown_variant(variants));
    case Value::Kind::object:
      // {"name":null}: the general form of a variant without data.
      if (value.level() > json::max_level) return ctx.too_deep();
      // Checked before the walk, which would otherwise accept an empty object without setting
      // index. With variants ga and beta, {"beta":null} gives index 1.
      if (value.size() != 1) return ctx.invalid_value(value, "map with a single key");
      return value.each_member([&](std::size_t i, std::string_view key, Value member) {
        if (!find(key)) return ctx.fail_at_key(i, unknown_variant(variants));
        if (member.kind() != Value::Kind::null)
          return ctx.invalid_type(member, "unit variant") || ctx.within(i);
        return true;
      });
    default:
      return ctx.invalid_type(value, fmt::format("enum {}", name));
  }
}

bool read_bool(Value value, bool& out, Context& ctx) {
  if (value.kind() != Value::Kind::boolean) return ctx.invalid_type(value, "a boolean");
  out = value.boolean();
  return true;
}

// The name only fills the "expected" part of the message. With a range of -128 to 127, 200 is an
// invalid value, while "200" in quotes is an invalid type. On failure out is unchanged.
bool read_signed(Value value, std::int64_t min, std::int64_t max, std::string_view name,
                 std::int64_t& out, Context& ctx) {
  switch (value.kind()) {
    case Value::Kind::integer: {
      std::int64_t n = value.integer();
      if (n < min || n > max) return ctx.invalid_value(value, name);
      out = n;
      return true;
    }
    // The parser uses this kind only for integers above the signed 64-bit maximum, so no signed
    // range can hold one.
    case Value::Kind::unsigned_integer: return ctx.invalid_value(value, name);
    default: return ctx.invalid_type(value, name);
  }
}

bool read_unsigned(Value value, std::uint64_t max, std::string_view name, std::uint64_t& out,
                   Context& ctx) {
  std::uint64_t n = 0;
  switch (value.kind()) {
    // Non-negative numbers up to the signed 64-bit maximum arrive as this kind, so both integer
    // kinds must be accepted here.
    case Value::Kind::integer:
      if (value.integer() < 0) return ctx.invalid_value(value, name);
      n = static_cast<std::uint64_t>(value.integer());
      break;
    case Value::Kind::unsigned_integer: n = value.unsigned_integer(); break;
    default: return ctx.invalid_type(value, name);
  }
  if (n > max) return ctx.invalid_value(value, name);
  out = n;
  return true;
}

bool read_string(Value value, std::string& out, Context& ctx) {
  if (value.kind() != Value::Kind::string) return ctx.invalid_type(value, "a string");
  // Copies the bytes, because the view points into the parsed document.
  out.assign(value.string());
  return true;
}

bool expect_kind(Value value, Value::Kind kind, std::string_view expected, Context& ctx) {
  if (value.kind() != kind) return ctx.invalid_type(value, expected);
  bool container = kind == Value::Kind::object || kind == Value::Kind::array;
  // The depth limit applies only to arrays and objects; a scalar may sit one level below the
  // deepest container allowed.
  return !container || value.level() <= json::max_level || ctx.too_deep();
}

bool read_json(Value value, nlohmann::json& out, Context& ctx) {
  // Levels still available, counting this value's own. If max_level were 4, level 1 would give 4,
  // level 4 would give 1, and level 5 or deeper 0. The min keeps the unsigned subtraction from
  // wrapping.
  std::size_t levels = json::max_level + 1 - std::min<std::size_t>(value.level(), json::max_level + 1);
  auto converted = json::to_json(ValueAccess::get(value), levels);
  if (!converted) return ctx.too_deep();
  out = std::move(*converted);
  return true;
}

bool duplicate_key(std::size_t index, Context& ctx) {
  return ctx.fail_at_key(index, "duplicate key in map");
}

void write_signed(std::int64_t value, std::string& out) {
  // The longest 64-bit value, sign included, takes 20 characters, so to_chars cannot run out of
  // room here or in write_unsigned.
  char buffer[24];
  auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, r.ptr);
}

void write_unsigned(std::uint64_t value, std::string& out) {
  char buffer[24];
  auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, r.ptr);
}

void write_double(double value, std::string& out) { json::write(nlohmann::json(value), out); }

void write_string(std::string_view value, std::string& out) {
  json::write(nlohmann::json(value), out);
}

expected<void, json::Error> read_text(std::string_view text,
                                      FunctionRef<bool(Value, Context&)> read) {
  // Must stay alive until read returns, since the values handed to it point into the parsed
  // document.
  json::Lease lease;
  // The parser has its own limit, max_skipped_level, so members that no reader visits are held to
  // that one, while readers apply max_level to the containers they read.
  auto root = lease.parse(text, json::max_skipped_level);
  if (!root) return unexpected(std::move(root).error());
  Context ctx;
  // The reader must record a fault before returning false, since the error is built from whatever
  // the context then holds.
  if (read(ValueAccess::make(*root, 1), ctx)) return {};
  const Context::Fault& fault = ctx.fault();
  std::vector<std::size_t> path(fault.path.rbegin(), fault.path.rend());
  if (fault.anchor == Context::Anchor::too_deep) return unexpected(json::scan::too_deep(text, path));
  // A container_end fault also maps to value_end, because the last byte of an array or object is
  // its closing bracket.
  auto spot = fault.anchor == Context::Anchor::key_end ? json::scan::Spot::key_end
                                                       : json::scan::Spot::value_end;
  return unexpected(json::scan::place(text, fault.message, path, spot));
}

}  // namespace detail
}  // namespace base::record
