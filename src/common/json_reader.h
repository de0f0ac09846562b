#pragma once

// Strict typed JSON reading: documents are read in one pass straight into
// records, so the first error in document order is reported, with the
// reader's own message and " at line L column C".
//
// A record is described once, field by field, in declared order:
//
//     struct Installed { std::string directory; std::string version; std::uint64_t sequence; };
//     struct InstallState {
//         std::optional<Installed> current;
//         std::optional<Installed> previous;
//         std::uint64_t highestSequence = 0;
//     };
//
//     // Found by argument-dependent lookup wherever an Installed is read.
//     inline json::Record<Installed> json_reader(json::Tag<Installed>) {
//         static const auto record = json::Record<Installed>("Installed", json::UnknownKeys::skip)
//             .field("directory", &Installed::directory)
//             .field("version", &Installed::version)
//             .field("sequence", &Installed::sequence);
//         return record;
//     }
//
//     const auto state_record = json::Record<InstallState>("InstallState", json::UnknownKeys::skip)
//         .field("current", &InstallState::current)        // std::optional: may be absent or null
//         .field("previous", &InstallState::previous)
//         .field("highestSequence", &InstallState::highestSequence);
//
//     Expected<InstallState> state = json::read(bytes, state_record);
//
// The reader of a field follows from the member's type: std::string, bool,
// unsigned integers (u8 to u64), std::vector<T> (a list), std::map<std::string, T>
// (an object; a repeated key keeps the later value), std::optional<T> (an
// optional field: absent or null is none), and any type with a
// `json_reader(json::Tag<T>)` found by argument-dependent lookup (nested
// records, enumerations). A reader can also be passed explicitly:
// `.field("encoding", &Chunk::encoding, json::Enumeration<Encoding>({{"raw", Encoding::raw}, ...}))`,
// `.field("links", &Doc::links, json::optional(json::map_by(link_key_reader, json::optional(json::String{}))))`.
//
// A record is read from a JSON object (keys in any order; a repeated key,
// a missing required key and, when refused, an unknown key fail) or from a
// JSON array of its values in declared order. Nesting deeper than 128 lists
// and objects fails; skipped values are not limited.
//
// A reader is any copyable type with `using value_type`, `bool read(Cursor&,
// value_type&) const` (false once the cursor holds an error) and
// `static constexpr bool optional` (true only for readers of optional
// values). Custom readers use the Cursor directly.

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/expected.h"
#include "common/json_cursor.h"

namespace vorlen::json {

// Names a type for argument-dependent lookup of `json_reader`.
template <typename T>
struct Tag {};

// ---- scalars ------------------------------------------------------------

struct String {
    using value_type = std::string;
    static constexpr bool optional = false;
    bool read(Cursor& c, std::string& out) const;
};

struct Bool {
    using value_type = bool;
    static constexpr bool optional = false;
    bool read(Cursor& c, bool& out) const;
};

// Reads the next value as an unsigned integer of at most 64 bits; anything
// else fails with the messages of an unsigned field named `expected`.
bool read_unsigned(Cursor& c, std::uint64_t max, std::string_view expected, std::uint64_t& out);

template <typename U>
struct Unsigned {
    static_assert(std::is_unsigned_v<U> && !std::is_same_v<U, bool> && sizeof(U) <= 8);
    using value_type = U;
    static constexpr bool optional = false;
    static std::string_view name() {
        if constexpr (sizeof(U) == 1)
            return "u8";
        else if constexpr (sizeof(U) == 2)
            return "u16";
        else if constexpr (sizeof(U) == 4)
            return "u32";
        else
            return "u64";
    }
    bool read(Cursor& c, U& out) const {
        std::uint64_t v = 0;
        if (!read_unsigned(c, std::numeric_limits<U>::max(), name(), v)) return false;
        out = static_cast<U>(v);
        return true;
    }
};

// Accepts any well-formed value and keeps nothing of it.
struct Ignored {};
struct Skip {
    using value_type = Ignored;
    static constexpr bool optional = false;
    bool read(Cursor& c, Ignored&) const { return c.skip_value(); }
};

// ---- enumerations -------------------------------------------------------

// An enumeration whose members are written as their names in JSON strings
// (or as an object with one member name as key and null as value).
template <typename E>
class Enumeration {
public:
    using value_type = E;
    static constexpr bool optional = false;

