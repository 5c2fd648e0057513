#include "evaluator/library_calls.hpp"

#include <climits>
#include <iterator>
#include <utility>

#include "evaluator/in_place.hpp"
#include "runtime/collector.hpp"
#include "runtime/datatypes/context.hpp"
#include "runtime/datatypes/symbol.hpp"

namespace zuv::interpreter::library_calls {

namespace {

Cell library_modulo{};  // the library's `modulo` (its more block names it)
Cell library_mod{};     // and its `mod`
// The library's pickers, by the position each picks (`last` at 0).
constexpr const char* PICKER_NAMES[] = {"last", "first", "second", "third", "fourth", "fifth"};
Cell library_pickers[std::size(PICKER_NAMES)]{};
// The library's converters and the datatype each converts to.
constexpr std::pair<const char*, uint32_t> CONVERTERS[] = {{"to-integer", TYPE_INTEGER}, {"to-float", TYPE_FLOAT}};
Cell library_converters[std::size(CONVERTERS)]{};
Cell library_empty{};  // the library's `empty?`

// Keeps in kept (a root) the value of the global word name where that is a
// function.
void note_function(const char* name, Cell* kept) {
    collector::add_root(kept);
    const Cell* v = _context::find_value_cell(symbol::make(name), _context::global);
    if (v && type_of(v) == TYPE_FUNCTION) *kept = *v;
}

// True when fn is the function kept (or a copy of it: the same more block).
bool same_function_q(const Cell& fn, const Cell& kept) {
    return type_of(&fn) == TYPE_FUNCTION && kept.w3 != 0 && fn.w3 == kept.w3;
}

// The sign negative? and positive? read (a float zero or NaN is 0).
int32_t sign_of(const Cell& v) {
    if (type_of(&v) == TYPE_INTEGER) {
        int32_t i = int32_t(v.w2);
        return i > 0 ? 1 : i < 0 ? -1 : 0;
    }
    double d = cell::get_float(&v);
    return d > 0.0 ? 1 : d < 0.0 ? -1 : 0;
}

// One step of the body in place: left op right into a copy of left.
bool step(in_place::Kind k, const Cell& left, const Cell& right, Cell* out) {
    *out = left;
    return in_place::compute(k, out, &right);
}

// mod's body on numbers, step by step into r: false where a step cannot be
// taken in place.
bool mod_steps(const Cell& a, const Cell& b, Cell* r) {
    // r: remainder a b, then b added to a negative r
    if (!step(in_place::REM, a, b, r)) return false;
    if (sign_of(*r) < 0 && !step(in_place::ADD, *r, b, r)) return false;
    Cell size = a, t, u;
    if (!in_place::compute(in_place::ABS, &size, &size)) return false;
    // either all [a + r == (a + b) positive? r + r - b] [r - b] [r], a its magnitude
    if (!step(in_place::ADD, size, *r, &t) || !step(in_place::ADD, size, b, &u) ||
        !in_place::compute(in_place::STRICT_EQ, &t, &u))
        return false;
    if (!logic::false_q(&t)) {
        if (!step(in_place::ADD, *r, *r, &u) || !step(in_place::SUB, u, b, &u)) return false;
        if (sign_of(u) > 0 && !step(in_place::SUB, *r, b, r)) return false;
    }
    return true;
}

}  // namespace

void note_library() {
    note_function("modulo", &library_modulo);
    note_function("mod", &library_mod);
    for (size_t i = 0; i < std::size(PICKER_NAMES); i++) note_function(PICKER_NAMES[i], &library_pickers[i]);
    for (size_t i = 0; i < std::size(CONVERTERS); i++) note_function(CONVERTERS[i].first, &library_converters[i]);
    note_function("empty?", &library_empty);
}

bool empty_q(const Cell& fn) { return same_function_q(fn, library_empty); }

bool modulo_q(const Cell& fn) { return same_function_q(fn, library_modulo); }

bool mod_q(const Cell& fn) { return same_function_q(fn, library_mod); }

int32_t picker_of(const Cell& fn) {
    for (size_t i = 0; i < std::size(PICKER_NAMES); i++)
        if (same_function_q(fn, library_pickers[i])) return i == 0 ? -1 : int32_t(i);
    return 0;
}

uint32_t converter_of(const Cell& fn) {
    for (size_t i = 0; i < std::size(CONVERTERS); i++)
        if (same_function_q(fn, library_converters[i])) return CONVERTERS[i].second;
    return 0;
}

bool modulo(Cell* left, const Cell* right) {
    uint32_t ta = type_of(left), tb = type_of(right);
    if (!in_place::number_q(ta) || !in_place::number_q(tb)) return false;
    if (ta == TYPE_INTEGER && tb == TYPE_INTEGER) {
        // Where no sum or difference of the body leaves 32 bits, its steps
        // come to the nonnegative remainder (the mod's correction and the
        // negligible-value test only apply where a sum is inexact).
        int64_t a = int32_t(left->w2), b = int32_t(right->w2);
        if (b != 0 && a != INT32_MIN && b != INT32_MIN) {
            int64_t m = b < 0 ? -b : b, r = a % m;
            if (r < 0) r += m;
            if ((a < 0 ? -a : a) + m <= INT32_MAX && r + b <= INT32_MAX && r + b >= INT32_MIN &&
                a - r >= INT32_MIN) {
                left->w2 = uint32_t(int32_t(r));
                return true;
            }
        }
    }
    // The body's steps on cells, each as the entry computes it.
    const Cell a = *left, b = *right;
    Cell m, r, t;
    // mod a absolute b
    m = b;
    if (!in_place::compute(in_place::ABS, &m, &m) || !mod_steps(a, m, &r)) return false;
    // either any [a - r = a r + b = b] [0] [r]
    if (!step(in_place::SUB, a, r, &t) || !in_place::compute(in_place::EQ, &t, &a)) return false;
    bool negligible = !logic::false_q(&t);
    if (!negligible) {
        if (!step(in_place::ADD, r, b, &t) || !in_place::compute(in_place::EQ, &t, &b)) return false;
        negligible = !logic::false_q(&t);
    }
    if (negligible) integer::make_at(left, 0);
    else *left = r;
    return true;
}

bool mod(Cell* left, const Cell* right) {
    if (!in_place::number_q(type_of(left)) || !in_place::number_q(type_of(right))) return false;
    Cell r;
    if (!mod_steps(*left, *right, &r)) return false;
    *left = r;
    return true;
}

}  // namespace zuv::interpreter::library_calls
