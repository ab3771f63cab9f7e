#pragma once
// A component's (or a configuration struct's) fields and named methods, declared once, in one
// table. The table drives the state dump (describe, and so the replay's state), the reading of
// configuration files (unknown keys, types, ranges, whole numbers, with
// "<file>:<line>: <key>: <reason>" errors) and calls by name (messages, delayed calls, the
// script's `call`). A new tunable is one member and one row.
//
//   class Siren : public platform::Component {
//    public:
//     CITYWIDE_FIELDS(Siren);
//     float range = 30;  // metres
//     void Sound();
//   };
//
//   const platform::Fields<Siren>& Siren::fields() {
//     static const auto table = platform::Fields<Siren>()
//         .field("range", &Siren::range, {.unit = "m", .min = 0, .max = 500, .config = true})
//         .method("Sound", &Siren::Sound);
//     return table;
//   }
//
// Values read in dumps as their kind suggests: numbers, flags and text as they are, vectors as
// [x, y, z], colours as [r, g, b, a], handles as the scene path of their object (null when
// gone), lists element by element, structs with a table of their own as objects, enums as their
// number unless the row gives a text. The table is built once per type and never changes.
#include <fmt/format.h>

#include <algorithm>
#include <any>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/runtime/config_file.hpp"
#include "platform/runtime/describe.hpp"
#include "platform/runtime/handle.hpp"
#include "platform/runtime/math.hpp"
#include "platform/runtime/object.hpp"