    Enumeration(std::initializer_list<std::pair<std::string, E>> members)
        : members_(std::make_shared<const std::vector<std::pair<std::string, E>>>(members)) {}

    // The member named `name`, or nothing.
    [[nodiscard]] std::optional<E> find(std::string_view name) const {
        for (const auto& [n, v] : *members_) {
            if (n == name) return v;
        }
        return std::nullopt;
    }
    [[nodiscard]] std::string name_of(E value) const {
        for (const auto& [n, v] : *members_) {
            if (v == value) return n;
        }
        return {};
    }
    // "`a`", "`a` or `b`" or "one of `a`, `b`, `c`": the members' names.
    [[nodiscard]] std::string expected() const {
        std::vector<std::string> names;
        for (const auto& member : *members_) names.push_back(member.first);
        return one_of(names);
    }
    // "unknown variant `x`, expected one of ..." for a name that is none of them.
    [[nodiscard]] std::string unknown_variant(std::string_view name) const {
        std::vector<std::string> names;
        for (const auto& member : *members_) names.push_back(member.first);
        if (names.empty()) return "unknown variant `" + std::string(name) + "`, there are no variants";
        return "unknown variant `" + std::string(name) + "`, expected " + one_of(names);
    }

    // Reads a member name from a string whose opening quote is the next byte.
    bool read_name(Cursor& c, E& out) const {
        c.eat();
        std::string name;
        if (!c.parse_string(name)) return false;
        auto found = find(name);
        if (!found) return c.fail_here(unknown_variant(name));
        out = *found;
        return true;
    }

    bool read(Cursor& c, E& out) const {
        auto b = c.skip_whitespace();
        if (!b) return c.fail_at_peek("EOF while parsing a value");
        if (*b == '"') return read_name(c, out);
        if (*b != '{') return c.fail_at_peek("expected value");
        if (!c.enter()) return false;
        c.eat();
        auto k = c.skip_whitespace();
        if (!k) return c.fail_at_peek("EOF while parsing a value");
        if (*k != '"') return c.fail_invalid_type("variant identifier");
        if (!read_name(c, out) || !c.parse_colon()) return false;
        auto v = c.skip_whitespace();
        if (!v) return c.fail_at_peek("EOF while parsing a value");
        if (*v != 'n') return c.fail_invalid_type("unit");
        c.eat();
        if (!c.parse_ident("ull")) return false;
        c.leave();
        auto end = c.skip_whitespace();
        if (!end) return c.fail_here("EOF while parsing an object");
        if (*end != '}') return c.fail_here("expected value");
        c.eat();
        return true;
    }

private:
    std::shared_ptr<const std::vector<std::pair<std::string, E>>> members_;
};

// ---- containers ---------------------------------------------------------

template <typename R>
struct List {
    using value_type = std::vector<typename R::value_type>;
    static constexpr bool optional = false;
    R element;

    bool read(Cursor& c, value_type& out) const {
        auto b = c.skip_whitespace();
        if (!b) return c.fail_at_peek("EOF while parsing a value");
        if (*b != '[') return c.fail_invalid_type("a sequence");
        if (!c.enter()) return false;
        c.eat();
        out.clear();
        bool first = true;
        while (true) {
            const Next next = c.next_element(first);
            if (next == Next::failed) return false;
            if (next == Next::end) break;
            out.emplace_back();
            if (!element.read(c, out.back())) return false;
        }
        c.leave();
        return c.end_list();
    }
};

template <typename R>
List<R> list(R element) {
    return List<R>{std::move(element)};
}

// An object read as a map: keys read by `K` (String, or an Enumeration for
// keys that must be names), values by `V`; a repeated key keeps the later value.
template <typename K, typename V>
struct MapBy {
    using value_type = std::map<typename K::value_type, typename V::value_type>;
    static constexpr bool optional = false;
    K key;
    V value;

