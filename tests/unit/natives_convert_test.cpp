// The conversion and set natives.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>

#include "evaluator/natives.hpp"
#include "runtime/datatypes/block.hpp"
#include "runtime/datatypes/float.hpp"
#include "runtime/datatypes/string.hpp"
#include "runtime/datatypes/symbol.hpp"
#include "runtime/memory.hpp"
#include "runtime/os.hpp"
#include "tests/unit/source_eval.hpp"

using namespace zuv;
using namespace zuv::test;

namespace {

// Runs a native's entry with the arguments on the data stack as the
// interpreter would (no refinement used); answers "category/id" of the
// error it raised, or "" with the result in *result.
std::string call_native(natives::Entry entry, std::initializer_list<Cell> args, Cell* result) {
    // Unlike call_entry, an empty callable cell is pushed below an anonymous native frame, and the
    // entry gets a refinement table.
    ensure_evaluator();
    // One slot per refinement, each -1, so no refinement is taken.
    int32_t words[natives::MAX_REFINEMENTS];
    for (int32_t& w : words) w = -1;
    return guarded([&] {
        Cell callable{};
        stack::push(&callable);
        stack::mark_native(&words::tag_anon);
        for (const Cell& a : args) stack::push(&a);
        // The result is read from the first argument slot of the frame.
        entry(words);
        *result = *stack::arguments;
    });
}

Cell number(double d) {
    Cell c;
    return *float_::make_at(&c, d);
}

// The bytes of a binary! value from its head.
std::string bytes_of(const Cell& binary) {
    SeriesBuffer* s = memory::buffer_of(binary.w2);
    return std::string(reinterpret_cast<const char*>(memory::head_of(s)) + binary.w1,
                       size_t(memory::used_bytes(s)) - binary.w1);
}

// Reinterprets a 32-bit payload word as the float stored in it.
float float_word(uint32_t w) {
    float f;
    std::memcpy(&f, &w, sizeof f);
    return f;
}

}  // namespace

TEST(As, SharesTheSeriesUnderAnotherTypeOfItsFamily) {
    ensure_evaluator();
    // file! is not registered yet: a string retyped stands for one.
    Cell file = string_value("a/b.txt");
    // Index 2 in w1 checks that the head position carries over as well.
    cell::set_type(&file, TYPE_FILE);
    file.w1 = 2;
    Cell type;
    datatype::make_at(&type, TYPE_STRING);
    Cell result{};
    ASSERT_EQ(call_native(natives::as_star, {type, file}, &result), "");
    EXPECT_EQ(type_of(&result), TYPE_STRING);
    EXPECT_EQ(result.w2, file.w2) << "the same buffer";
    EXPECT_EQ(result.w1, 2u) << "the same head";

    // as shares the series, so appending to b shows in p.
    EXPECT_EQ(run_source("b: [1 2] p: as paren! b append b 3 p"), "(1 2 3)");
    // The type may be given by an example value: a paren taken from the block gives paren!.
    EXPECT_EQ(run_source("as pick [(x)] 1 next [1 2]"), "(2)") << "the type of an example value";
    // Block and string types belong to different families, so neither converts to the other.
    EXPECT_EQ(run_source("as block! \"x\""), "!script/not-related");
    EXPECT_EQ(run_source("as string! [x]"), "!script/not-related");
}

TEST(ToHex, DigitsAsAnIssue) {
    const struct {
        const char* source;
        const char* digits;
    } cases[] = {
        {"to-hex 255", "000000FF"},
        {"to-hex -1", "FFFFFFFF"},
        {"to-hex/size 255 2", "FF"},
        {"to-hex/size 255 12", "000000FF"},
    };
    // Each result is an issue whose digits sit in the symbol table under the id in w2.
    for (const auto& c : cases) {
        Evaluated r = eval_source(c.source);
        ASSERT_EQ(r.error, "") << c.source;
        EXPECT_EQ(type_of(&r.value), TYPE_ISSUE);
        EXPECT_STREQ(reinterpret_cast<const char*>(symbol::to_utf8_copy(int32_t(r.value.w2))), c.digits);
    }
    // A size of 0 is refused; 12 is cut to the 8 digits of a 32-bit integer, and -1 shows all bits
    // set.
    EXPECT_EQ(run_source("to-hex/size 255 0"), "!script/invalid-arg");
}

