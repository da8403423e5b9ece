// Running a compiled script of the AppleScript subset, with the platform's
// coercions, error messages and numbers.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "platform/runloop.h"
#include "platform/sim/applescript/language.h"

namespace sim::script {

namespace {

using Variant = decltype(Val::v);

// The copy of a text or a list made on its own, so that an allocation that
// fails leaves nothing half made; other values copy without allocating.
Variant copied(const Variant& from) {
    if (const auto* text = std::get_if<std::string>(&from)) {
        std::string copy = *text;
        return Variant(std::move(copy));
    }
    if (const auto* list = std::get_if<List>(&from)) {
        List copy;
        copy.reserve(list->size());
        for (const Val& item : *list) copy.push_back(item);
        return Variant(std::move(copy));
    }
    return from;
}

}  // namespace

Val::Val(const Val& other) : v(copied(other.v)) {}

Val& Val::operator=(const Val& other) {
    v = copied(other.v);
    return *this;
}

namespace {

// Thrown inside a run and caught by execute(); never leaves this file.
struct Raised {
    Fault fault;
};

[[noreturn]] void raise(std::string message, std::int64_t number) { throw Raised{{std::move(message), number}}; }
[[noreturn]] void outOfMemory() { raise("Out of memory.", -108); }

struct Run {
    const Program& program;
    Properties& properties;  // the script's, kept after the run
    const Limits& limits;
    std::unordered_map<std::string, Val> variables;
    std::size_t made = 0;  // bytes of text and list made so far, copies included
};

const std::string* asText(const Val& v) { return std::get_if<std::string>(&v.v); }
const List* asList(const Val& v) { return std::get_if<List>(&v.v); }

// The bytes a value holds beyond its own place: its text, or its items
// (lists are flat: an item is never a list).
std::size_t bytesOf(const Val& v) {
    if (auto t = asText(v)) return t->size();
    std::size_t bytes = 0;
    if (auto l = asList(v))
        for (const Val& item : *l) bytes += sizeof(Val) + (asText(item) ? asText(item)->size() : 0);
    return bytes;
}

std::size_t budgetLeft(const Run& run) { return run.limits.maxBytes - std::min(run.made, run.limits.maxBytes); }

// Counts `bytes` more made by this run, failing as the platform does when
// it runs out of memory once the run has made more than it may.
void charge(Run& run, std::size_t bytes) {
    if (bytes > budgetLeft(run)) outOfMemory();
    run.made += bytes;
}

// A copy of a value, counted.
Val copyOf(Run& run, const Val& v) {
    charge(run, bytesOf(v));
    return v;
}

// An integer result stays an integer while it fits, as on the platform.
Val integerOrReal(std::int64_t n) {
    if (n >= minInteger && n <= maxInteger) return {n};
    return {static_cast<double>(n)};
}

Val finiteReal(double d) {
    if (!std::isfinite(d)) raise("The result of a numeric operation was too large.", -2702);
    return {d};
}

// The text form, refusing to build more than the limit.
void appendText(std::string& out, const Val& v, std::size_t limit, bool display) {
    std::string piece;
    if (auto b = std::get_if<bool>(&v.v))
        piece = *b ? "true" : "false";
    else if (auto i = std::get_if<std::int64_t>(&v.v))
        piece = std::to_string(*i);
    else if (auto d = std::get_if<double>(&v.v))
        piece = realText(*d);
    else if (auto t = asText(v))
        piece = display ? "\"" + *t + "\"" : *t;
    else if (auto l = asList(v)) {
        if (display) out += '{';
        for (std::size_t k = 0; k < l->size(); ++k) {
            if (display && k > 0) out += ", ";
            appendText(out, (*l)[k], limit, display);
        }
        if (display) out += '}';
    }
    if (out.size() + piece.size() > limit) outOfMemory();
    out += piece;
}

std::string limitedText(Run& run, const Val& v, bool display = false) {
    std::string out;
    appendText(out, v, budgetLeft(run), display);
    charge(run, out.size());
    return out;
}

// A real written in decimal: an optional minus, digits with an optional
// point (or a point and digits), an optional exponent; nothing else.
static bool isDecimalReal(std::string_view s) {
    std::size_t i = 0;
    auto digits = [&] {
        const std::size_t from = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        return i > from;
    };
    if (i < s.size() && s[i] == '-') ++i;
    bool whole = digits();
    if (i < s.size() && s[i] == '.') {
        ++i;
        whole = digits() || whole;
    }
    if (!whole) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        if (!digits()) return false;
    }
    return i == s.size();
}

bool parseNumber(const std::string& text, Val& out) {
    std::string_view s = text;
    std::int64_t i = 0;
    auto [iend, ierr] = std::from_chars(s.data(), s.data() + s.size(), i);
    if (ierr == std::errc() && iend == s.data() + s.size()) {
        out = integerOrReal(i);
        return true;
    }
    if (!isDecimalReal(s)) return false;
    // strtod, not from_chars: the C++ library of macOS 13 has no from_chars of
    // a double, and the fixture application builds this file there. The
    // programs never set a locale, so the decimal point is '.'.
    errno = 0;
    const double d = std::strtod(text.c_str(), nullptr);
    if (errno == ERANGE || !std::isfinite(d)) return false;
    out = {d};
    return true;
}

// A value as a number (an integer or a real), coercing text as the platform does.
Val numberOf(Run& run, const Val& v) {
    if (std::holds_alternative<std::int64_t>(v.v) || std::holds_alternative<double>(v.v)) return v;
    Val n;
    if (auto t = asText(v); t && parseNumber(*t, n)) return n;
    if (auto l = asList(v); l && l->size() == 1) return numberOf(run, l->front());
    raise("Can’t make " + limitedText(run, v, true) + " into type number.", -1700);
}

double realOf(const Val& n) {
    if (auto i = std::get_if<std::int64_t>(&n.v)) return static_cast<double>(*i);
    return std::get<double>(n.v);
}

bool bothIntegers(const Val& a, const Val& b) {
    return std::holds_alternative<std::int64_t>(a.v) && std::holds_alternative<std::int64_t>(b.v);
}

[[noreturn]] void divideByZero(Run& run, const Val& dividend) {
    raise("Can’t divide " + limitedText(run, dividend) + " by zero.", -2701);
}

Val arithmetic(Run& run, Op op, const Val& left, const Val& right) {
    Val a = numberOf(run, left), b = numberOf(run, right);
    bool ints = bothIntegers(a, b);
    std::int64_t ia = ints ? std::get<std::int64_t>(a.v) : 0, ib = ints ? std::get<std::int64_t>(b.v) : 0;
    double da = realOf(a), db = realOf(b);
    switch (op) {
    case Op::add: return ints ? integerOrReal(ia + ib) : finiteReal(da + db);
    case Op::subtract: return ints ? integerOrReal(ia - ib) : finiteReal(da - db);
    case Op::multiply: return ints ? integerOrReal(ia * ib) : finiteReal(da * db);
    case Op::divide:
        // `/` always works in reals, so the dividend is named as one.
        if (db == 0) divideByZero(run, {da});
        return finiteReal(da / db);
    case Op::div:
        if (db == 0) divideByZero(run, a);
        if (ints) return integerOrReal(ia / ib);
        {
            double q = std::trunc(realOf(finiteReal(da / db)));
            if (std::fabs(q) <= static_cast<double>(maxInteger)) return integerOrReal(static_cast<std::int64_t>(q));
            return {q};
        }
    case Op::mod:
        if (db == 0) divideByZero(run, a);
        return ints ? Val{ia % ib} : finiteReal(std::fmod(da, db));
    case Op::concat: break;
    }
    return {};
}

// `&`: text on the left joins the right side's text form; anything else on
// the left makes a list of both sides' items.
Val concatenate(Run& run, Val left, const Val& right) {
    auto* text = std::get_if<std::string>(&left.v);
    if (text && !asList(right)) {
        *text += limitedText(run, right);
        return left;
    }
    charge(run, bytesOf(right) + 2 * sizeof(Val));
    List items;
    if (asList(left))
        items = std::move(std::get<List>(left.v));
    else
        items.push_back(std::move(left));
    if (auto r = asList(right))
        items.insert(items.end(), r->begin(), r->end());
    else
        items.push_back(right);
    return {std::move(items)};
}

const std::string& spelling(const Run& run, const std::string& folded) {
    auto found = run.program.spellings.find(folded);
    return found != run.program.spellings.end() ? found->second : folded;
}

Val evaluate(Run& run, const Expr& e) {
    switch (e.kind) {
    case Expr::literal: return copyOf(run, e.value);
    case Expr::variable: {
        const std::string& name = std::get<std::string>(e.value.v);
        if (auto property = run.properties.find(name); property != run.properties.end())
            return copyOf(run, property->second);
        auto found = run.variables.find(name);
        if (found == run.variables.end()) raise("The variable " + spelling(run, name) + " is not defined.", -2753);
        return copyOf(run, found->second);
    }
    case Expr::negate: {
        Val n = numberOf(run, evaluate(run, e.operands[0]));
        if (auto i = std::get_if<std::int64_t>(&n.v)) return integerOrReal(-*i);
        return {-std::get<double>(n.v)};
    }
    case Expr::chain: {
        Val acc = evaluate(run, e.operands[0]);
        for (std::size_t k = 0; k < e.ops.size(); ++k) {
            Val rhs = evaluate(run, e.operands[k + 1]);
            acc = e.ops[k] == Op::concat ? concatenate(run, std::move(acc), rhs) : arithmetic(run, e.ops[k], acc, rhs);
        }
        return acc;
    }
    }
    return {};
}

std::int64_t errorNumber(Run& run, const Expr& e) {
    Val n = numberOf(run, evaluate(run, e));
    if (auto i = std::get_if<std::int64_t>(&n.v)) return *i;
    double d = std::get<double>(n.v);
    if (d == std::trunc(d) && std::fabs(d) <= static_cast<double>(maxInteger)) return static_cast<std::int64_t>(d);
    raise("Can’t make " + realText(d) + " into type integer.", -1700);
}

[[noreturn]] void raiseUserError(Run& run, const Stmt& s) {
    std::int64_t number = s.number ? errorNumber(run, *s.number) : -2700;
    std::string message = s.value ? limitedText(run, evaluate(run, *s.value))
                                  : "An error of type " + std::to_string(number) + " has occurred.";
    raise(std::move(message), number);
}

void delay(Run& run, const Expr& e) {
    double seconds = realOf(numberOf(run, evaluate(run, e)));
    if (!(seconds > 0)) return;
    sys::sleepFor(std::min(seconds, run.limits.maxDelay));
}

}  // namespace