    bool read(Cursor& c, value_type& out) const {
        auto b = c.skip_whitespace();
        if (!b) return c.fail_at_peek("EOF while parsing a value");
        if (*b != '{') return c.fail_invalid_type("a map");
        if (!c.enter()) return false;
        c.eat();
        out.clear();
        bool first = true;
        while (true) {
            const Next next = c.next_key(first);
            if (next == Next::failed) return false;
            if (next == Next::end) break;
            typename K::value_type k{};
            if (!read_key(c, k) || !c.parse_colon()) return false;
            typename V::value_type v{};
            if (!value.read(c, v)) return false;
            out.insert_or_assign(std::move(k), std::move(v));
        }
        c.leave();
        return c.end_object();
    }

private:
    bool read_key(Cursor& c, typename K::value_type& k) const {
        if constexpr (std::is_same_v<K, String>) {
            c.eat();
            return c.parse_string(k);
        } else {
            return key.read(c, k);
        }
    }
};

template <typename K, typename V>
MapBy<K, V> map_by(K key, V value) {
    return MapBy<K, V>{std::move(key), std::move(value)};
}

template <typename V>
MapBy<String, V> map(V value) {
    return MapBy<String, V>{String{}, std::move(value)};
}

// A value that may be null (none). As a record field it may also be absent.
template <typename R>
struct Optional {
    using value_type = std::optional<typename R::value_type>;
    static constexpr bool optional = true;
    R inner;

    bool read(Cursor& c, value_type& out) const {
        auto b = c.skip_whitespace();
        if (b && *b == 'n') {
            c.eat();
            if (!c.parse_ident("ull")) return false;
            out.reset();
            return true;
        }
        out.emplace();
        return inner.read(c, *out);
    }
};

template <typename R>
Optional<R> optional(R inner) {
    return Optional<R>{std::move(inner)};
}

// ---- the reader for a type ----------------------------------------------

namespace detail {
template <typename T>
struct is_vector : std::false_type {};
template <typename T, typename A>
struct is_vector<std::vector<T, A>> : std::true_type {};
template <typename T>
struct is_optional : std::false_type {};
template <typename T>
struct is_optional<std::optional<T>> : std::true_type {};
template <typename T>
struct is_string_map : std::false_type {};
template <typename T, typename C, typename A>
struct is_string_map<std::map<std::string, T, C, A>> : std::true_type {};
}  // namespace detail

template <typename T>
auto reader_for() {
    if constexpr (std::is_same_v<T, std::string>) {
        return String{};
    } else if constexpr (std::is_same_v<T, bool>) {
        return Bool{};
    } else if constexpr (std::is_unsigned_v<T>) {
        return Unsigned<T>{};
    } else if constexpr (detail::is_vector<T>::value) {
        return list(reader_for<typename T::value_type>());
    } else if constexpr (detail::is_optional<T>::value) {
        return optional(reader_for<typename T::value_type>());
    } else if constexpr (detail::is_string_map<T>::value) {
        return map(reader_for<typename T::mapped_type>());
    } else {
        return json_reader(Tag<T>{});
    }
}

// ---- records ------------------------------------------------------------

// What a record does with keys it does not list.
enum class UnknownKeys { skip, refuse };

template <typename T>
class Record {
public:
    using value_type = T;
    static constexpr bool optional = false;

    Record(std::string name, UnknownKeys unknown) : data_(std::make_shared<Data>()) {
        data_->name = std::move(name);
        data_->unknown = unknown;
    }

