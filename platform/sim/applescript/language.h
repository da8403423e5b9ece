// The AppleScript subset that stands in for the platform's script runner:
// its syntax tree, the compiler and the interpreter. Shared by the parts of
// the script stand-in; not for tests (they use applescript.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "platform/script.h"
#include "platform/sim/applescript/applescript.h"

namespace sim::script {

// AppleScript integers are 30-bit; a result outside this range becomes a real.
inline constexpr std::int64_t minInteger = -536870912;
inline constexpr std::int64_t maxInteger = 536870911;

// A run-time value. Lists only arise from `&` with a non-text left operand,
// as on the platform; they have no literal in the subset.
struct Val;
using List = std::vector<Val>;
struct Val {
    std::variant<bool, std::int64_t, double, std::string, List> v;

    Val() = default;
    template <class T, class = std::enable_if_t<!std::is_same_v<std::decay_t<T>, Val>>>
    Val(T&& value) : v(std::forward<T>(value)) {}
    // A copy is made beside the value and then moved in: the C++ library's
    // own copy of this variant, when an allocation fails halfway, destroys
    // an alternative it never made (a crash where memory runs out).
    Val(const Val& other);
    Val& operator=(const Val& other);
    Val(Val&&) noexcept = default;
    Val& operator=(Val&&) noexcept = default;
};

enum class Op { concat, add, subtract, multiply, divide, div, mod };

// An expression. Operators of one precedence level are kept as one flat chain
// (first operand, then operator and operand pairs) so that long chains such as
// `"a" & b & c & ...` do not deepen the tree.
struct Expr {
    enum Kind { literal, variable, negate, chain } kind = literal;
    Val value;                   // literal; variable: its folded name, a text
    std::vector<Expr> operands;  // negate: one; chain: first and the rest
    std::vector<Op> ops;         // chain: one per operand after the first
};

// A statement. What only `error ... number N` has is kept apart, so that the
// statements of a long script take little beside their source.
struct Stmt {
    enum Kind { set, ret, fail, delay, expression } kind = expression;
    std::string name;              // set: folded name
    std::optional<Expr> value;     // set, ret (may be absent), delay, expression, fail message
    std::unique_ptr<Expr> number;  // fail: `number N`
};

// A top-level property (`property name : expression`): its folded name and
// the expression that gives its first value, once, when the script is
// compiled.
struct Property {
    std::string name;
    Expr initial;
};

struct Program {
    std::vector<Stmt> statements;
    std::vector<Property> properties;  // in the order defined
    // The first spelling of each variable, by folded name, for error messages.
    std::unordered_map<std::string, std::string> spellings;
    // What the compiled form takes in memory, as counted while compiling.
    std::size_t bytes = 0;
};

// Deepest nesting of parentheses and unary minus that compiles; deeper source
// fails to compile rather than exhausting the stack while compiling or running.
inline constexpr int maxNesting = 200;

// The most memory a compiled script may take, counted as it compiles (every
// statement and expression node, the text of literals and names): a larger
// source fails to compile as soon as its count passes this, rather than
// taking gigabytes (a one-word statement takes some 200 times its 2 bytes
// of source). So compiling the longest line a host may send (32 MiB) takes
// no more than this beside the source. Far above any real script: some
// 200,000 statements.
inline constexpr std::size_t maxProgramBytes = std::size_t{96} << 20;

// Compiles a source. On failure returns nothing and says why in `error`.
std::optional<Program> compile(const std::string& source, std::string& error);

// A run-time failure: the error dictionary's message and number.
struct Fault {
    std::string message;
    std::int64_t number = 0;
};

// What a run yields: a value, nothing (`return` alone, or no value-yielding
// statement last), or a fault.
struct RunResult {
    std::optional<Val> value;
    std::optional<Fault> fault;
};

// Bounds on what one run may do, so that outside source cannot exhaust the
// machine.
using Limits = sim::ScriptLimits;

// The values of a script's properties by folded name. They live with the
// compiled script, as on the platform: a run that sets one leaves its value
// for the next run, until the script is compiled again.
using Properties = std::unordered_map<std::string, Val>;

// The properties' first values, or the fault of the first that cannot be
// evaluated (the script then does not compile).
std::optional<Properties> initialProperties(const Program& program, const Limits& limits);

RunResult execute(const Program& program, Properties& properties, const Limits& limits);

// The bytes the properties hold, as a run counts what it makes.
std::size_t propertyBytes(const Properties& properties);

// The platform's text form of a value (`as text`).
std::string textOf(const Val& value);
// The result descriptor the platform hands back for a value: its type code,
// its text form (none for a list) and, for a list, its items' text forms.
sys::ScriptOutcome descriptorOf(const Val& value);
sys::ScriptOutcome descriptorOf(Val&& value);
// The form a value takes inside an error message ("abc" quoted, {1, 2}).
std::string displayOf(const Val& value);
// A real as the platform writes it: 2.5, 2.0, 1.0E+4, 1.0E-5.
std::string realText(double value);

}  // namespace sim::script