std::string textOf(const Val& value) {
    std::string out;
    appendText(out, value, std::string::npos, false);
    return out;
}

sys::ScriptOutcome descriptorOf(Val&& value) {
    // A text is its own text form: taken, not copied.
    if (std::string* text = std::get_if<std::string>(&value.v)) {
        sys::ScriptOutcome out;
        out.hasDescriptor = true;
        out.descriptorType = sys::typeCode("utxt");
        out.stringValue = std::move(*text);
        return out;
    }
    return descriptorOf(static_cast<const Val&>(value));
}

sys::ScriptOutcome descriptorOf(const Val& value) {
    sys::ScriptOutcome out;
    out.hasDescriptor = true;
    if (const List* list = std::get_if<List>(&value.v)) {
        out.descriptorType = sys::typeCode("list");
        for (const Val& item : *list)
            out.items.push_back(std::holds_alternative<List>(item.v) ? std::nullopt
                                                                     : std::optional<std::string>(textOf(item)));
        return out;
    }
    out.stringValue = textOf(value);
    if (const bool* b = std::get_if<bool>(&value.v))
        out.descriptorType = sys::typeCode(*b ? "true" : "fals");
    else if (std::holds_alternative<std::int64_t>(value.v))
        out.descriptorType = sys::typeCode("long");
    else if (std::holds_alternative<double>(value.v))
        out.descriptorType = sys::typeCode("doub");
    else
        out.descriptorType = sys::typeCode("utxt");
    return out;
}

