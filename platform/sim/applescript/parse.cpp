// Compiling the AppleScript subset: source text to a syntax tree. Anything
// outside the subset fails to compile, as a syntax error would.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string_view>

#include "platform/sim/applescript/language.h"

namespace sim::script {

namespace {

// Turns source text into a Program in one pass, with one token of lookahead. The lexing functions
// read a token into the shared Parser; the parse functions look at it, build tree nodes and call
// next() to move on. Each parse function expects its first token to be loaded already and, on
// success, leaves the first token after its construct loaded. A failure travels up as false while
// the message waits in the Parser, and compile() then drops the partial Program. Memory is counted
// along the way, so an oversized source stops early.
struct Token {
    enum Kind { word, integerNumber, realNumber, text, symbol, lineEnd, end } kind = end;
    std::string spelling;  // word as written; symbol; text after escapes
    std::string folded;    // word in lower case
    std::int64_t integer = 0;
    double real = 0;
};

// The lexer and the parser share one cursor over the source.
struct Parser {
    // Only a view, so the source string must outlive the Parser. The finished Program holds its
    // own copies of names and literals.
    std::string_view src;
    // Points just past the current token, not at it.
    std::size_t pos = 0;
    Token token;
    std::string error;
    // How many parsePrimary calls are open, checked against maxNesting.
    int depth = 0;
    Program program;
};

// Folds ASCII letters only and ignores the locale, so `Total` and `TOTAL` name the same variable
// on any machine.
std::string fold(std::string_view word) {
    std::string out(word);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// ASCII only: an accented letter outside a text literal or comment ends up as an unknown token in
// next().
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Words the platform gives a meaning of its own: the subset's keywords and
// the other reserved words and built-in terms. None of them is a variable
// here, so a script that uses one fails to compile instead of reading an
// undefined variable.
bool isReserved(const std::string& folded) {
    // Built once, on the first call. The views point at string literals, which live as long as the
    // program. Lookup expects a folded word; `Set` with its capital would not be found.
    static const std::set<std::string_view> reserved = {
        "about",     "above",   "after",  "against",   "and",         "apart",       "around",      "as",
        "aside",     "at",      "back",   "before",    "beginning",   "behind",      "below",       "beneath",
        "beside",    "between", "but",    "by",        "considering", "contain",     "contains",    "continue",
        "copy",      "delay",   "div",    "does",      "eighth",      "else",        "end",         "equal",
        "equals",    "error",   "every",  "exit",      "false",       "fifth",       "first",       "for",
        "fourth",    "from",    "front",  "get",       "given",       "global",      "if",          "ignoring",
        "in",        "instead", "into",   "is",        "it",          "its",         "last",        "local",
        "me",        "middle",  "mod",    "my",        "ninth",       "not",         "of",          "on",
        "onto",      "or",      "out",    "over",      "prop",        "property",    "put",         "ref",
        "reference", "repeat",  "return", "returning", "script",      "second",      "set",         "seventh",
        "since",     "sixth",   "some",   "tell",      "tenth",       "that",        "the",         "then",
        "third",     "through", "thru",   "timeout",   "times",       "to",          "transaction", "true",
        "try",       "until",   "where",  "while",     "whose",       "with",        "without",     "number",
        "result",    "pi",      "tab",    "space",     "linefeed",    "quote",       "text",        "string",
        "integer",   "real",    "list",   "record",    "boolean",     "application", "missing",     "applescript"};
    return reserved.count(folded) > 0;
}

// Keeps the first message, since that is the one closest to the cause; later calls while unwinding
// change nothing. It returns false so that callers can fail with a single return.
bool failAt(Parser& p, const std::string& why) {
    if (p.error.empty()) p.error = why;
    return false;
}

// Counts `bytes` more of compiled form, failing once the script would take
// more than maxProgramBytes.
bool charge(Parser& p, std::size_t bytes) {
    // variableName() adds to the count without a check, so the count may already be above the
    // limit. The min() then makes the remainder 0 instead of letting the unsigned subtraction wrap
    // round to a huge number.
    if (bytes > maxProgramBytes - std::min(p.program.bytes, maxProgramBytes))
        return failAt(p, "The script is too large to compile.");
    p.program.bytes += bytes;
    return true;
}

void skipBlanksAndComments(Parser& p) {
    // A comment is skipped up to its line break but not past it, so the statement before it still
    // gets its lineEnd token. Two adjacent minus signs start a comment: `5--2` reads as 5.
    while (p.pos < p.src.size()) {
        char c = p.src[p.pos];
        if (c == ' ' || c == '\t') {
            ++p.pos;
        } else if (c == '-' && p.pos + 1 < p.src.size() && p.src[p.pos + 1] == '-') {
            while (p.pos < p.src.size() && p.src[p.pos] != '\n' && p.src[p.pos] != '\r') ++p.pos;
        } else {
            break;
        }
    }
}

// Reads digits, an optional fraction and an optional exponent. next() calls it at a digit or at a
// point followed by a digit, so `.5` arrives here with no leading digits. A sign is not part of
// the number; parsePrimary handles it.
bool lexNumber(Parser& p) {
    std::size_t start = p.pos;
    bool isReal = false;
    while (p.pos < p.src.size() && isDigit(p.src[p.pos])) ++p.pos;
    if (p.pos < p.src.size() && p.src[p.pos] == '.') {
        ++p.pos;
        if (p.pos >= p.src.size() || !isDigit(p.src[p.pos]))
            return failAt(p, "Expected digits after the decimal point.");
        while (p.pos < p.src.size() && isDigit(p.src[p.pos])) ++p.pos;
        isReal = true;
    }
    // An exponent makes the number a real even when its value is whole: `1e3` is 1000.0, not the
    // integer 1000.
    if (p.pos < p.src.size() && (p.src[p.pos] == 'e' || p.src[p.pos] == 'E')) {
        ++p.pos;
        if (p.pos < p.src.size() && (p.src[p.pos] == '+' || p.src[p.pos] == '-')) ++p.pos;
        if (p.pos >= p.src.size() || !isDigit(p.src[p.pos])) return failAt(p, "Expected an exponent.");
        while (p.pos < p.src.size() && isDigit(p.src[p.pos])) ++p.pos;
        isReal = true;
    }
    // Without this check `2x` would split into the number 2 and the word x. It also means that
    // `7mod 2` needs a blank before the operator.
    if (p.pos < p.src.size() && isLetter(p.src[p.pos])) return failAt(p, "Expected end of line but found identifier.");
    std::string digits(p.src.substr(start, p.pos - start));
    // strtod sets errno on a range error but does not clear it on success, so a value left by an
    // earlier call would be misread.
    errno = 0;
    double value = std::strtod(digits.c_str(), nullptr);
    // ERANGE also reports underflow, where the result is finite and is accepted. `1e400` becomes
    // infinite and fails; `1e-400` passes as zero or nearly zero.
    if (errno == ERANGE && !std::isfinite(value)) return failAt(p, "The number is too large.");
    // 536870911 stays an integer and 536870912 becomes a real. A double holds whole numbers of
    // this size exactly, so the cast loses nothing.
    if (!isReal && value <= static_cast<double>(maxInteger)) {
        p.token = {Token::integerNumber, digits, {}, static_cast<std::int64_t>(value), 0};
    } else {
        p.token = {Token::realNumber, digits, {}, 0, value};
    }
    return true;
}

bool lexText(Parser& p) {
    std::string out;
    ++p.pos;  // the opening quote
    // At most the bytes up to the closing quote: a long literal is not
    // grown by doubling, which would hold up to twice its size.
    const std::size_t close = p.src.find('"', p.pos);
    // The search does not know about escapes, so it stops at an escaped quote too. The reserve is
    // then only a first guess, and the string grows past it as needed.
    out.reserve((close == std::string_view::npos ? p.src.size() : close) - p.pos);
    while (p.pos < p.src.size()) {
        char c = p.src[p.pos++];
        if (c == '"') {
            p.token = {Token::text, std::move(out), {}, 0, 0};
            return true;
        }
        if (c != '\\') {
            // Line breaks are copied like other characters, so a literal may span several lines.
            out += c;
            continue;
        }
        // A backslash as the last character of the source leaves the loop and is reported as an
        // unclosed literal.
        if (p.pos >= p.src.size()) break;
        char e = p.src[p.pos++];
        switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        default: return failAt(p, "Expected “\"” but found unknown token.");
        }
    }
    return failAt(p, "Expected “\"” but found end of script.");
}

// Reads the next token into p.token.
bool next(Parser& p) {
    skipBlanksAndComments(p);
    // The position does not move here, so further calls at the end of the source give the end
    // token again.
    if (p.pos >= p.src.size()) {
        p.token = {Token::end, {}, {}, 0, 0};
        return true;
    }
    char c = p.src[p.pos];
    if (c == '\n' || c == '\r') {
        // A carriage return and line feed pair counts as one line end.
        p.pos += (c == '\r' && p.pos + 1 < p.src.size() && p.src[p.pos + 1] == '\n') ? std::size_t{2} : std::size_t{1};
        p.token = {Token::lineEnd, {}, {}, 0, 0};
        return true;
    }
    if (c == '"') return lexText(p);
    if (isDigit(c) || (c == '.' && p.pos + 1 < p.src.size() && isDigit(p.src[p.pos + 1]))) return lexNumber(p);
    if (isLetter(c)) {
        std::size_t start = p.pos;
        while (p.pos < p.src.size() && (isLetter(p.src[p.pos]) || isDigit(p.src[p.pos]))) ++p.pos;
        std::string word(p.src.substr(start, p.pos - start));
        p.token = {Token::word, word, fold(word), 0, 0};
        return true;
    }
    if (std::string_view("&+-*/():").find(c) != std::string_view::npos) {
        ++p.pos;
        p.token = {Token::symbol, std::string(1, c), {}, 0, 0};
        return true;
    }
    return failAt(p, "Expected expression but found unknown token.");
}

bool isWord(const Parser& p, std::string_view folded) {
    return p.token.kind == Token::word && p.token.folded == folded;
}
// Symbol tokens hold exactly one character, so after the kind check the first one is the whole
// spelling.
bool isSymbol(const Parser& p, char c) { return p.token.kind == Token::symbol && p.token.spelling[0] == c; }
bool atStatementEnd(const Parser& p) { return p.token.kind == Token::lineEnd || p.token.kind == Token::end; }

// The folded name of a variable, remembering how it was first written.
std::string variableName(Parser& p) {
    // try_emplace leaves an existing entry alone, so the first spelling stays and only a new name
    // is counted. The added sum covers the key, the spelling, the text of both and two pointers
    // for the map node. Nothing is compared with the limit here; the next charge() call does that.
    if (p.program.spellings.try_emplace(p.token.folded, p.token.spelling).second)
        p.program.bytes += 2 * sizeof(std::string) + 2 * p.token.folded.size() + sizeof(void*) * 2;
    return p.token.folded;
}

// Declared ahead because parsePrimary and parseExpr call each other through parentheses.
bool parseExpr(Parser& p, Expr& out);

bool parsePrimary(Parser& p, Expr& out) {
    // Parentheses and unary signs both come back through this function, so this one counter bounds
    // the recursion for either. `-(-(1))` reaches a depth of 5: two signs, two parentheses and the
    // number.
    if (++p.depth > maxNesting) return failAt(p, "The expression is nested too deeply.");
    // The node, with its text or name (a parenthesis counts as one node).
    bool ok = charge(p, sizeof(Expr) +
                            (p.token.kind == Token::text || p.token.kind == Token::word ? p.token.spelling.size() : 0));
    if (!ok) {
        --p.depth;
        return false;
    }
    switch (p.token.kind) {
    case Token::integerNumber:
        // In every case the node takes what it needs from the token before next() overwrites it.
        out = {Expr::literal, {p.token.integer}, {}, {}};
        ok = next(p);
        break;
    case Token::realNumber:
        out = {Expr::literal, {p.token.real}, {}, {}};
        ok = next(p);
        break;
    case Token::text:
        // The token's text itself, not a copy: a literal may be most of
        // the source.
        out = {Expr::literal, {std::move(p.token.spelling)}, {}, {}};
        ok = next(p);
        break;
    case Token::word:
        if (isWord(p, "true") || isWord(p, "false")) {
            out = {Expr::literal, {isWord(p, "true")}, {}, {}};
            ok = next(p);
        } else if (isReserved(p.token.folded)) {
            // `div` and `mod` are reserved as well, so a missing operand, as in `4 * mod 2`, is
            // caught here.
            ok = failAt(p, "Expected expression but found “" + p.token.spelling + "”.");
        } else {
            out = {Expr::variable, {variableName(p)}, {}, {}};
            ok = next(p);
        }
        break;
    case Token::symbol:
        if (isSymbol(p, '(')) {
            // Parentheses add no node: the inner expression is written straight into `out`, and
            // the shape of the tree keeps the grouping.
            ok = next(p) && parseExpr(p, out) && (isSymbol(p, ')') ? next(p) : failAt(p, "Expected “)”."));
        } else if (isSymbol(p, '-') || isSymbol(p, '+')) {
            // The sign must be remembered before next() replaces the token. Its operand is a
            // primary, so a sign binds tighter than a binary operator: `-2 * 3` is (-2) * 3. A
            // unary plus leaves no trace in the tree.
            bool minus = isSymbol(p, '-');
            Expr operand;
            ok = next(p) && parsePrimary(p, operand);
            if (ok && minus)
                out = {Expr::negate, {}, {std::move(operand)}, {}};
            else if (ok)
                out = std::move(operand);
        } else {
            ok = failAt(p, "Expected expression but found “" + p.token.spelling + "”.");
        }
        break;
    default: ok = failAt(p, "Expected expression but found end of line."); break;
    }
    --p.depth;
    return ok;
}

// The operator at the cursor if it belongs to `level` (0: &, 1: + -, 2: * / div mod).
std::optional<Op> operatorAt(const Parser& p, int level) {
    // An operator of another level gives nothing here, which ends the current chain and lets a
    // looser level pick the operator up.
    if (level == 0 && isSymbol(p, '&')) return Op::concat;
    if (level == 1 && isSymbol(p, '+')) return Op::add;
    if (level == 1 && isSymbol(p, '-')) return Op::subtract;
    if (level == 2 && isSymbol(p, '*')) return Op::multiply;
    if (level == 2 && isSymbol(p, '/')) return Op::divide;
    if (level == 2 && isWord(p, "div")) return Op::div;
    if (level == 2 && isWord(p, "mod")) return Op::mod;
    return std::nullopt;
}

// One precedence level: & binds loosest, then + -, then * / div mod.
bool parseLevel(Parser& p, int level, Expr& out) {
    auto operand = [&](Expr& e) { return level == 2 ? parsePrimary(p, e) : parseLevel(p, level + 1, e); };
    Expr first;
    if (!operand(first)) return false;
    auto op = operatorAt(p, level);
    // A lone operand passes through unwrapped, so a plain literal does not gain a chain node at
    // each of the three levels.
    if (!op) {
        out = std::move(first);
        return true;
    }
    // `1 + 2 * 3 & "x"` becomes a concat chain of two operands; the first is an add chain of 1 and
    // a multiply chain of 2 and 3. `10 - 3 - 2` is one chain with operands 10, 3, 2 and two
    // subtracts.
    out = {Expr::chain, {}, {std::move(first)}, {}};
    while (op) {
        Expr rest;
        // Its place in the chain (vectors grow by doubling) and its operator.
        if (!charge(p, sizeof(Expr) + sizeof(Op)) || !next(p) || !operand(rest)) return false;
        // One operator goes in with each further operand, so `ops` stays one shorter than
        // `operands`.
        out.ops.push_back(*op);
        out.operands.push_back(std::move(rest));
        op = operatorAt(p, level);
    }
    return true;
}

bool parseExpr(Parser& p, Expr& out) { return parseLevel(p, 0, out); }

bool parseOptionalExpr(Parser& p, std::optional<Expr>& out) {
    Expr e;
    if (!parseExpr(p, e)) return false;
    out = std::move(e);
    return true;
}

bool parseStatement(Parser& p, Stmt& out) {
    // The statement, and its place in the list (which grows by doubling).
    if (!charge(p, 2 * sizeof(Stmt))) return false;
    if (isWord(p, "set")) {
        out.kind = Stmt::set;
        if (!next(p)) return false;
        if (p.token.kind != Token::word || isReserved(p.token.folded)) return failAt(p, "Expected variable name.");
        out.name = variableName(p);
        if (!next(p)) return false;
        if (!isWord(p, "to")) return failAt(p, "Expected “to”.");
        return next(p) && parseOptionalExpr(p, out.value);
    }
    if (isWord(p, "return")) {
        out.kind = Stmt::ret;
        if (!next(p)) return false;
        // A bare `return` leaves the value absent, which is how the tree tells it from a `return`
        // with an expression.
        return atStatementEnd(p) || parseOptionalExpr(p, out.value);
    }
    if (isWord(p, "error")) {
        out.kind = Stmt::fail;
        if (!next(p)) return false;
        // The message is optional: `error number 5` goes straight to the number. In `error "x"
        // number 5` the message ends by itself at `number`, which is neither an operator nor a
        // possible variable.
        if (!atStatementEnd(p) && !isWord(p, "number") && !parseOptionalExpr(p, out.value)) return false;
        if (isWord(p, "number")) {
            std::optional<Expr> number;
            if (!next(p) || !parseOptionalExpr(p, number)) return false;
            out.number = std::make_unique<Expr>(std::move(*number));
        }
        return true;
    }
    if (isWord(p, "delay")) {
        out.kind = Stmt::delay;
        return next(p) && parseOptionalExpr(p, out.value);
    }
    // Unsupported statements such as `if` or `tell` land here too and fail in parsePrimary,
    // because their first word is reserved.
    out.kind = Stmt::expression;
    return parseOptionalExpr(p, out.value);
}

bool holdsVariable(const Expr& e) {
    // A literal has no operands, so the recursion ends there with false.
    if (e.kind == Expr::variable) return true;
    return std::any_of(e.operands.begin(), e.operands.end(), holdsVariable);
}

// `property name : expression` at the top level. Its value is given once,
// before any statement runs, so the expression may name no variable.
bool parseProperty(Parser& p) {
    if (!charge(p, 2 * sizeof(Property)) || !next(p)) return false;
    if (p.token.kind != Token::word || isReserved(p.token.folded)) return failAt(p, "Expected property name.");
    Property property{variableName(p), {}};
    // Names are compared folded, so `property A : 1` and `property a : 2` clash.
    for (const Property& defined : p.program.properties)
        if (defined.name == property.name) return failAt(p, "The property is defined twice.");
    if (!next(p)) return false;
    if (!isSymbol(p, ':')) return failAt(p, "Expected “:”.");
    if (!next(p) || !parseExpr(p, property.initial)) return false;
    if (holdsVariable(property.initial)) return failAt(p, "A property’s value cannot name a variable.");
    // Added only after every check on the property itself, so the list keeps the order of
    // definition.
    p.program.properties.push_back(std::move(property));
    return true;
}

}  // namespace

std::optional<Program> compile(const std::string& source, std::string& error) {
    Parser p;
    p.src = source;
    // Loads the first token, which the loop and the parse functions rely on.
    bool ok = next(p);
    while (ok && p.token.kind != Token::end) {
        // Skips empty lines and the line end left behind by the previous statement.
        if (p.token.kind == Token::lineEnd) {
            ok = next(p);
            continue;
        }
        // Must be asked before parsing, which moves the token on; the answer is needed again
        // afterwards.
        const bool property = isWord(p, "property") || isWord(p, "prop");
        Stmt stmt;
        // Neither parse function checks what follows its construct, so leftovers are caught here:
        // `set x to 1 2` fails at the 2.
        ok = (property ? parseProperty(p) : parseStatement(p, stmt)) &&
             (atStatementEnd(p) || failAt(p, "Expected end of line but found “" + p.token.spelling + "”."));
        if (ok && !property) p.program.statements.push_back(std::move(stmt));
    }
    if (!ok) {
        error = p.error;
        return std::nullopt;
    }
    // A member of a local is not moved by a plain return, so without std::move the whole tree
    // would be copied.
    return std::move(p.program);
}

}  // namespace sim::script
