// The comparison, logic and predicate natives: equal? to greater-or-equal?,
// same?, not, complement?, negative?, positive?, sign?, zero?, NaN?, max and
// min. Each leaves its answer in the call's first cell.

#include "evaluator/actions.hpp"
#include "evaluator/loop_support.hpp"
#include "evaluator/natives.hpp"
#include "evaluator/rt_support.hpp"
#include "evaluator/stack.hpp"
#include "runtime/datatypes/float.hpp"
#include "runtime/datatypes/integer.hpp"
#include "runtime/datatypes/logic.hpp"
#include "runtime/datatypes/point.hpp"
#include "runtime/datatypes/money.hpp"
#include "runtime/datatypes/registry.hpp"
#include "runtime/datatypes/tuple.hpp"
#include "runtime/fire.hpp"
#include "runtime/memory.hpp"

namespace zuv::natives {

namespace {

inline Cell* first() { return stack::arguments; }

// The identity test of same? on two values of one type.
bool same_payload_q(Cell* a, Cell* b) {
    // Each type is compared only by the cell words its case names. Tuples go through the equal
    // comparison and money through the COMP_SAME comparison. none! and unset! values of one type
    // are always the same. Any type not listed must match in all three words.
    switch (type_of(a)) {
        case TYPE_DATATYPE: case TYPE_LOGIC: case TYPE_OBJECT:
            return a->w1 == b->w1;
        case TYPE_CHAR: case TYPE_INTEGER: case TYPE_BITSET:
            return a->w2 == b->w2;
        case TYPE_BLOCK: case TYPE_PAREN: case TYPE_HASH: case TYPE_PATH: case TYPE_LIT_PATH: case TYPE_SET_PATH:
        case TYPE_GET_PATH: case TYPE_STRING: case TYPE_FILE: case TYPE_URL: case TYPE_TAG: case TYPE_EMAIL:
        case TYPE_REF: case TYPE_BINARY: case TYPE_VECTOR: case TYPE_IMAGE:
        case TYPE_NATIVE: case TYPE_ACTION: case TYPE_POINT2D:
            // Series, functions and point2D! must match in both the first and the second word, so
            // equal content held in two different values does not count as the same.
            return a->w1 == b->w1 && a->w2 == b->w2;
        case TYPE_FLOAT: case TYPE_PERCENT: case TYPE_PAIR: case TYPE_TIME: case TYPE_OP:
            return a->w2 == b->w2 && a->w3 == b->w3;
        case TYPE_TUPLE:
            return actions::compare_values(a, b, COMP_EQUAL) == 0;
        case TYPE_MONEY:
            return money::compare(a, b, COMP_SAME) == 0;
        case TYPE_NONE: case TYPE_UNSET:
            return true;
        default:
            return a->w1 == b->w1 && a->w2 == b->w2 && a->w3 == b->w3;
    }
}

// -1, 0 or 1 by the sign of a number of the types of negative?, positive?
// and sign? (a float zero or NaN is 0); another type raises expect-arg.
int32_t sign_of(const Cell* v) {
    switch (type_of(v)) {
        case TYPE_INTEGER: return integer::sign(integer::get_value(v));
        // time! is read as a double here, just as float! and percent! are.
        case TYPE_FLOAT: case TYPE_PERCENT: case TYPE_TIME: {
            double d = float_::get(v);
            // A NaN fails both tests and so gives 0. With -0.0 the result is also 0.
            return d > 0.0 ? 1 : d < 0.0 ? -1 : 0;
        }
        case TYPE_MONEY: return money::sign(v);
        // Any other type, including char! and pair!, raises expect-arg for argument 0.
        default: rt_support::fire_expect_arg(type_of(v), 0);
    }
}

// Because a NaN's sign is 0, negative? and positive? are both false for a NaN.
void sign_test(int32_t wanted) {
    logic::make_at(first(), sign_of(first()) == wanted);
}

// Unlike sign_of, an unlisted type answers false here rather than raising.
bool zero_value_q(const Cell* v) {
    switch (type_of(v)) {
        case TYPE_CHAR: case TYPE_INTEGER: return v->w2 == 0;
        case TYPE_FLOAT: case TYPE_PERCENT: case TYPE_TIME: return float_::get(v) == 0.0;
        case TYPE_PAIR: return v->w2 == 0 && v->w3 == 0;
        case TYPE_TUPLE: return tuple::zero_q(v);
        case TYPE_POINT2D:
        case TYPE_POINT3D:
            // Only the components the type declares are checked. For example, a point2D! checks
            // components 0 and 1.
            for (int32_t i = 0; i < point::dimension(type_of(v)); i++)
                if (point::get(v, i) != 0.0f) return false;
            return true;
        case TYPE_MONEY: return money::zero_q(v);
        default: return false;
    }
}

}  // namespace

// ---- comparison ----

void equal_q_star(const int32_t*) { actions::compare_to_result(COMP_EQUAL); }
void not_equal_q_star(const int32_t*) { actions::compare_to_result(COMP_NOT_EQUAL); }
void strict_equal_q_star(const int32_t*) { actions::compare_to_result(COMP_STRICT_EQUAL); }
void lesser_q_star(const int32_t*) { actions::compare_to_result(COMP_LESSER); }
void lesser_or_equal_q_star(const int32_t*) { actions::compare_to_result(COMP_LESSER_EQUAL); }
void greater_q_star(const int32_t*) { actions::compare_to_result(COMP_GREATER); }
void greater_or_equal_q_star(const int32_t*) { actions::compare_to_result(COMP_GREATER_EQUAL); }

void same_q_star(const int32_t*) {
    Cell* a = first();
    Cell* b = a + 1;
    // The types are checked first, so an integer! 1 and a float! 1.0 are never the same.
    // same_payload_q relies on this and reads only a's type.
    logic::make_at(a, type_of(a) == type_of(b) && same_payload_q(a, b));
}

// ---- logic and one-value tests ----

void not_star(const int32_t*) { logic::make_at(first(), logic::false_q(first())); }

void complement_q_star(const int32_t*) {
    Cell* v = first();
    if (type_of(v) != TYPE_BITSET) rt_support::fire_expect_arg(type_of(v), 0);
    // The answer is the SERIES_COMPLEMENT flag on the bitset's buffer, which is found through the
    // cell's w2.
    logic::make_at(v, (memory::buffer_of(v->w2)->flags & SERIES_COMPLEMENT) != 0);
}

void negative_q_star(const int32_t*) { sign_test(-1); }
void positive_q_star(const int32_t*) { sign_test(1); }

void sign_q_star(const int32_t*) {
    integer::make_at(first(), sign_of(first()));
}

void zero_q_star(const int32_t*) {
    logic::make_at(first(), zero_value_q(first()));
}

void NaN_q_star(const int32_t*) {
    Cell* v = first();
    // Any type other than float! or percent! simply answers false, with no error.
    bool nan = (type_of(v) == TYPE_FLOAT || type_of(v) == TYPE_PERCENT) && float_::nan_q(float_::get(v));
    logic::make_at(v, nan);
}

// ---- max and min ----

void max_star(const int32_t*) {
    // Per max_min, a NaN wins, and on equal values max keeps the first argument while min keeps
    // the second.
    max_min(true);
}

void min_star(const int32_t*) {
    max_min(false);
}

}  // namespace zuv::natives