std::string displayOf(const Val& value) {
    std::string out;
    appendText(out, value, std::string::npos, true);
    return out;
}

namespace {

// A positive finite number's shortest decimal form that reads back as the
// same double: its significant digits, and the power of ten of the first.
// Of the shortest forms, the nearest to the value, as std::to_chars picks
// it; made with snprintf and read back with strtod, since the C++ library
// of macOS has to_chars for a double only from 13.3 on.
struct Decimal {
    std::string digits;
    int exponent = 0;
};

Decimal shortestDecimal(double magnitude) {
    char text[48];
    for (int precision = 0;; ++precision) {
        // d.ddde±x, correctly rounded: the nearest with precision + 1 digits.
        std::snprintf(text, sizeof text, "%.*e", precision, magnitude);
        const char* e = std::strchr(text, 'e');
        const char* rest = text + (precision ? 2 : 1);  // past the point
        Decimal nearest{text[0] + std::string(rest, e), std::atoi(e + 1)};
        auto readsBack = [&](const std::string& digits) {
            std::string form = digits.substr(0, 1) + "." + digits.substr(1) + "e" + std::to_string(nearest.exponent);
            return std::strtod(form.c_str(), nullptr) == magnitude;
        };
        if (readsBack(nearest.digits) || precision >= 16) return nearest;
        // Just below a power of two the doubles lie twice as close as just
        // above, so the nearest may not read back where its neighbour
        // above (or below) still does.
        for (int step : {1, -1}) {
            std::string other = nearest.digits;
            std::size_t i = other.size();
            while (i > 0 && other[i - 1] == (step > 0 ? '9' : '0')) other[--i] = step > 0 ? '0' : '9';
            if (i == 0 || (i == 1 && step < 0 && other[0] == '1')) continue;  // another power of ten
            other[i - 1] = static_cast<char>(other[i - 1] + step);
            if (readsBack(other)) return {other, nearest.exponent};
        }
    }
}

}  // namespace

