// char!: construction, conversion, text forms, comparison and arithmetic.
#include "runtime/datatypes/char.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "evaluator/stack.hpp"
#include "runtime/datatypes/binary.hpp"
#include "runtime/datatypes/datatype.hpp"
#include "runtime/datatypes/float.hpp"
#include "runtime/datatypes/integer.hpp"
#include "runtime/datatypes/registry.hpp"
#include "runtime/datatypes/string.hpp"
#include "runtime/datatypes/vector.hpp"
#include "runtime/fire.hpp"
#include "runtime/memory.hpp"
#include "runtime/unicode.hpp"

namespace zuv::char_ {

namespace {

// A code point from a number into cp, or out-of-range naming the spec
// raised as a status (false).
bool checked_code_point(double d, const Cell* spec, uint32_t& cp) {
    // The negated test also rejects NaN, since every comparison with NaN is false. The comma
    // expression raises out-of-range naming spec and then yields false. For example, integer -1
    // fails and raises, while MAX_CODE_POINT itself passes.
    if (!(d >= 0.0 && d < double(MAX_CODE_POINT) + 1.0)) return raise(ErrorCategory::script, "out-of-range", spec), false;
    // Callers pass only whole values (an integer, or a float already truncated), so this
    // conversion drops nothing.
    cp = uint32_t(d);
    return true;
}

}  // namespace

Cell* push(uint32_t cp) { return make_at(cell::begin(stack::push_raw()), cp); }
Cell* make_in(const Cell* block, uint32_t cp) { return make_at(cell::append_new_cell(block), cp); }

// Errors are raised as a status: the action returns at once.
void do_math(int32_t op) {
    Cell* left = stack::arguments;
    const Cell* right = stack::arguments + 1;
    int32_t b;
    switch (type_of(right)) {
        case TYPE_CHAR:
        // Both char! and integer! hold their number in w2, so a char right operand is used as its
        // code point.
        case TYPE_INTEGER: b = int32_t(right->w2); break;
        case TYPE_FLOAT: {
            double d = float_::get(right);
            // Checked before the conversion below, because converting a double outside int32 range
            // to int32_t is undefined behaviour in C++.
            if (integer::float_out_of_range_q(right)) return raise(ErrorCategory::math, "overflow");
            b = int32_t(std::trunc(d));
            break;
        }
        case TYPE_VECTOR:
            // The code point with each element, in place in the vector, which is the result.
            copy_cell(vector::do_math_scalar(op, stack::arguments + 1, left, true), left);
            return;
        // Any other right operand raises invalid-type naming its datatype; void() turns the raise
        // into this function's plain return.
        default: return void(raise_with_datatype("invalid-type", type_of(right)));
    }
    int32_t a = int32_t(left->w2);
    int32_t r;
    if (op == OP_DIV) {
        r = integer::do_math(a, b, op, nullptr);  // truncates: a char never becomes a float
    } else {
        // integer::do_math gets a copy of left. If the cell it leaves behind is no longer char!,
        // the operation is treated as overflow, and left is untouched.
        Cell scratch = *left;
        r = integer::do_math(a, b, op, &scratch);
        if (type_of(&scratch) != TYPE_CHAR) return raise(ErrorCategory::math, "overflow");
    }
    // Final range check on the result. For example, a char of code 97 minus 98 gives -1 and raises
    // overflow, leaving left unchanged.
    if (r < 0 || uint32_t(r) > MAX_CODE_POINT) return raise(ErrorCategory::math, "overflow");
    // The result is written in place into the first argument, which keeps its char! type and is
    // the action's result.
    left->w2 = uint32_t(r);
}

Cell* make(Cell* proto, Cell* spec, int32_t) {
    uint32_t cp = 0;
    switch (type_of(spec)) {
        case TYPE_CHAR:
        case TYPE_INTEGER:
            // w2 is read as signed, so a negative integer fails the range check instead of
            // wrapping to a large code point.
            if (!checked_code_point(double(int32_t(spec->w2)), spec, cp)) return nullptr;
            break;
        case TYPE_FLOAT:
        case TYPE_PERCENT:
            // Float and percent values truncate toward zero first, so 65.9 gives code point 65.
            if (!checked_code_point(std::trunc(float_::get(spec)), spec, cp)) return nullptr;
            break;
        case TYPE_BINARY: {
            // The UTF-8 character at the head; nothing there, or no whole
            // character, is not a character.
            std::vector<uint8_t> bytes = binary::bytes_of(spec, 4);
            // c starts negative, so an empty buffer, or bytes that do not decode to a whole
            // character, leave it below zero and raise bad-to-arg.
            int32_t c = -1;
            if (!bytes.empty()) unicode::decode_utf8_bounded(bytes.data(), bytes.data() + bytes.size(), &c);
            if (c < 0) return raise_bad_to_arg(TYPE_CHAR, spec);
            cp = uint32_t(c);
            break;
        }
        default:
            if (!string::any_string_q(type_of(spec))) return raise_bad_to_arg(TYPE_CHAR, spec);
            // A string at or past its tail has no character to take.
            if (string::rs_length_q(spec) <= 0) return raise_bad_to_arg(TYPE_CHAR, spec);
            // A negative head is clamped to 0 before the character there is read.
            cp = string::char_at(spec, std::max(int32_t(spec->w1), 0));
    }
    return make_at(proto, cp);
}

int32_t form(Cell* value, Cell* buffer, Cell*, int32_t part) {
    string::append_char(buffer, get(value));
    // One character was appended, so the remaining part shrinks by one.
    return part - 1;
}

int32_t mold(Cell* value, Cell* buffer, bool, bool all, bool, Cell*, int32_t part, int32_t) {
    string::concatenate_literal(buffer, "#\"");
    string::append_escaped_char(buffer, get(value), all);
    string::concatenate_literal(buffer, "\"");
    // Subtracts four: the three delimiter characters plus one for the character.
    return part - 4;
}

int32_t compare(Cell* value1, Cell* value2, int32_t op) {
    uint8_t t = type_of(value2);
    // Under strict-equal and find, any non-char value is unequal (1), so an integer never finds or
    // strictly equals a char. Other comparisons order a char against an integer by number.
    if ((op == COMP_STRICT_EQUAL || op == COMP_FIND) && t != TYPE_CHAR) return 1;
    if (t != TYPE_CHAR && t != TYPE_INTEGER) return COMPARE_INCOMPARABLE;
    int32_t a = int32_t(value1->w2), b = int32_t(value2->w2);
    // Yields -1, 0 or 1 directly, avoiding the overflow a subtraction a - b could hit.
    return (a > b) - (a < b);
}

namespace {

// Slots in action order. to reuses make, and random, absolute, even? and odd? are marked INHERIT
// rather than defined here.
constexpr SlotEntry row[] = {
    slot<Act::make, &char_::make>,
    INHERIT,                                // random
    NONE,                                   // reflect
    slot<Act::to, &char_::make>,
    slot<Act::form, &char_::form>,
    slot<Act::mold, &char_::mold>,
    NONE,                                   // eval-path
    NONE,                                   // (never filled)
    slot<Act::compare, &char_::compare>,
    INHERIT,                                // absolute
    slot<Act::add, &math_action<&do_math, OP_ADD>>,
    slot<Act::divide, &math_action<&do_math, OP_DIV>>,
    slot<Act::multiply, &math_action<&do_math, OP_MUL>>,
    NONE,                                   // negate
    NONE,                                   // power
    slot<Act::remainder, &math_action<&do_math, OP_REM>>,
    NONE,                                   // round
    slot<Act::subtract, &math_action<&do_math, OP_SUB>>,
    INHERIT,                                // even?
    INHERIT,                                // odd?
    slot<Act::and_t, &math_action<&do_math, OP_AND>>,
    NONE,                                   // complement
    slot<Act::or_t, &math_action<&do_math, OP_OR>>,
    slot<Act::xor_t, &math_action<&do_math, OP_XOR>>,
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,  // 25-34
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,  // 35-44
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,  // 45-54
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,              // 55-62
};
ZUV_CHECK_ROW(row);

}  // namespace

void register_type() { datatype::register_type(TYPE_CHAR, TYPE_INTEGER, "char!", row); }

}  // namespace zuv::char_
