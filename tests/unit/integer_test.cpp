/*
 * Exercises the integer datatype: the arithmetic kernel, char arithmetic, text forming,
 * comparison, unary actions, dispatch through the action table, float range checks, integer power,
 * rounding and make/to conversion. Small helpers turn each result into one string, either a molded
 * number or the error code that test::raised reports, so a single table can hold both successes
 * and failures. Tests that build strings or run calls first call test::ensure_runtime. Actions
 * read their arguments from the stack frame and write the result into the first argument slot.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "evaluator/stack.hpp"
#include "runtime/datatypes/binary.hpp"
#include "runtime/datatypes/float.hpp"
#include "runtime/datatypes/float_text.hpp"
#include "runtime/datatypes/integer.hpp"
#include "runtime/datatypes/registry.hpp"
#include "runtime/datatypes/string.hpp"
#include "runtime/datatypes/time.hpp"
#include "runtime/throw.hpp"
#include "tests/unit/entry_call.hpp"
#include "tests/unit/fixture.hpp"
#include "tests/unit/value_helpers.hpp"

using namespace zuv;

namespace {

// Starts from a zero-filled cell so that no stale header bits survive, then writes the integer
// into it. The cell is returned by value.
Cell integer_of(int32_t v) { Cell c{}; integer::make_at(&c, v); return c; }

std::string mold_of(double d) {
    // form_float writes a terminated text into buf. The cases below show that whole floats keep a
    // trailing ".0" (2147483648.0) while fractions do not (3.5).
    char buf[float_text::FORM_SIZE];
    float_text::form_float(d, 0, true, buf);
    return buf;
}

// The molded result of a op b through the kernel: "3", "3.5", or "math/overflow".
std::string math(int32_t a, int32_t b, int32_t op) {
    // The result cell starts as the integer a, so do_math always gets a valid integer cell to
    // overwrite or to turn into a float.
    Cell result = integer_of(a);
    // raised returns an empty string when nothing was thrown, and otherwise the error code, such
    // as "math/zero-divide".
    std::string error = test::raised([&] { integer::do_math(a, b, op, &result); });
    if (!error.empty()) return error;
    // A float appears when the exact answer leaves int32 or is not whole. For example, 2147483647
    // + 1 becomes 2147483648.0, and 7 / 2 becomes 3.5.
    if (type_of(&result) == TYPE_FLOAT) return mold_of(float_::get(&result));
    EXPECT_EQ(type_of(&result), TYPE_INTEGER);
    return std::to_string(integer::get_value(&result));
}

}  // namespace

TEST(Integer, Arithmetic) {
    // Add, subtract and multiply overflow into a float instead of failing: -46341 * 46341 =
    // -2147488281 is below INT_MIN, while 46340 * -46340 = -2147395600 still fits. INT_MIN / -1
    // raises, and a remainder takes the dividend's sign (-7 rem 2 = -1, 7 rem -2 = 1).
    struct { int32_t a, b; MathOp op; const char* expected; } cases[] = {
        {2147483647, 1, OP_ADD, "2147483648.0"},
        {INT_MIN, 1, OP_SUB, "-2147483649.0"},
        {INT_MIN, INT_MIN, OP_ADD, "-4294967296.0"},
        {65536, 65536, OP_MUL, "4294967296.0"},
        {-46341, 46341, OP_MUL, "-2147488281.0"},
        {46340, -46340, OP_MUL, "-2147395600"},
        {7, 2, OP_DIV, "3.5"},
        {6, 2, OP_DIV, "3"},
        {-7, 2, OP_DIV, "-3.5"},
        {-7, 2, OP_REM, "-1"},
        {7, -2, OP_REM, "1"},
        {INT_MIN, -1, OP_DIV, "math/overflow"},
        {INT_MIN, -1, OP_REM, "math/overflow"},
        {INT_MIN, 1, OP_DIV, "-2147483648"},
        {5, 0, OP_DIV, "math/zero-divide"},
        {5, 0, OP_REM, "math/zero-divide"},
        {0, 0, OP_DIV, "math/zero-divide"},
        {12, 10, OP_AND, "8"},
        {12, 10, OP_OR, "14"},
        {12, 10, OP_XOR, "6"},
        {-1, INT_MAX, OP_XOR, "-2147483648"},
    };
    // The streamed operands and the numeric op show which row failed.
    for (auto& c : cases) EXPECT_EQ(math(c.a, c.b, c.op), c.expected) << c.a << " op " << c.op << " " << c.b;

    // Without a result cell divide answers the truncated quotient.
    EXPECT_EQ(integer::do_math(7, 2, OP_DIV, nullptr), 3);
    // The quotient truncates toward zero, so -7 / 2 gives -3 and not -4.
    EXPECT_EQ(integer::do_math(-7, 2, OP_DIV, nullptr), -3);
}

TEST(Integer, CharArithmeticKeepsItsType) {
    Cell c{};
    integer::make_at(&c, 'a');
    // set_type changes only the type and keeps the value 97 that make_at stored.
    cell::set_type(&c, TYPE_CHAR);
    Cell one = integer_of(1);
    // Adding integer 1 to char 'a' writes 'b' back into c, and c keeps the char type.
    integer::do_math_cells(&c, &one, OP_ADD);
    EXPECT_EQ(type_of(&c), TYPE_CHAR);
    EXPECT_EQ(integer::get_value(&c), 'b');

    Cell none{};
    cell::set_type(&none, TYPE_NONE);
    // The refused operand's datatype goes into the error as its single argument, with the type
    // number in w1.
    EXPECT_EQ(test::raised([&] { integer::do_math_cells(&c, &none, OP_ADD); }), "script/invalid-type");
    const PendingError& e = runtime::pending_error();
    ASSERT_EQ(e.arg_count, 1);
    EXPECT_EQ(type_of(&e.args[0]), TYPE_DATATYPE);
    EXPECT_EQ(e.args[0].w1, uint32_t(TYPE_NONE));
}

TEST(Integer, Text) {
    struct { int32_t v; const char* text; } cases[] = {
        {0, "0"}, {7, "7"}, {-5, "-5"}, {2147483647, "2147483647"}, {INT_MIN, "-2147483648"},
        // each count of digits at its edges, odd and even
        {9, "9"}, {10, "10"}, {99, "99"}, {100, "100"}, {-10, "-10"}, {12345, "12345"},
        {999999999, "999999999"}, {1000000000, "1000000000"}, {-1000000000, "-1000000000"},
    };
    for (auto& c : cases) {
        char buf[integer::TEXT_SIZE];
        // to_text returns the count of characters it wrote, so the return value is checked against
        // the length of the expected text.
        EXPECT_EQ(integer::to_text(c.v, buf), int(std::strlen(c.text)));
        EXPECT_STREQ(buf, c.text);

        test::ensure_runtime();
        Cell out, v = integer_of(c.v);
        // The string is made with a size argument of 4, which is shorter than several expected
        // texts, e.g. the 11 characters of "-2147483648".
        string::zs_make_at(&out, 4);
        // mold returns what is left of the limit of 100: "-5" leaves 98.
        EXPECT_EQ(integer::mold(&v, &out, false, true, false, nullptr, 100, 0), 100 - int32_t(std::strlen(c.text)));
        EXPECT_EQ(test::text_of(&out), c.text);
    }
}

TEST(Integer, Compare) {
    Cell one = integer_of(1), two = integer_of(2), chr{}, flt{}, none{};
    integer::make_at(&chr, 1);
    cell::set_type(&chr, TYPE_CHAR);
    float_::make_at(&flt, 1.5);
    cell::set_type(&none, TYPE_NONE);

    EXPECT_EQ(integer::compare(&one, &two, COMP_LESSER), -1);
    EXPECT_EQ(integer::compare(&two, &one, COMP_SORT), 1);
    // COMP_EQUAL compares the values only, so integer 1 equals char 1. The strict and find modes
    // also compare the types.
    EXPECT_EQ(integer::compare(&one, &chr, COMP_EQUAL), 0);
    EXPECT_EQ(integer::compare(&one, &chr, COMP_STRICT_EQUAL), 1);  // a char is not an integer
    EXPECT_EQ(integer::compare(&one, &chr, COMP_FIND), 1);
    // Against a float the comparison uses the numeric value: 1 < 1.5 gives -1, and 2 > 1.5 gives
    // 1.
    EXPECT_EQ(integer::compare(&one, &flt, COMP_LESSER), -1);
    EXPECT_EQ(integer::compare(&two, &flt, COMP_LESSER), 1);
    EXPECT_EQ(integer::compare(&one, &none, COMP_EQUAL), COMPARE_INCOMPARABLE);
    Cell min = integer_of(INT_MIN), max = integer_of(INT_MAX);
    // INT_MIN - INT_MAX would overflow int32, so a compare built on subtraction would give the
    // wrong sign here.
    EXPECT_EQ(integer::compare(&min, &max, COMP_LESSER), -1);  // no subtraction overflow
}

TEST(Integer, UnaryActions) {
    Cell v = integer_of(5);
    // negate and complement change the cell in place and return it. So 5 becomes -5, the
    // complement of -5 is 4, and the complement of 4 is -5 again.
    EXPECT_EQ(integer::get_value(integer::negate(&v)), -5);
    EXPECT_EQ(integer::get_value(integer::complement(&v)), 4);
    EXPECT_EQ(integer::get_value(integer::complement(&v)), -5);
    integer::make_at(&v, 6);
    EXPECT_TRUE(integer::even_q(&v));
    EXPECT_FALSE(integer::odd_q(&v));
    v = integer_of(-3);
    EXPECT_TRUE(integer::odd_q(&v));

    Cell min = integer_of(INT_MIN);
    // -INT_MIN has no int32 value, so negation raises.
    EXPECT_EQ(test::raised([&] { integer::negate(&min); }), "math/overflow");
    EXPECT_EQ(integer::get_value(&min), INT_MIN);  // left unchanged
}

TEST(Integer, StackActionsWorkOnTheCallArguments) {
    test::ensure_runtime();
    Cell none{};
    cell::set_type(&none, TYPE_NONE);
    struct { Act act; Cell a, b; const char* expected; } cases[] = {
        {Act::add, integer_of(2147483647), integer_of(1), "2147483648.0"},
        {Act::subtract, integer_of(3), integer_of(5), "-2"},
        {Act::multiply, integer_of(-4), integer_of(5), "-20"},
        {Act::divide, integer_of(7), integer_of(2), "3.5"},
        {Act::remainder, integer_of(-7), integer_of(2), "-1"},
        {Act::and_t, integer_of(6), integer_of(3), "2"},
        {Act::or_t, integer_of(6), integer_of(3), "7"},
        {Act::xor_t, integer_of(6), integer_of(3), "5"},
        {Act::absolute, integer_of(-5), none, "5"},
        {Act::absolute, integer_of(INT_MIN), none, "math/overflow"},
        {Act::divide, integer_of(5), integer_of(0), "math/zero-divide"},
        {Act::add, integer_of(5), none, "script/invalid-type"},
    };
    for (auto& c : cases) {
        // Slot 0 of each type's row holds the action whose Act value is 1, hence the - 1.
        auto fn = reinterpret_cast<void (*)()>(datatype::action_table[TYPE_INTEGER][int(c.act) - 1]);
        ASSERT_NE(fn, nullptr);
        Cell* saved_args = stack::arguments;
        // Pointing arguments at the current top makes the two pushed cells the new frame's
        // arguments.
        stack::arguments = stack::top;
        stack::push(&c.a);
        stack::push(&c.b);
        std::string got = test::raised(fn);
        if (got.empty()) {
            // The action leaves its result in the first argument slot.
            Cell* r = stack::arguments;
            got = type_of(r) == TYPE_FLOAT ? mold_of(float_::get(r)) : std::to_string(integer::get_value(r));
        }
        // Dropping the frame and restoring the caller's arguments lets every case start from the
        // same stack.
        stack::top = stack::arguments;
        stack::arguments = saved_args;
        EXPECT_EQ(got, c.expected) << int(c.act);
    }
}

TEST(Integer, MakeAtKeepsFlagsAndFloatRange) {
    Cell c{};
    c.header = FLAG_NEW_LINE | TYPE_NONE;
    integer::make_at(&c, 9);
    // make_at replaces only the type bits, so FLAG_NEW_LINE survives.
    EXPECT_EQ(c.header, FLAG_NEW_LINE | TYPE_INTEGER);

    // The check applies to the float itself, not to its truncation. 2147483647.5 is out of range
    // even though it truncates to INT_MAX, -2.7 is in range, and NaN is always out.
    struct { double d; bool out; } cases[] = {
        {2147483647.0, false}, {-2147483648.0, false}, {2147483647.5, true},
        {-2147483649.0, true}, {NAN, true}, {-2.7, false},
    };
    for (auto& x : cases) {
        Cell f{};
        float_::make_at(&f, x.d);
        EXPECT_EQ(integer::float_out_of_range_q(&f), x.out) << x.d;
    }
}

namespace {

// The result cell with its type: "integer 8", "float 7.5".
std::string shown(const Cell* c) {
    // Any other result shows its raw type number.
    switch (type_of(c)) {
        case TYPE_INTEGER: return "integer " + std::to_string(integer::get_value(c));
        case TYPE_FLOAT: return "float " + mold_of(float_::get(c));
        default: return "type " + std::to_string(type_of(c));
    }
}

}  // namespace

TEST(Integer, IntPowerFailsOnlyWhenTheResultOverflows) {
    // No int32 result widens to INT64_MIN, so that value in the table marks an expected failure.
    constexpr int64_t OVERFLOW = INT64_MIN;
    // -2 ** 31 = INT_MIN fits, while 2 ** 31 does not. For 65536 ** 1 the loop must not square the
    // base, since 65536 * 65536 overflows.
    struct { int32_t base, exponent; int64_t expected; } cases[] = {
        {2, 10, 1024}, {2, 0, 1}, {0, 0, 1}, {0, 5, 0}, {2, 30, 1073741824}, {2, 31, OVERFLOW},
        {-2, 31, INT_MIN}, {-2, 32, OVERFLOW}, {3, 19, 1162261467}, {3, 20, OVERFLOW},
        {46340, 2, 2147395600}, {46341, 2, OVERFLOW}, {-1, INT_MAX, -1}, {1, INT_MAX, 1},
        {65536, 1, 65536},  // the square it would not need is never taken
        {INT_MIN, 1, INT_MIN}, {INT_MIN, 2, OVERFLOW},
    };
    for (auto& c : cases) {
        int32_t r = 0;
        // int_power returns false on overflow, and r counts only when it returns true.
        bool fits = integer::int_power(c.base, c.exponent, &r);
        EXPECT_EQ(fits ? int64_t(r) : OVERFLOW, c.expected) << c.base << " ** " << c.exponent;
    }
}

TEST(Integer, PowerStaysIntegerWhileItFits) {
    test::ensure_runtime();
    auto defined = test::define_action("power", 15, {"number", "exponent"});
    // The result stays an integer while it fits. It becomes a float on overflow (2 ** 31), on a
    // negative exponent (0.5) or on a float exponent. A string exponent is refused.
    struct { Cell base, exponent; const char* expected; } cases[] = {
        {integer_of(2), integer_of(10), "integer 1024"},
        {integer_of(2), integer_of(31), "float 2147483648.0"},
        {integer_of(-2), integer_of(31), "integer -2147483648"},
        {integer_of(2), integer_of(-1), "float 0.5"},
        {integer_of(4), test::float_of(0.5), "float 2.0"},
        {integer_of(10), test::string_of("2"), "script/expect-arg"},
    };
    for (auto& c : cases) {
        test::Call call("power", {c.base, c.exponent});
        std::string got = call.run([] { integer::power(); });
        // thrown_code must be 0 after each case, including the overflow row.
        EXPECT_EQ(runtime::thrown_code, 0u);  // an overflow was received, not left in flight
        if (got.empty()) got = shown(call.result());
        EXPECT_EQ(got, c.expected) << shown(&c.base);
    }
    // A refused exponent leaves the number as it was and names the argument.
    test::Call call("power", {integer_of(10), test::string_of("2")});
    Cell* number = call.arg(0);  // the data stack never moves
    call.run([] { integer::power(); });
    EXPECT_EQ(shown(number), "integer 10");
    // Error argument 1 carries the refused type, and argument 2 the parameter's word.
    EXPECT_EQ(test::error_arg(1).w1, uint32_t(TYPE_STRING));
    EXPECT_EQ(test::error_arg(2).w2, test::word_of("exponent").w2);
}

TEST(Integer, Round) {
    // The flags form a bitmask, and each bit becomes one bool argument of round.
    enum Flag { NONE_ = 0, EVEN = 1, DOWN = 2, HALF_DOWN = 4, FLOOR = 8, CEILING = 16, HALF_CEILING = 32 };
    // A none cell in the scale column means the call gets no scale argument.
    Cell no_scale{TYPE_NONE, 0, 0, 0};
    // By default an exact half moves away from zero (25 → 30, -25 → -30). EVEN gives 20 for 25 and
    // 40 for 35. A negative scale acts by its magnitude (24 by -10 → 20), and scale 0 leaves the
    // value as it is. INT_MAX to 10 would give 2147483650 and overflows, while FLOOR gives
    // 2147483640. A float scale yields a float, and a money scale is refused.
    struct { int32_t v; Cell scale; int flags; const char* expected; } cases[] = {
        {7, no_scale, NONE_, "integer 7"},
        {7, integer_of(2), NONE_, "integer 8"},
        {25, integer_of(10), NONE_, "integer 30"},
        {-25, integer_of(10), NONE_, "integer -30"},
        {25, integer_of(10), HALF_DOWN, "integer 20"},
        {25, integer_of(10), EVEN, "integer 20"},
        {35, integer_of(10), EVEN, "integer 40"},
        {-25, integer_of(10), HALF_CEILING, "integer -20"},
        {25, integer_of(10), HALF_CEILING, "integer 30"},
        {-27, integer_of(10), DOWN, "integer -20"},
        {-25, integer_of(10), FLOOR, "integer -30"},
        {25, integer_of(10), FLOOR, "integer 20"},
        {-25, integer_of(10), CEILING, "integer -20"},
        {21, integer_of(10), CEILING, "integer 30"},
        {24, integer_of(-10), NONE_, "integer 20"},
        {26, integer_of(10), HALF_DOWN, "integer 30"},  // the half rules touch only exact halves
        {7, integer_of(0), NONE_, "integer 7"},
        {INT_MIN, no_scale, NONE_, "integer -2147483648"},
        {INT_MIN, integer_of(10), DOWN, "integer -2147483648"},  // the minimum stays as it is
        {INT_MIN, integer_of(10), NONE_, "integer -2147483648"},
        {INT_MAX, integer_of(10), NONE_, "math/overflow"},
        {INT_MAX, integer_of(10), FLOOR, "integer 2147483640"},
        {-2147483647, integer_of(2), NONE_, "integer -2147483648"},
        {5, integer_of(INT_MIN), NONE_, "integer 0"},
        {7, test::float_of(2.5), NONE_, "float 7.5"},
        {7, test::float_of(0.5), NONE_, "float 7.0"},
        {7, Cell{TYPE_MONEY, 0, 0, 0}, NONE_, "script/not-related"},
    };
    for (auto& c : cases) {
        // The second call argument is passed as the scale only when the row gives one.
        bool to = type_of(&c.scale) != TYPE_NONE;
        test::Call call("round", {integer_of(c.v), c.scale});
        Cell* scale = to ? call.arg(1) : call.arg(-1);
        Cell* result = nullptr;
        std::string got = call.run([&] {
            result = integer::round(call.arg(0), scale, c.flags & EVEN, c.flags & DOWN, c.flags & HALF_DOWN,
                                    c.flags & FLOOR, c.flags & CEILING, c.flags & HALF_CEILING);
        });
        if (got.empty()) got = shown(result);
        EXPECT_EQ(got, c.expected) << c.v << " flags " << c.flags;
    }
}

TEST(Integer, MakeAndTo) {
    test::ensure_runtime();
    Cell wide = test::string_of("\x01");
    // The text is now \x01 followed by char 0x101. Both characters sit before the digits, so
    // setting the index to 2 makes the conversion start at '-' in the wide storage.
    string::append_char(&wide, 0x101);  // widens the text to 2-byte units
    for (char c : std::string("-42")) string::append_char(&wide, uint32_t(c));
    wide.w1 = 2;  // from the head: "-42"
    Cell time{};
    Cell percent{};
    float_::make_at_type(&percent, 2.5, TYPE_PERCENT);
    Cell bytes{};
    binary::load_at(&bytes, reinterpret_cast<const uint8_t*>("\xFF\x00\x00\x01\x02\x03"), 6);
    // The four bytes 00 00 01 02 read as 0x00000102, which is 258.
    bytes.w1 = 1;  // from the head: 00 00 01 02 03, of which the first 4 count
    // From logic, make gives 1 or 0, but to refuses it. Floats and percents truncate toward zero
    // (-2.7 → -2, 2.5 → 2), while time rounds (1.5 → 2, 1.4 → 1). A float out of range fails with
    // type-limit, but a string out of range fails with bad-to-arg. The ' separator in "1'000" is
    // skipped.
    struct { Act act; Cell spec; const char* expected; } cases[] = {
        {Act::to, integer_of(42), "integer 42"},
        {Act::make, test::logic_of(true), "integer 1"},
        {Act::make, test::logic_of(false), "integer 0"},
        {Act::to, test::logic_of(true), "script/bad-to-arg"},
        {Act::to, Cell{TYPE_CHAR, 0, 'a', 0}, "integer 97"},
        {Act::to, test::float_of(1.9), "integer 1"},
        {Act::to, test::float_of(-2.7), "integer -2"},
        {Act::to, test::float_of(2147483647.0), "integer 2147483647"},
        {Act::to, test::float_of(-2147483648.0), "integer -2147483648"},
        {Act::to, test::float_of(2147483647.5), "script/type-limit"},
        {Act::to, test::float_of(-2147483648.5), "script/type-limit"},
        {Act::to, test::float_of(NAN), "script/type-limit"},
        {Act::to, test::float_of(INFINITY), "script/type-limit"},
        {Act::to, percent, "integer 2"},
        {Act::to, *time::make_at(&time, 1.5), "integer 2"},
        {Act::to, *time::make_at(&time, 1.4), "integer 1"},
        {Act::to, *time::make_at(&time, 2147483647.0), "script/type-limit"},
        {Act::to, test::string_of("12"), "integer 12"},
        {Act::make, test::string_of("-2147483648"), "integer -2147483648"},
        {Act::to, test::string_of("1'000"), "integer 1000"},
        {Act::to, wide, "integer -42"},
        {Act::to, test::string_of("2147483648"), "script/bad-to-arg"},
        {Act::to, test::string_of("12x"), "script/bad-to-arg"},
        {Act::to, test::string_of(""), "script/bad-to-arg"},
        {Act::to, test::string_of("-"), "script/bad-to-arg"},
        {Act::to, Cell{TYPE_NONE, 0, 0, 0}, "script/bad-to-arg"},
        {Act::to, Cell{TYPE_MONEY, 0, 0, 0}, "integer 0"},
        {Act::to, bytes, "integer 258"},
    };
    for (auto& c : cases) {
        test::Call call(c.act == Act::make ? "make" : "to", {test::datatype_of(TYPE_INTEGER), c.spec});
        // The word named in the call and the slot that runs always agree, both make or both to.
        auto slot = c.act == Act::make ? get_slot<Act::make>(TYPE_INTEGER) : get_slot<Act::to>(TYPE_INTEGER);
        Cell* result = nullptr;
        std::string got = call.run([&] { result = slot(call.arg(0), call.arg(1), TYPE_INTEGER); });
        if (got.empty()) got = shown(result);
        EXPECT_EQ(got, c.expected) << shown(&c.spec);
    }
    // The errors name integer! and the spec.
    test::Call call("to", {test::datatype_of(TYPE_INTEGER), test::string_of("x")});
    call.run([&] { integer::to(call.arg(0), call.arg(1), TYPE_INTEGER); });
    // Error argument 0 is the integer! datatype, and argument 1 the refused spec.
    EXPECT_EQ(test::error_arg(0).w1, uint32_t(TYPE_INTEGER));
    EXPECT_EQ(test::text(test::error_arg(1)), "x");
    test::Call limit("to", {test::datatype_of(TYPE_INTEGER), test::float_of(1e10)});
    limit.run([&] { integer::to(limit.arg(0), limit.arg(1), TYPE_INTEGER); });
    // 1e10 exceeds int32 and fails through the type-limit path, which also names integer! first.
    EXPECT_EQ(test::error_arg(0).w1, uint32_t(TYPE_INTEGER));
}