namespace citywide::platform {

// What a row says about its field besides its name.
struct FieldTraits {
  const char* unit = "";  // "s", "m", "m/s", "deg", "px", "0..1"; empty for counts, flags, names
  double min = -std::numeric_limits<double>::infinity();  // the range a configuration may set
  double max = std::numeric_limits<double>::infinity();
  bool config = false;        // a configuration file may set it
  bool dump = true;           // it appears in dumps and replays
  const char* key = nullptr;  // its key in configuration files, when that is not its name
};

// A fault a table's cross-field check finds after a read: the key it names and why.
struct FieldFault {
  std::string key;
  std::string reason;
};

enum class CallResult { NotFound, BadArgument, Called };

// The type-erased side of a table, which the runtime uses for components.
class FieldTable {
 public:
  virtual ~FieldTable() = default;
  virtual void describeComponent(const Component& c, nlohmann::json& out) const = 0;
  virtual CallResult callComponent(Component& c, std::string_view method,
                                   const std::any& arg) const = 0;
  virtual bool hasMethod(std::string_view method) const = 0;
  virtual std::vector<std::string> methodNames() const = 0;
  virtual std::vector<std::string> fieldNames() const = 0;
};

namespace fields_detail {
template <class M>
struct IsVector : std::false_type {};
template <class M, class A>
struct IsVector<std::vector<M, A>> : std::true_type {};
template <class M>
struct IsHandle : std::false_type {};
template <class M>
struct IsHandle<Handle<M>> : std::true_type {};
template <class M>
concept HasFields = requires {
  M::fields();
};
template <class M>
struct IsOptional : std::false_type {};
template <class M>
struct IsOptional<std::optional<M>> : std::true_type {};

inline std::string number(double v) {
  return fmt::format("{}", v);
}

// Whether readValue knows how a configuration file writes an M.
template <class M>
constexpr bool readable() {
  if constexpr (std::is_arithmetic_v<M> || std::is_same_v<M, std::string> ||
                std::is_same_v<M, Vec3> || std::is_same_v<M, Color> || HasFields<M>)
    return true;
  else if constexpr (IsVector<M>::value)
    return readable<typename M::value_type>();
  else
    return false;
}
}  // namespace fields_detail

// How a value reads in a dump.
template <class M>
nlohmann::json dumpValue(const M& v) {
  using namespace fields_detail;
  if constexpr (IsHandle<M>::value) {
    return pathOf(v);
  } else if constexpr (std::is_same_v<M, Vec3>) {
    return toJson(v);
  } else if constexpr (std::is_same_v<M, Vec2>) {
    return {v.x, v.y};
  } else if constexpr (std::is_same_v<M, Color>) {
    return {v.r, v.g, v.b, v.a};
  } else if constexpr (IsVector<M>::value) {
    nlohmann::json a = nlohmann::json::array();
    for (const auto& e : v) a.push_back(dumpValue(e));
    return a;
  } else if constexpr (HasFields<M>) {
    nlohmann::json o = nlohmann::json::object();
    M::fields().describe(v, o);
    return o;
  } else if constexpr (std::is_enum_v<M>) {
    return static_cast<std::underlying_type_t<M>>(v);
  } else {
    return v;
  }
}

// Reads one configured value into `out`; false with `error` naming `key` of `at`. `out` is
// left as it was on failure.
template <class M>
bool readValue(M& out, const nlohmann::json& v, const ConfigSection& at, const std::string& key,
               const FieldTraits& traits, std::string& error) {
  using namespace fields_detail;
  if constexpr (std::is_same_v<M, bool>) {
    if (!v.is_boolean()) {
      error = at.fail(key, "expected true or false");
      return false;
    }
    out = v.get<bool>();
    return true;
  } else if constexpr (std::is_arithmetic_v<M>) {
    if (!v.is_number()) {
      error = at.fail(key, "expected a number");
      return false;
    }
    const double d = v.get<double>();
    // Within the stated range and within what the member can hold.
    const double lo = std::max(traits.min, static_cast<double>(std::numeric_limits<M>::lowest()));
    const double hi = std::min(traits.max, static_cast<double>(std::numeric_limits<M>::max()));
    if (!std::isfinite(d) || d < lo || d > hi) {
      error = at.fail(key, fmt::format("{} is outside {}..{}", number(d), number(lo), number(hi)));
      return false;
    }
    if constexpr (std::is_integral_v<M>) {
      if (d != std::floor(d)) {
        error = at.fail(key, fmt::format("{} is not a whole number", number(d)));
        return false;
      }
    }
    out = static_cast<M>(d);
    return true;
  } else if constexpr (std::is_same_v<M, std::string>) {
    if (!v.is_string()) {
      error = at.fail(key, "expected text");
      return false;
    }
    out = v.get<std::string>();
    return true;
  } else if constexpr (std::is_same_v<M, Vec3>) {
    if (!v.is_array() || v.size() != 3 ||
        !std::all_of(v.begin(), v.end(), [](const nlohmann::json& e) {
          return e.is_number() && std::isfinite(e.get<double>()) &&
                 std::abs(e.get<double>()) <= std::numeric_limits<float>::max();
        })) {
      error = at.fail(key, "expected three numbers [x, y, z]");
      return false;
    }
    out = {v[0].get<float>(), v[1].get<float>(), v[2].get<float>()};
    return true;
  } else if constexpr (std::is_same_v<M, Color>) {
    if (!v.is_array() || v.size() != 4 ||
        !std::all_of(v.begin(), v.end(), [](const nlohmann::json& e) {
          return e.is_number() && e.get<double>() >= 0 && e.get<double>() <= 1;
        })) {
      error = at.fail(key, "expected four numbers 0..1 [r, g, b, a]");
      return false;
    }
    out = {v[0].get<float>(), v[1].get<float>(), v[2].get<float>(), v[3].get<float>()};
    return true;
  } else if constexpr (IsVector<M>::value) {
    if (!v.is_array()) {
      error = at.fail(key, "expected a list");
      return false;
    }
    M list;
    list.resize(v.size());
    for (size_t i = 0; i < v.size(); ++i)
      if (!readValue(list[i], v[i], at, fmt::format("{}[{}]", key, i), traits, error)) return false;
    out = std::move(list);
    return true;
  } else if constexpr (HasFields<M>) {
    if (!v.is_object()) {
      error = at.fail(key, "expected an object");
      return false;
    }
    M value = out;
    if (!M::fields().read(value, at.child(key, v), error)) return false;
    out = std::move(value);
    return true;
  } else {
    static_assert(fields_detail::readable<M>(), "this field needs a reader of its own");
    return false;
  }
}

template <class T>
class Fields final : public FieldTable {
 public:
  // Reads a configured value of `T` at `key` of `at`: a custom reader, for fields whose file
  // form differs from their member (a list of layers for a layer mask, say).
  using Reader = std::function<bool(T& obj, const nlohmann::json& v, const ConfigSection& at,
                                    const std::string& key, std::string& error)>;

