/*
 * Checks the comparison and predicate natives mostly by running source through run_source and
 * comparing the molded result or a "!category/id" error. The fixture defines percent and time
 * globals by name before each test, since their literals do not load yet. call_entry calls a
 * native's entry directly under a native frame named by a word, to reach type checks inside the
 * entry that the interpreter's argument checks catch first, and to feed cells of types built by
 * hand.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>

#include "evaluator/natives.hpp"
#include "runtime/datatypes/percent.hpp"
#include "runtime/datatypes/time.hpp"
#include "tests/unit/source_eval.hpp"

using namespace zuv;
using namespace zuv::test;

namespace {

struct Case {
    const char* source;
    const char* expected;  // molded result, or "!category/id"
};

void check_cases(std::initializer_list<Case> cases) {
    // Each failure names the source that produced it.
    for (const Case& c : cases) EXPECT_EQ(run_source(c.source), c.expected) << c.source;
}

// Percent and time values by name, until the lexer loads their literals.
struct NativesCompare : ::testing::Test {
    // Runs before every test; make_at writes each value into v, which is reused for the next.
    NativesCompare() {
        ensure_evaluator();
        Cell v;
        set_global("half-pct", *percent::make_at(&v, 0.5));
        set_global("zero-pct", *percent::make_at(&v, 0.0));
        set_global("minus1-pct", *percent::make_at(&v, -0.01));
        set_global("hour", *time::make_at(&v, 3600.0));
        set_global("two-hours", *time::make_at(&v, 7200.0));
        set_global("minus-hour", *time::make_at(&v, -3600.0));
        set_global("midnight", *time::make_at(&v, 0.0));
    }
};

// Calls a native's entry directly, as a C++ caller would, under a native
// frame named by word: answers "category/id" of the error raised, or "" with
// the result in *result.
std::string call_entry(natives::Entry entry, const char* word, std::initializer_list<Cell> args,
                       Cell* result) {
    return guarded([&] {
        Cell name = word_of(word);
        // The named frame gives the error its word as args[0]; nullptr means no refinement words
        // are passed.
        stack::mark_native(&name);
        for (const Cell& a : args) stack::push(&a);
        entry(nullptr);
        *result = *stack::arguments;
    });
}

float float32_of(uint32_t word) {
    float f;
    // memcpy keeps the exact bit pattern, so -0.0 and NaN words round-trip unchanged.
    std::memcpy(&f, &word, sizeof f);
    return f;
}
uint32_t word_of_float32(float f) {
    uint32_t w;
    std::memcpy(&w, &f, sizeof w);
    return w;
}

TEST_F(NativesCompare, SameIsIdentityNotEquality) {
    Evaluated r = eval_source("[1 2]");
    ASSERT_EQ(r.error, "");
    Cell second = r.value;
    // w1 is the index, so second is the same series seen from its second value.
    second.w1 = 1;
    set_global("whole", r.value);
    set_global("second", second);
    set_global("second-again", second);
    // same? compares identity: two literal strings are separate series, a series and itself at the
    // same index match, 0.0 and -0.0 differ in bits.
    check_cases({
        {"same? \"a\" \"a\"", "false"},
        {"s: \"a\" same? s s", "true"},
        {"b: [1 2] same? b b", "true"},
        {"same? [1 2] [1 2]", "false"},
        {"same? second whole", "false"},
        {"same? second second-again", "true"},
        {"same? 1 1", "true"},
        {"same? 1 1.0", "false"},
        {"same? 1.0 1.0", "true"},
        {"same? 0.0 -0.0", "false"},  // bitwise
        {"same? half-pct 0.5", "false"},
        {"same? hour hour", "true"},
        {"same? hour 3600.0", "false"},
        {"same? #\"a\" #\"a\"", "true"},
        {"same? #\"a\" #\"A\"", "false"},
        {"same? true true", "true"},
        {"same? true false", "false"},
        {"same? none none", "true"},
        {"same? () ()", "true"},
        {"same? none ()", "false"},
        {"same? integer! integer!", "true"},
        {"same? integer! float!", "false"},
        {"same? :same? :same?", "true"},
        {"same? :same? :not", "false"},
        {"same? 'a 'a", "true"},
        {"same? 'a 'b", "false"},
    });
}

TEST_F(NativesCompare, ComparisonNativesUseTheirOperatorCodes) {
    // equal? matches across integer and float and ignores case; strict-equal? does neither;
    // ordering logic values or mixed types is an invalid-compare error.
    check_cases({
        {"equal? 1 1.0", "true"},
        {"equal? \"abc\" \"ABC\"", "true"},
        {"not-equal? 1 2", "true"},
        {"not-equal? 1 1", "false"},
        {"strict-equal? 1 1.0", "false"},
        {"strict-equal? \"abc\" \"ABC\"", "false"},
        {"lesser? 1 2", "true"},
        {"lesser? 2 2", "false"},
        {"greater? 1 2", "false"},
        {"greater? \"b\" \"a\"", "true"},
        {"lesser-or-equal? 2 2", "true"},
        {"lesser-or-equal? 3 2", "false"},
        {"greater-or-equal? 1 2", "false"},
        {"greater-or-equal? 2 2.0", "true"},
        {"equal? true 1", "false"},
        {"lesser? true false", "!script/invalid-compare"},
        {"greater? 1 \"a\"", "!script/invalid-compare"},
    });
}

TEST_F(NativesCompare, NotIsFalseOnlyForNoneAndFalse) {
    // Only none and false give true.
    check_cases({
        {"not ()", "false"},  // unset is true
        {"not none", "true"},
        {"not false", "true"},
        {"not true", "false"},
        {"not 0", "false"},
        {"not \"\"", "false"},
    });
}

TEST_F(NativesCompare, SignTests) {
    // -0.0 and a NaN both have sign 0, and neither is negative.
    check_cases({
        {"sign? -0.0", "0"},
        {"sign? square-root -1", "0"},  // NaN
        {"sign? -5", "-1"},
        {"sign? 7", "1"},
        {"sign? 0", "0"},
        {"sign? 2.5", "1"},
        {"sign? minus1-pct", "-1"},
        {"sign? minus-hour", "-1"},
        {"negative? -1", "true"},
        {"negative? 0", "false"},
        {"negative? -0.0", "false"},
        {"negative? square-root -1", "false"},
        {"positive? -0.0", "false"},
        {"positive? 0.1", "true"},
        {"positive? hour", "true"},
        {"positive? -2147483648", "false"},
    });
}

TEST_F(NativesCompare, SignTestsRefuseOtherTypesWithExpectArg) {
    // The interpreter rejects the string before the entry is reached.
    EXPECT_EQ(run_source("negative? \"a\""), "!script/expect-arg");

    // The entry's own test, as reached by a caller that did not check.
    for (auto [entry, word] : {std::pair{&natives::negative_q_star, "negative?"},
                               std::pair{&natives::positive_q_star, "positive?"},
                               std::pair{&natives::sign_q_star, "sign?"}}) {
        Cell result{};
        EXPECT_EQ(call_entry(entry, word, {string_value("a")}, &result), "script/expect-arg") << word;
        const PendingError& e = runtime::pending_error();
        // The error carries the native's word, the offending value's datatype, and the word number
        // for the expected type.
        EXPECT_EQ(e.args[0].w2, word_of(word).w2) << word;
        EXPECT_EQ(type_of(&e.args[1]), TYPE_DATATYPE);
        EXPECT_EQ(e.args[1].w1, uint32_t(TYPE_STRING));
        EXPECT_EQ(e.args[2].w2, word_of("number").w2) << word;
    }
    Cell result{};
    // complement? refuses an integer with the same error, naming integer as the offending type.
    EXPECT_EQ(call_entry(&natives::complement_q_star, "complement?", {integer_value(1)}, &result),
              "script/expect-arg");
    EXPECT_EQ(runtime::pending_error().args[1].w1, uint32_t(TYPE_INTEGER));
}

TEST_F(NativesCompare, ZeroTest) {
    check_cases({
        {"zero? 0", "true"},
        {"zero? 1", "false"},
        {"zero? 0.0", "true"},
        {"zero? -0.0", "true"},
        {"zero? 1e-300", "false"},
        {"zero? zero-pct", "true"},
        {"zero? half-pct", "false"},
        {"zero? #\"^@\"", "true"},
        {"zero? #\"a\"", "false"},
        {"zero? midnight", "true"},
        {"zero? hour", "false"},
        {"zero? square-root -1", "false"},
    });

    // Types without a loader yet, built from their cell layouts; and a type
    // outside the spec, which the entry answers false without an error.
    struct Cells {
        Cell value;
        bool zero;
    };
    // A tuple's length is set in the header bits from 19 up; this one has three values.
    const uint32_t tuple3 = TYPE_TUPLE | (3u << 19);
    const Cells cells[] = {
        {{TYPE_PAIR, 0, 0, 0}, true},
        {{TYPE_PAIR, 0, 0, 1}, false},
        {{tuple3, 0, 0, 0}, true},
        {{tuple3, 0x05000000, 7, 0}, true},  // bytes past the size read as 0
        {{tuple3, 0x00000100, 0, 0}, false},
        {{TYPE_TUPLE | (5u << 19), 0, 0x01, 0}, false},
        {{TYPE_POINT2D, word_of_float32(-0.0f), 0, 0}, true},
        {{TYPE_POINT2D, 0, word_of_float32(0.5f), 0}, false},
        {{TYPE_POINT3D, 0, 0, 0}, true},
        {{TYPE_POINT3D, 0, 0, word_of_float32(1.0f)}, false},
        {string_value(""), false},
    };
    for (const Cells& c : cells) {
        Cell result{};
        ASSERT_EQ(call_entry(&natives::zero_q_star, "zero?", {c.value}, &result), "");
        EXPECT_EQ(type_of(&result), TYPE_LOGIC);
        // A failure prints the type and the first payload word read as a float.
        EXPECT_EQ(result.w1, c.zero ? 1u : 0u) << int(type_of(&c.value)) << " " << float32_of(c.value.w1);
    }
}

TEST_F(NativesCompare, NaNTest) {
    // A negative square root or logarithm is a NaN; an overflow to infinity is not.
    check_cases({
        {"NaN? square-root -1", "true"},
        {"NaN? log-e -1", "true"},
        {"NaN? 1.0", "false"},
        {"NaN? 1", "false"},
        {"NaN? exp 1000", "false"},  // infinity is not a NaN
    });
}

TEST_F(NativesCompare, MaxKeepsTheFirstAndMinTheSecondOfEqualValues) {
    // Between equal values max answers its first argument and min its second; min hour two-hours
    // answers hour itself.
    check_cases({
        {"max 1 1.0", "1"},
        {"min 1 1.0", "1.0"},
        {"max 1 2", "2"},
        {"min 3 2.5", "2.5"},
        {"max \"a\" \"b\"", "\"b\""},
        {"same? hour min hour two-hours", "true"},
        {"max 1 \"a\"", "!script/invalid-compare"},
    });
}

}  // namespace