TEST(Case, UppercaseAndLowercaseInPlace) {
    // Both change the string in place; /part takes a count, a float count truncated, or a position
    // in the same series.
    EXPECT_EQ(run_source("s: \"abc\" uppercase s s"), "\"ABC\"");
    EXPECT_EQ(run_source("uppercase/part \"abc\" 2"), "\"ABc\"");
    EXPECT_EQ(run_source("uppercase/part \"abc\" 1.9"), "\"Abc\"") << "a float limit is truncated";
    EXPECT_EQ(run_source("lowercase/part s: \"ABC\" next next s"), "\"abC\"");
    EXPECT_EQ(run_source("uppercase #\"a\""), "#\"A\"");
}

TEST(Points, PairsTruncateAndPointsNarrow) {
    ensure_evaluator();
    Cell result{};
    // Pair parts truncate toward zero: 1.9 gives 1 and -1.9 gives -1.
    ASSERT_EQ(call_native(natives::as_pair_star, {number(1.9), number(-1.9)}, &result), "");
    EXPECT_EQ(type_of(&result), TYPE_PAIR);
    EXPECT_EQ(int32_t(result.w2), 1);
    EXPECT_EQ(int32_t(result.w3), -1);
    // NaN and infinity are invalid arguments; 1e20 is finite but beyond a 32-bit part, so it is
    // out of range.
    EXPECT_EQ(call_native(natives::as_pair_star, {number(NAN), number(0)}, &result), "script/invalid-arg");
    EXPECT_EQ(call_native(natives::as_pair_star, {number(0), number(INFINITY)}, &result), "script/invalid-arg");
    EXPECT_EQ(call_native(natives::as_pair_star, {number(1e20), number(0)}, &result), "script/out-of-range");

    // Point parts narrow to float: 1e300 becomes an infinity and raises no error.
    ASSERT_EQ(call_native(natives::as_point3D_star, {integer_value(1), number(2.5), number(1e300)}, &result), "");
    EXPECT_EQ(type_of(&result), TYPE_POINT3D);
    EXPECT_EQ(float_word(result.w1), 1.0f);
    EXPECT_EQ(float_word(result.w2), 2.5f);
    EXPECT_TRUE(std::isinf(float_word(result.w3))) << "beyond the float range: an infinity";
    ASSERT_EQ(call_native(natives::as_point2D_star, {integer_value(3), integer_value(-4)}, &result), "");
    EXPECT_EQ(type_of(&result), TYPE_POINT2D);
    EXPECT_EQ(float_word(result.w2), -4.0f);
}

TEST(Hex, DehexAndEnhex) {
    ensure_evaluator();
    const struct {
        const char* source;
        const char* expected;
    } cases[] = {
        {"dehex \"a%20b\"", "\"a b\""},
        {"dehex \"%41%zz%4\"", "\"A%zz%4\""},
        {"enhex \"a b/c~\"", "\"a%20b%2Fc~\""},
        {"enhex \"\"", "\"\""},
    };
    for (const auto& c : cases) EXPECT_EQ(run_source(c.source), c.expected) << c.source;

    // An escaped UTF-8 sequence is one character; an escaped lead byte
    // whose sequence is cut short stays as its escape.
    Evaluated r = eval_source("dehex \"%C3%A9%E9\"");
    ASSERT_EQ(r.error, "");
    // %C3%A9 decodes to one character U+00E9; the lone %E9 stays as three characters, so the
    // length is 4.
    ASSERT_EQ(string::rs_length_q(&r.value), 4);
    EXPECT_EQ(string::char_at(&r.value, 0), 0xE9u);
    EXPECT_EQ(string::char_at(&r.value, 1), uint32_t('%'));
    // The UTF-8 bytes of a character are escaped one by one.
    Cell e = string_value("");
    string::append_char(&e, 0xE9);
    Cell result{};
    // U+00E9 is encoded as its two UTF-8 bytes, each escaped.
    ASSERT_EQ(call_native(natives::enhex_star, {e}, &result), "");
    EXPECT_EQ(text_of(&result), "%C3%A9");
    // The URL types keep the characters that structure a URL.
    Cell url = string_value("http://a/b?c=d e");
    cell::set_type(&url, TYPE_URL);
    // Only the space is escaped; colon, slashes, question mark and equals stay as they are.
    ASSERT_EQ(call_native(natives::enhex_star, {url}, &result), "");
    EXPECT_EQ(text_of(&result), "http://a/b?c=d%20e");
}