  // A member field.
  template <class M>
  Fields&& field(std::string name, M T::*member, FieldTraits traits = {}) && {
    Row row = makeRow(std::move(name), traits);
    row.write = [member](const T& o, nlohmann::json& out, const std::string& n) {
      out[n] = dumpValue(o.*member);
    };
    if constexpr (fields_detail::readable<M>()) {
      if (traits.config) {
        row.read = [member, traits](T& o, const nlohmann::json& v, const ConfigSection& at,
                                    const std::string& key, std::string& error) {
          return readValue(o.*member, v, at, key, traits, error);
        };
        row.copy = [member](const T& from, T& to) { to.*member = from.*member; };
      }
    } else {
      // A handle or an enum: give the row a reader of its own to configure it.
      if (traits.config) fieldWithoutReader(row.name);
    }
    rows_.push_back(std::move(row));
    return std::move(*this);
  }
  // A member field that configuration files write in a form of their own.
  template <class M>
  Fields&& field(std::string name, M T::*member, FieldTraits traits, Reader reader) && {
    traits.config = true;
    Row row = makeRow(std::move(name), traits);
    row.write = [member](const T& o, nlohmann::json& out, const std::string& n) {
      out[n] = dumpValue(o.*member);
    };
    row.read = std::move(reader);
    rows_.push_back(std::move(row));
    return std::move(*this);
  }
  // A member field that dumps read as a text of their own (an enum's name, say).
  template <class M, class F>
  requires std::is_invocable_v<F, const M&> Fields &&
      field(std::string name, M T::*member, F text, FieldTraits traits = {}) && {
    Row row = makeRow(std::move(name), traits);
    row.write = [member, text](const T& o, nlohmann::json& out, const std::string& n) {
      out[n] = text(o.*member);
    };
    rows_.push_back(std::move(row));
    return std::move(*this);
  }
  // A value dumps show that is not a member as it stands (a count, a derived name). When
  // `value` returns a std::optional, the key is left out of the dump while it is empty (a
  // text that exists only while its label does, say).
  template <class F>
  Fields&& computed(std::string name, F value) && {
    Row row = makeRow(std::move(name), {});
    row.write = [value](const T& o, nlohmann::json& out, const std::string& n) {
      using R = std::remove_cvref_t<decltype(value(o))>;
      if constexpr (fields_detail::IsOptional<R>::value) {
        if (auto v = value(o)) out[n] = dumpValue(*v);
      } else {
        out[n] = value(o);
      }
    };
    rows_.push_back(std::move(row));
    return std::move(*this);
  }
  // Everything of a base class's table, first.
  template <class B>
  requires std::is_base_of_v<B, T> Fields && base(const Fields<B>& b) && {
    for (const auto& r : b.rows_) {
      Row row;
      row.name = r.name;
      row.key = r.key;
      row.traits = r.traits;
      row.write = [w = r.write](const T& o, nlohmann::json& out, const std::string& n) {
        w(static_cast<const B&>(o), out, n);
      };
      if (r.read)
        row.read = [rd = r.read](T& o, const nlohmann::json& v, const ConfigSection& at,
                                 const std::string& key, std::string& error) {
          return rd(static_cast<B&>(o), v, at, key, error);
        };
      if (r.copy)
        row.copy = [c = r.copy](const T& from, T& to) {
          c(static_cast<const B&>(from), static_cast<B&>(to));
        };
      rows_.push_back(std::move(row));
    }
    for (const auto& m : b.methods_)
      methods_.push_back(
          {m.name, [f = m.call](T& o, const std::any& a) { return f(static_cast<B&>(o), a); }});
    return std::move(*this);
  }
  // A check over several fields, after a configuration read.
  Fields&& check(std::function<std::optional<FieldFault>(const T&)> f) && {
    checks_.push_back(std::move(f));
    return std::move(*this);
  }

  // A method callable by name.
  Fields&& method(std::string name, void (T::*m)()) && {
    methods_.push_back({std::move(name), [m](T& o, const std::any&) {
                          (o.*m)();
                          return true;
                        }});
    return std::move(*this);
  }
  template <class A>
  Fields&& method(std::string name, void (T::*m)(A)) && {
    using Arg = std::remove_cvref_t<A>;
    methods_.push_back({std::move(name), [m](T& o, const std::any& arg) {
                          const Arg* value = std::any_cast<Arg>(&arg);
                          if (!value) return false;
                          (o.*m)(*value);
                          return true;
                        }});
    return std::move(*this);
  }

  // --- use --------------------------------------------------------------------------------
  void describe(const T& obj, nlohmann::json& out) const {
    for (const Row& r : rows_)
      if (r.traits.dump) r.write(obj, out, r.name);
  }