    // Adds the next field in declared order. Fields whose reader is
    // optional may be absent; all others are required.
    template <typename M, typename R>
    Record& field(std::string key, M T::*member, R reader) & {
        static_assert(std::is_same_v<M, typename R::value_type>, "the reader must produce the member's type");
        data_->fields.push_back(
            FieldSpec{std::move(key), !R::optional,
                      [member, reader = std::move(reader)](Cursor& c, T& out) { return reader.read(c, out.*member); }});
        return *this;
    }
    template <typename M>
    Record& field(std::string key, M T::*member) & {
        return field(std::move(key), member, reader_for<M>());
    }
    template <typename M, typename R>
    Record&& field(std::string key, M T::*member, R reader) && {
        return std::move(field(std::move(key), member, std::move(reader)));
    }
    template <typename M>
    Record&& field(std::string key, M T::*member) && {
        return std::move(field(std::move(key), member));
    }

    [[nodiscard]] const std::string& name() const { return data_->name; }

    bool read(Cursor& c, T& out) const {
        auto b = c.skip_whitespace();
        if (!b) return c.fail_at_peek("EOF while parsing a value");
        if (*b == '{') return read_object(c, out);
        if (*b == '[') return read_positional(c, out);
        return c.fail_invalid_type("struct " + data_->name);
    }

private:
    struct FieldSpec {
        std::string key;
        bool required;
        std::function<bool(Cursor&, T&)> read;
    };
    struct Data {
        std::string name;
        UnknownKeys unknown = UnknownKeys::skip;
        std::vector<FieldSpec> fields;
    };

    bool read_object(Cursor& c, T& out) const {
        const auto& fields = data_->fields;
        if (!c.enter()) return false;
        c.eat();
        std::vector<bool> seen(fields.size(), false);
        std::string key;
        bool first = true;
        while (true) {
            const Next next = c.next_key(first);
            if (next == Next::failed) return false;
            if (next == Next::end) break;
            c.eat();
            if (!c.parse_string(key)) return false;
            std::size_t index = 0;
            while (index < fields.size() && fields[index].key != key) ++index;
            if (index == fields.size()) {
                if (data_->unknown == UnknownKeys::refuse) return c.fail_here(unknown_field(key));
                if (!c.parse_colon() || !c.skip_value()) return false;
                continue;
            }
            if (seen[index]) return c.fail_here("duplicate field `" + key + "`");
            seen[index] = true;
            if (!c.parse_colon() || !fields[index].read(c, out)) return false;
        }
        c.leave();
        if (!c.end_object()) return false;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (!seen[i] && fields[i].required) return c.fail_here("missing field `" + fields[i].key + "`");
        }
        return true;
    }

    bool read_positional(Cursor& c, T& out) const {
        const auto& fields = data_->fields;
        if (!c.enter()) return false;
        c.eat();
        bool first = true;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const Next next = c.next_element(first);
            if (next == Next::failed) return false;
            if (next == Next::end) {
                c.leave();
                if (!c.end_list()) return false;
                return c.fail_here("invalid length " + std::to_string(i) + ", expected struct " + data_->name +
                                   " with " + std::to_string(fields.size()) +
                                   (fields.size() == 1 ? " element" : " elements"));
            }
            if (!fields[i].read(c, out)) return false;
        }
        c.leave();
        return c.end_list();
    }

    std::string unknown_field(const std::string& key) const {
        std::vector<std::string> names;
        for (const auto& f : data_->fields) names.push_back(f.key);
        if (names.empty()) return "unknown field `" + key + "`, there are no fields";
        return "unknown field `" + key + "`, expected " + one_of(names);
    }

    std::shared_ptr<Data> data_;
};

// ---- documents ----------------------------------------------------------

// Reads a whole document: one value by `reader`, then nothing but white
// space. The error text is the reader's message with its position.
template <typename R>
Expected<typename R::value_type> read(std::string_view document, const R& reader) {
    Cursor c(document);
    typename R::value_type value{};
    if (!reader.read(c, value) || !c.finish()) return c.error();
    return value;
}

template <typename T>
Expected<T> read(std::string_view document) {
    return read(document, reader_for<T>());
}

}  // namespace vorlen::json