TEST(Bases, EnbaseAndDebaseRoundTrip) {
    const struct {
        const char* source;
        const char* text;
    } encodings[] = {
        {"enbase \"hello\"", "\"aGVsbG8=\""},
        {"enbase \"hi\"", "\"aGk=\""},
        {"enbase \"\"", "\"\""},
        {"enbase/base \"hi\" 16", "\"6869\""},
        {"enbase/base \"hi\" 2", "\"0110100001101001\""},
        {"enbase/base \"hello world\" 58", "\"StV1DL6CwTryKyV\""},
        {"enbase/base \"hi\" 10", "!script/invalid-arg"},
    };
    // Base 64 is the default; 16, 2 and 58 are also taken, and 10 is not.
    for (const auto& c : encodings) EXPECT_EQ(run_source(c.source), c.text) << c.source;

    const struct {
        const char* source;
        std::string bytes;
    } decodings[] = {
        {"debase \"aGVsbG8=\"", "hello"},
        {"debase \"aGVs^/bG8=\"", "hello"},
        {"debase \"aGk= ; a comment\"", "hi"},
        {"debase/base \"68 69\" 16", "hi"},
        {"debase/base \"0110100001101001\" 2", "hi"},
        {"debase/base \"StV1DL6CwTryKyV\" 58", "hello world"},
        {"debase/base \"11\" 58", std::string(2, '\0')},
        // Text after the padding is not read; digits of an unfinished group
        // without padding and an odd last hexadecimal digit are dropped.
        {"debase \"aGk=x\"", "hi"},
        {"debase \"YWJ\"", ""},
        {"debase/base \"ABC\" 16", "\xAB"},
        {"debase/base \"\" 16", ""},
    };
    // Line breaks, spaces and a semicolon comment are skipped; in base 58 each leading 1 decodes
    // to a zero byte.
    for (const auto& c : decodings) {
        Evaluated r = eval_source(c.source);
        ASSERT_EQ(r.error, "") << c.source;
        ASSERT_EQ(type_of(&r.value), TYPE_BINARY) << c.source;
        EXPECT_EQ(bytes_of(r.value), c.bytes) << c.source;
    }
    // A code point above 127 is never a digit, even when its low 7 bits are one.
    for (const char* bad : {"debase \"a=\"", "debase \"a*b=\"", "debase/base \"0G\" 16", "debase/base \"2\" 2",
                            "debase/base \"0OIl\" 58", "debase/base \"\u00C10\" 16", "debase/base \"1\u00C1\" 58",
                            "debase \"YQ\u00C1==\""})
        EXPECT_EQ(run_source(bad), "none") << bad;
    // Undecodable text answers none, while an unsupported base is an error.
    EXPECT_EQ(run_source("debase/base \"00\" 10"), "!script/invalid-arg");
}

TEST(LocalFile, ThePathAsItStandsOrFull) {
    // Without /full the path is kept as written; a relative path with /full is joined to the
    // current directory with a slash.
    EXPECT_EQ(run_source("to-local-file \"a/b c\""), "\"a/b c\"");
    EXPECT_EQ(run_source("to-local-file/full \"/x/y\""), "\"/x/y\"");
    std::string expected = "\"" + platform::get_current_dir() + "/a\"";
    EXPECT_EQ(run_source("to-local-file/full \"a\""), expected);
}

TEST(Sets, OperationsByTheFirstSetsType) {
    const struct {
        const char* source;
        const char* expected;
    } cases[] = {
        {"union [1 2] [2 3]", "[1 2 3]"},
        {"intersect [1 2 3] [2 3 4]", "[2 3]"},
        {"exclude [1 2 3] [2]", "[1 3]"},
        {"difference [1 2] [2 3]", "[1 3]"},
        {"unique [1 2 1]", "[1 2]"},
        {"union \"ab\" \"bc\"", "\"abc\""},
        {"unique/case \"aAa\"", "\"aA\""},
        {"union/skip [a 1 b 2] [a 3 c 4] 2", "[a 1 b 2 c 4]"},
        {"union [1 2] \"ab\"", "!script/expect-val"},
        {"union \"ab\" [1 2]", "!script/expect-val"},
        {"union make typeset! [integer!] make typeset! [float!]", "make typeset! [integer! float!]"},
        {"union make typeset! [integer!] [1]", "!script/expect-val"},
    };
    // The result takes the first set's type; mixing a block with a string is an error, and with
    // /skip 2 a record whose first value is already present is dropped.
    for (const auto& c : cases) EXPECT_EQ(run_source(c.source), c.expected) << c.source;
}