  // Sets the fields whose keys `at` holds; the others keep their values. Unknown keys, values
  // of the wrong kind or outside their range fail, naming the key; on failure `obj` may be
  // partly set, so read into a copy where that matters. `others` are keys of the same section
  // that other tables read (a section may configure several components).
  // Sets the fields whose keys `at` holds to `from`'s values, where `from` is an object this
  // table has read `at` into: what read() would set, without reading or checking the values
  // again (a template made many times reads its configuration once). False, with nothing set,
  // when a key's field is read by a reader of its own (its value may be more than the member)
  // or is unknown.
  bool copyConfig(const T& from, T& to, const ConfigSection& at) const {
    std::vector<const Row*> rows;
    for (auto it = at.value.begin(); it != at.value.end(); ++it) {
      const Row* r = findConfig(it.key());
      if (!r || !r->copy) return false;
      rows.push_back(r);
    }
    for (const Row* r : rows) r->copy(from, to);
    return true;
  }

  bool read(T& obj, const ConfigSection& at, std::string& error,
            const std::set<std::string, std::less<>>& others = {}) const {
    for (auto it = at.value.begin(); it != at.value.end(); ++it)
      if (!findConfig(it.key()) && !others.contains(it.key())) {
        error = at.fail(it.key(), "unknown key");
        return false;
      }
    for (const Row& r : rows_) {
      if (!r.read) continue;
      const auto it = at.value.find(r.key);
      if (it == at.value.end()) continue;
      if (!r.read(obj, *it, at, r.key, error)) return false;
    }
    for (const auto& c : checks_)
      if (auto fault = c(obj)) {
        error = at.fail(fault->key, fault->reason);
        return false;
      }
    return true;
  }

  // The keys a configuration file may set, in table order.
  std::vector<std::string> configKeys() const {
    std::vector<std::string> out;
    for (const Row& r : rows_)
      if (r.read) out.push_back(r.key);
    return out;
  }

  CallResult call(T& obj, std::string_view name, const std::any& arg) const {
    for (const Method& m : methods_)
      if (m.name == name) return m.call(obj, arg) ? CallResult::Called : CallResult::BadArgument;
    return CallResult::NotFound;
  }

  // --- FieldTable -------------------------------------------------------------------------
  void describeComponent(const Component& c, nlohmann::json& out) const override {
    if constexpr (std::is_base_of_v<Component, T>) describe(static_cast<const T&>(c), out);
  }
  CallResult callComponent(Component& c, std::string_view name,
                           const std::any& arg) const override {
    if constexpr (std::is_base_of_v<Component, T>)
      return call(static_cast<T&>(c), name, arg);
    else
      return CallResult::NotFound;
  }
  bool hasMethod(std::string_view name) const override {
    for (const Method& m : methods_)
      if (m.name == name) return true;
    return false;
  }
  std::vector<std::string> methodNames() const override {
    std::vector<std::string> out;
    for (const Method& m : methods_) out.push_back(m.name);
    return out;
  }
  std::vector<std::string> fieldNames() const override {
    std::vector<std::string> out;
    for (const Row& r : rows_) out.push_back(r.name);
    return out;
  }

 private:
  template <class U>
  friend class Fields;

  struct Row {
    std::string name, key;
    FieldTraits traits;
    std::function<void(const T&, nlohmann::json&, const std::string&)> write;
    Reader read;  // empty: configuration files may not set it
    // Sets the member from another object's; only for members read by the plain reader.
    std::function<void(const T&, T&)> copy;
  };
  struct Method {
    std::string name;
    std::function<bool(T&, const std::any&)> call;
  };

  [[noreturn]] static void fieldWithoutReader(const std::string& name) {
    fmt::print(stderr, "citywide: fatal: field '{}' is configurable but has no reader\n", name);
    std::abort();
  }
  static Row makeRow(std::string name, const FieldTraits& traits) {
    Row row;
    row.key = traits.key ? traits.key : name;
    row.name = std::move(name);
    row.traits = traits;
    return row;
  }
  const Row* findConfig(std::string_view key) const {
    for (const Row& r : rows_)
      if (r.read && r.key == key) return &r;
    return nullptr;
  }

  std::vector<Row> rows_;
  std::vector<Method> methods_;
  std::vector<std::function<std::optional<FieldFault>(const T&)>> checks_;
};

}  // namespace citywide::platform

// Declares a component's table, in its class's public part: `fields()` is defined once, in the
// component's source file, and the runtime finds it through fieldTable().
#define CITYWIDE_FIELDS(Type)                                           \
  static const ::citywide::platform::Fields<Type>& fields();            \
  const ::citywide::platform::FieldTable* fieldTable() const override { \
    return &fields();                                                   \
  }

// The same for a plain struct (a configuration, a row of a component's list).
#define CITYWIDE_STRUCT_FIELDS(Type) static const ::citywide::platform::Fields<Type>& fields()