std::string realText(double value) {
    std::string sign = std::signbit(value) ? "-" : "";
    double magnitude = std::fabs(value);
    if (!std::isfinite(value)) return sign + (std::isnan(value) ? "nan" : "inf") + ".0";
    if (magnitude == 0) return sign + "0.0";
    Decimal d = shortestDecimal(magnitude);
    if (magnitude >= 1e4 || magnitude < 1e-4) {
        std::string mantissa = d.digits.substr(0, 1) + "." + (d.digits.size() > 1 ? d.digits.substr(1) : "0");
        return sign + mantissa + (d.exponent < 0 ? "E-" : "E+") + std::to_string(std::abs(d.exponent));
    }
    std::string text;
    if (d.exponent < 0) {
        text = "0." + std::string(static_cast<std::size_t>(-d.exponent - 1), '0') + d.digits;
    } else {
        auto whole = static_cast<std::size_t>(d.exponent) + 1;
        if (d.digits.size() <= whole) d.digits.append(whole - d.digits.size(), '0');
        text = d.digits.substr(0, whole) + "." + (d.digits.size() > whole ? d.digits.substr(whole) : "0");
    }
    return sign + text;
}

std::optional<Properties> initialProperties(const Program& program, const Limits& limits) {
    Properties properties;
    Run run{program, properties, limits, {}};
    try {
        for (const Property& p : program.properties) {
            Val value = evaluate(run, p.initial);
            properties[p.name] = std::move(value);
        }
    } catch (const Raised&) {
        return std::nullopt;
    }
    return properties;
}

std::size_t propertyBytes(const Properties& properties) {
    std::size_t bytes = 0;
    for (const auto& [name, value] : properties) bytes += sizeof(Val) + name.size() + bytesOf(value);
    return bytes;
}

RunResult execute(const Program& program, Properties& properties, const Limits& limits) {
    Run run{program, properties, limits, {}};
    std::optional<Val> last;
    try {
        for (const Stmt& s : program.statements) {
            switch (s.kind) {
            case Stmt::set: {
                Val v = evaluate(run, *s.value);
                auto property = run.properties.find(s.name);
                (property != run.properties.end() ? property->second : run.variables[s.name]) = copyOf(run, v);
                last = std::move(v);
                break;
            }
            case Stmt::ret: return {s.value ? std::optional<Val>(evaluate(run, *s.value)) : std::nullopt, std::nullopt};
            case Stmt::fail: raiseUserError(run, s);
            case Stmt::delay:
                delay(run, *s.value);
                last.reset();
                break;
            case Stmt::expression: last = evaluate(run, *s.value); break;
            }
        }
    } catch (const Raised& r) {
        return {std::nullopt, r.fault};
    }
    return {std::move(last), std::nullopt};
}

}  // namespace sim::script
