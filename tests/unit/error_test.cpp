/*
 * Unit tests for error values: agreement between the C++ error catalog and boot/catalog.zuv,
 * making errors from a code, a block of words, a field spec or a string, the formed report and the
 * mold, comparison, and raising through fire with or without a try frame. Before each test the
 * fixture resets the data and frame stacks and the thrown code, and turns the collector on. While
 * it runs, the helpers keep the values they make on the data stack and read results back from
 * there. The `make`, `raise`, `form` and `mold` helpers each wrap one runtime call and restore the
 * stack top afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "evaluator/actions.hpp"
#include "evaluator/interpreter.hpp"
#include "evaluator/stack.hpp"
#include "runtime/collector.hpp"
#include "lexer/lexer.hpp"
#include "runtime/datatypes/block.hpp"
#include "runtime/datatypes/context.hpp"
#include "runtime/datatypes/datatype.hpp"
#include "runtime/datatypes/error.hpp"
#include "runtime/datatypes/integer.hpp"
#include "runtime/datatypes/object.hpp"
#include "runtime/datatypes/string.hpp"
#include "runtime/datatypes/symbol.hpp"
#include "runtime/datatypes/word.hpp"
#include "runtime/error_catalog.hpp"
#include "runtime/fire.hpp"
#include "runtime/words.hpp"
#include "tests/unit/capture.hpp"
#include "tests/unit/fixture.hpp"
#include "tests/unit/source_eval.hpp"
#include "tests/unit/value_helpers.hpp"

using namespace zuv;

namespace {

Cell w(const char* name, uint32_t type = TYPE_WORD) {
    // Word cell of the given type: context 0, symbol id in `w2`, index -1 (unbound).
    return Cell{type, 0, uint32_t(symbol::make(name)), uint32_t(-1)};
}
// Integer cell with the value in `w2`.
Cell num(int32_t n) { return Cell{TYPE_INTEGER, 0, uint32_t(n), 0}; }

std::string trim(const std::string& s) {
    // Trims spaces only. For "  ab " a is 2 and b is 3, giving "ab"; empty or all-space input
    // gives "".
    size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

class Error : public ::testing::Test {
protected:
    void SetUp() override {
        test::ensure_runtime();
        stack::arguments = stack::top = stack::bottom;
        stack::frames_top = stack::frames_bottom;
        std::memset(stack::frames_bottom, 0, sizeof(stack::Frame));  // no try frame left in the bottom slot
        // Clears any throw code left by a previous test, so fire starts clean.
        runtime::thrown_code = 0;
        collector::enabled = true;  // the GC-stress build collects and moves at every allocation
    }
    // Turns the collector off again so that later suites run as before.
    void TearDown() override { collector::enabled = false; }

    static Cell* block_of(std::initializer_list<Cell> cells) {
        // Built on the data stack so that it stays reachable; the pointer is valid until the stack
        // top drops below it.
        Cell* b = block::make_at(stack::push_raw(), int32_t(cells.size()));
        for (const Cell& c : cells) block::append_cell(b, &c);
        return b;
    }
    static Cell str(const std::string& text) {
        return *string::load(reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()), 0);
    }
    // make error! spec; the error is on the data stack.
    static Cell* make(const Cell& spec) {
        // The first pushed slot receives the made error; the spec is pushed above it.
        Cell* e = datatype::make_at(stack::push_raw(), TYPE_ERROR);
        Cell* s = stack::push(&spec);
        error::make(e, s, TYPE_ERROR);
        // Drops the spec and anything `make` left, so the error is the top value.
        stack::top = e + 1;
        return e;
    }
    // The error raised by fire under a try frame: the value the try receives.
    static Cell raise(ErrorCategory category, const char* id, const Cell* arg1 = nullptr) {
        Cell name = words::try_;
        // Marks a try frame named by the try word, so fire throws instead of ending the process;
        // the thrown error ends up just below the stack top.
        stack::mark_try(&name);
        Cell error{};
        try {
            fire(category, id, arg1);
        } catch (const Throw& t) {
            EXPECT_EQ(t.code, THROW_ERROR);
            error = stack::top[-1];
        }
        // If nothing was thrown, the returned cell stays zeroed; the thrown code is cleared either
        // way.
        runtime::thrown_code = 0;
        return error;
    }
    static std::string symbol_of(const Cell* word) {
        // A word's `w2` is its symbol id, and `name_of` gives that symbol's bytes.
        return reinterpret_cast<const char*>(symbol::name_of(int32_t(word->w2)));
    }
    static std::string type_and_id(const Cell* e) {
        return symbol_of(error::field(e, error::FIELD_TYPE)) + "/" + symbol_of(error::field(e, error::FIELD_ID));
    }
    // Reads the integer code field, for example 300 for script/no-value.
    static int32_t code(const Cell* e) { return integer::get_value(error::field(e, error::FIELD_CODE)); }
    static std::string form(Cell* v) {
        Cell* value = stack::push(v);
        // Pushes the value and a string buffer of initial room 64, then forms with length limit
        // 0x7FFFFFFF; setting top back to the value drops both.
        Cell* buffer = string::zs_make_at(stack::push_raw(), 64);
        actions::call_form(value, buffer, nullptr, 0x7FFFFFFF);
        std::string text = test::text_of(buffer);
        stack::top = value;
        return text;
    }
    static std::string mold(Cell* v) {
        Cell* value = stack::push(v);
        Cell* buffer = string::zs_make_at(stack::push_raw(), 64);
        // Same stack handling as form, using the mold action with all its flags off.
        actions::call_mold(value, buffer, false, false, false, nullptr, 0x7FFFFFFF, 0);
        std::string text = test::text_of(buffer);
        stack::top = value;
        return text;
    }
};

// ---- the catalog ----

// The language copy of the catalog (boot/catalog.zuv) and the C++ table agree
// entry by entry: category order, codes, titles, ids and template texts.
TEST_F(Error, CatalogTableAgreesWithItsLanguageSource) {
    std::string path = __FILE__;
    // Relies on `__FILE__` containing "/tests/unit/" and takes the project root as everything
    // before it.
    path = path.substr(0, path.rfind("/tests/unit/")) + "/boot/catalog.zuv";
    std::ifstream in(path);
    ASSERT_TRUE(in) << path;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    size_t at = 0;
    while (at < lines.size() && lines[at] != "]") at++;  // past the header
    at++;

    // Skips blank lines and returns the next one trimmed, or "" when the file is used up.
    auto next = [&]() -> std::string {
        while (at < lines.size() && trim(lines[at]).empty()) at++;
        return at < lines.size() ? trim(lines[at++]) : "";
    };
    for (int32_t c = 0; c < error_catalog::CATEGORY_COUNT; c++) {
        const error_catalog::CategoryInfo& info = error_catalog::categories[c];
        SCOPED_TRACE(info.name);
        // Category c has code 100 * c, so script, at position 3, has code 300.
        EXPECT_EQ(info.code, 100 * c);
        EXPECT_EQ(next(), std::string(info.name) + ": make object! [");
        EXPECT_EQ(next(), "code: " + std::to_string(info.code));
        EXPECT_EQ(next(), "type: \"" + std::string(info.title) + "\"");
        for (int32_t i = 0; i < info.count; i++) {
            const error_catalog::IdInfo& id = error_catalog::ids[info.first + i];
            EXPECT_EQ(next(), std::string(id.name) + ": " + id.template_text);
        }
        EXPECT_EQ(next(), "]");
    }
    // Any non-blank line after the last category fails here.
    EXPECT_EQ(next(), "") << "entries after the last category";
}

// Loaded by the lexer, catalog.zuv gives the same templates as the catalog
// object the runtime builds from its table.
TEST_F(Error, CatalogSourceLoadsToTheRuntimesTemplates) {
    std::string path = __FILE__;
    path = path.substr(0, path.rfind("/tests/unit/")) + "/boot/catalog.zuv";
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::string source = text.str();
    // The lexer is set up before scanning text read straight from the file.
    lexer::init();
    Cell* loaded = stack::push_raw();
    // `raised` returns "" when the call raises nothing.
    ASSERT_EQ(test::raised([&] {
                  lexer::scan(loaded, reinterpret_cast<const uint8_t*>(source.data()), int32_t(source.size()), false,
                              true, true, false, nullptr, nullptr, nullptr, nullptr);
              }),
              "");
    ASSERT_EQ(type_of(loaded), TYPE_BLOCK);
    // Zuv [header] then, per category: name: make object! [body]
    ASSERT_EQ(block::zs_length_q(loaded), 2 + 4 * error_catalog::CATEGORY_COUNT);
    const Cell* errors = error_catalog::errors();
    for (int32_t c = 0; c < error_catalog::CATEGORY_COUNT; c++) {
        SCOPED_TRACE(error_catalog::categories[c].name);
        // Each category takes 4 cells, beginning with the name set-word and ending with the body
        // block; with the 2 header cells, category 1's body sits at 2 + 4 + 3 = 9.
        Cell body = block::zs_head(loaded)[2 + 4 * c + 3];
        ASSERT_EQ(type_of(&body), TYPE_BLOCK);
        Cell category = *_context::value_slot(errors->w1, c);
        int32_t fields = object::words_count(&category);
        // The body is name and value pairs, one pair per word of the runtime's category object.
        ASSERT_EQ(block::zs_length_q(&body), 2 * fields);
        for (int32_t i = 0; i < fields; i++) {
            Cell name = block::zs_head(&body)[2 * i];
            Cell value = block::zs_head(&body)[2 * i + 1];
            EXPECT_EQ(symbol::resolve(int32_t(name.w2)),
                      symbol::resolve(int32_t(object::get_word(category.w1, i).w2)));
            if (type_of(&value) == TYPE_LIT_WORD) cell::set_type(&value, TYPE_WORD);  // what make evaluates it to
            Cell expected = *_context::value_slot(category.w1, i);
            // Comparing molded text also covers values such as words and strings, not only
            // integers.
            EXPECT_EQ(mold(&value), mold(&expected));
        }
    }
}

TEST_F(Error, CatalogObjectCountsCodeAndTypeBeforeTheIds) {
    const Cell* errors = error_catalog::errors();
    ASSERT_EQ(type_of(errors), TYPE_OBJECT);
    // 10 categories; in each one, code and type come before the ids, so 2 is taken off each count.
    ASSERT_EQ(object::words_count(errors), 10);
    int32_t total = 0;
    for (int32_t c = 0; c < 10; c++) {
        const Cell* category = _context::value_slot(errors->w1, c);
        ASSERT_EQ(type_of(category), TYPE_OBJECT);
        total += object::words_count(category) - 2;
        // The first value of each category object is its code, 100 * c.
        EXPECT_EQ(integer::get_value(object::get_values(category)), 100 * c);
    }
    EXPECT_EQ(total, 140);
    // Positions count ids only: the first script id is 0, and an id that the math category lacks
    // gives -1.
    EXPECT_EQ(error_catalog::id_position(ErrorCategory::script, "no-value"), 0);
    EXPECT_EQ(error_catalog::id_position(ErrorCategory::script, "bad-make-arg"), 53);
    EXPECT_EQ(error_catalog::id_position(ErrorCategory::script, "zb-invalid-record"), 93);
    EXPECT_EQ(error_catalog::id_position(ErrorCategory::internal, "bad-path"), 0);
    EXPECT_EQ(error_catalog::id_position(ErrorCategory::math, "no-value"), -1);
    // The answer kept for an id's address belongs to its text: another text
    // at the same address, or the same text in another category, is looked up.
    char id[32] = "bad-make-arg";
    // Asking twice with the same buffer gives the same 53.
    EXPECT_EQ(error_catalog::id_position(ErrorCategory::script, id), 53);
    EXPECT_EQ(error_catalog::id_position(ErrorCategory::script, id), 53);
    // The same buffer with new text must give no-value's position, not the 53 found before.
    std::strcpy(id, "no-value");
    EXPECT_EQ(error_catalog::id_position(ErrorCategory::script, id), 0);
    EXPECT_EQ(error_catalog::id_position(ErrorCategory::math, id), -1);
    std::strcpy(id, "no-such-id");
    EXPECT_EQ(error_catalog::id_position(ErrorCategory::script, id), -1);
}

// ---- make ----

TEST_F(Error, MakeFromAnIntegerCode) {
    // Code 0 is the first category's first id: throw/break.
    Cell* e = make(num(0));
    EXPECT_EQ(type_and_id(e), "throw/break");
    EXPECT_EQ(code(e), 0);
    // The made error's `w2` holds the error class id and its `w3` is 0.
    EXPECT_EQ(int32_t(e->w2), error::CLASS_ID);
    EXPECT_EQ(e->w3, 0u);
    EXPECT_EQ(type_and_id(make(num(341))), "script/out-of-range");
    EXPECT_EQ(type_and_id(make(num(913))), "internal/deprecated");
    // Each of these codes raises script/out-of-range instead of making an error.
    for (int32_t bad : {399, 1000, -1, 601, 801}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(test::raised([&] { make(num(bad)); }), "script/out-of-range");
    }
}

TEST_F(Error, MakeFromABlockOfWords) {
    // The two words name the category and the id; script/no-value gives 300.
    Cell* e = make(*block_of({w("script"), w("no-value")}));
    EXPECT_EQ(code(e), 300);
    EXPECT_EQ(type_and_id(e), "script/no-value");
    EXPECT_EQ(code(make(*block_of({w("SCRIPT"), w("No-Value")}))), 300) << "names compare ignoring case";

    // Bad block specs: a missing id, an unknown category, an id from another category, the non-id
    // word code, a non-word id, non-word entries, and an empty block.
    struct Case {
        std::vector<Cell> spec;
        const char* error;
    } cases[] = {
        {{w("script")}, "script/invalid-spec-field"},
        {{w("nonsense"), w("no-value")}, "script/invalid-spec-field"},
        {{w("math"), w("no-value")}, "script/invalid-spec-field"},
        {{w("math"), w("code")}, "script/invalid-spec-field"},
        {{w("math"), num(1)}, "script/invalid-arg"},
        {{num(1), num(2)}, "internal/invalid-error"},
        {{}, "internal/invalid-error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        // Each spec is a fresh block on the stack with room 2, so that it stays reachable while
        // make runs.
        Cell* spec = block::make_at(stack::push_raw(), 2);
        for (const Cell& v : c.spec) block::append_cell(spec, &v);
        EXPECT_EQ(test::raised([&] { make(*spec); }), c.error);
    }
}

TEST_F(Error, MakeFromASpecOfFields) {
    // A spec of set-words and values: type 'math with id 'zero-divide gives code 400, and arg1
    // takes the 5.
    Cell* e = make(*block_of({w("type", TYPE_SET_WORD), w("math", TYPE_LIT_WORD), w("id", TYPE_SET_WORD),
                              w("zero-divide", TYPE_LIT_WORD), w("arg1", TYPE_SET_WORD), num(5)}));
    EXPECT_EQ(code(e), 400);
    EXPECT_EQ(integer::get_value(error::field(e, error::FIELD_ARG1)), 5);
    EXPECT_EQ(test::raised([&] { make(*block_of({w("type", TYPE_SET_WORD), w("nonsense", TYPE_LIT_WORD)})); }),
              "script/invalid-spec-field");
}

TEST_F(Error, MakeFromAStringIsAUserError) {
    Cell* e = make(str("boom"));
    // A string makes user/message, code 800, with the string as arg1.
    EXPECT_EQ(code(e), 800);
    EXPECT_EQ(type_and_id(e), "user/message");
    EXPECT_EQ(test::text_of(error::field(e, error::FIELD_ARG1)), "boom");
    EXPECT_EQ(form(e), "*** User Error: boom\n*** Where: ???\n*** Near : none");

    Cell logic{TYPE_LOGIC, 1, 0, 0};
    // A logic! value cannot be made into an error.
    EXPECT_EQ(test::raised([&] { make(logic); }), "script/bad-make-arg");
}

// ---- text ----

TEST_F(Error, TheReportFillsTheTemplate) {
    Cell foo = w("foo");
    // Word 3 of the catalog object is the script category. In that category, word 2 is the first
    // id after code and type, which is no-value.
    Cell type = object::get_word(error_catalog::errors()->w1, 3);
    Cell id = object::get_word(_context::value_slot(error_catalog::errors()->w1, 3)->w1, 2);
    // Creates the error with type, id and arg1 given directly; the remaining fields stay none.
    Cell* e = error::create(&type, &id, &foo, nullptr, nullptr);
    EXPECT_EQ(form(e), "*** Script Error: foo has no value\n*** Where: ???\n*** Near : none");

    Cell where = w("my-func");
    error::set_where(e, &where);
    Cell other = w("other");
    // The where field has already been set, so my-func stays.
    error::set_where(e, &other);  // only while still none
    Cell foo_1 = *block_of({w("foo"), num(1)});
    _context::store(error::field(e, error::FIELD_NEAR), foo_1);
    EXPECT_EQ(form(e), "*** Script Error: foo has no value\n*** Where: my-func\n*** Near : foo 1");

    // A message argument shows at most 80 characters, the Near line 40.
    Cell long_text = str(std::string(200, 'x'));
    Cell three = num(3);
    Cell* h = make(*block_of({w("script"), w("invalid-arg")}));
    _context::store(error::field(h, error::FIELD_ARG1), long_text);
    Cell* near = block_of({});
    for (int i = 0; i < 30; i++) block::append_cell(near, &three);
    _context::store(error::field(h, error::FIELD_NEAR), *near);
    std::string report = form(h);
    // The "{" and 79 x's make the 80 characters of the molded argument.
    EXPECT_EQ(report.substr(0, report.find('\n')), "*** Script Error: invalid argument: {" + std::string(79, 'x'));
    std::string threes;
    // Thirty 3's joined by spaces are 59 characters; the Near line keeps the first 40.
    for (int i = 0; i < 30; i++) threes += i ? " 3" : "3";
    EXPECT_EQ(report.substr(report.rfind('\n') + 1), "*** Near : " + threes.substr(0, 40));
}

TEST_F(Error, AnUnknownTypeFormsAsInvalidError) {
    Cell* e = make(*block_of({w("script"), w("no-value")}));
    _context::store(error::field(e, error::FIELD_TYPE), w("bogus"));
    // Forming an error whose type is not in the catalog reports internal invalid-error; the first
    // 58 characters end in "bogu".
    EXPECT_EQ(form(e).substr(0, 58), "*** Internal Error: invalid error object field value: bogu");
    // After forming, the error's own type and id read internal/invalid-error.
    EXPECT_EQ(type_and_id(e), "internal/invalid-error");

    Cell* f = make(*block_of({w("math"), w("overflow")}));
    _context::store(error::field(f, error::FIELD_ID), w("no-such-id"));
    // The same report comes when only the id is unknown within a known category.
    EXPECT_EQ(form(f).substr(0, form(f).find('\n')),
              "*** Internal Error: invalid error object field value: no-such-id");
}

TEST_F(Error, MoldListsAllTenFields) {
    Cell foo = w("foo");
    Cell* e = make(*block_of({w("script"), w("no-value")}));
    _context::store(error::field(e, error::FIELD_ARG1), foo);
    // The code comes first, followed by the other nine fields in order; word values show as
    // lit-words.
    EXPECT_EQ(mold(e),
              "make error! [\n"
              "    code: 300\n"
              "    type: 'script\n"
              "    id: 'no-value\n"
              "    arg1: 'foo\n"
              "    arg2: none\n"
              "    arg3: none\n"
              "    near: none\n"
              "    where: none\n"
              "    stack: none\n"
              "    files: none\n"
              "]");
}

TEST_F(Error, ComparesAsObjects) {
    Cell* a = make(*block_of({w("math"), w("overflow")}));
    Cell* b = make(*block_of({w("math"), w("overflow")}));
    Cell* c = make(*block_of({w("math"), w("positive")}));
    // Equal fields compare as 0; a different id compares non-zero.
    EXPECT_EQ(error::compare(a, b, COMP_EQUAL), 0);
    EXPECT_NE(error::compare(a, c, COMP_EQUAL), 0);
    EXPECT_EQ(type_of(b), TYPE_ERROR) << "the other error keeps its type";
    Cell* o = object::make_at(stack::push_raw(), 1);
    // An error and a plain object cannot be compared.
    EXPECT_EQ(error::compare(a, o, COMP_EQUAL), COMPARE_INCOMPARABLE);
}

// ---- raising ----

TEST_F(Error, FireUnderATryGivesTheErrorValue) {
    Cell arg = num(7);
    Cell e = raise(ErrorCategory::script, "out-of-range", &arg);
    ASSERT_EQ(type_of(&e), TYPE_ERROR);
    // out-of-range in script has code 341, and arg1 carries the 7.
    EXPECT_EQ(code(&e), 341);
    EXPECT_EQ(integer::get_value(error::field(&e, error::FIELD_ARG1)), 7);
    EXPECT_EQ(type_of(error::field(&e, error::FIELD_STACK)), TYPE_INTEGER) << "the throw records its position";
    // The try frame took the error, so the data stack is empty again.
    EXPECT_EQ(stack::depth(), 0) << "the try frame received it";
    // fire also records the category and id as the pending error.
    EXPECT_EQ(runtime::pending_error().category, ErrorCategory::script);
    EXPECT_STREQ(runtime::pending_error().id, "out-of-range");

    Cell* caught = stack::push(&e);
    // `fill_stack` replaces the integer position in the stack field with a block.
    error::fill_stack(caught);
    EXPECT_EQ(type_of(error::field(caught, error::FIELD_STACK)), TYPE_BLOCK);
}

// Each raised error is a copy of the prototype: its own context, its self
// the copy, the prototype untouched; a function the prototype holds is
// bound to the copy, as make binds one.
TEST_F(Error, ARaisedErrorIsACopyOfThePrototype) {
    Cell arg = num(7);
    Cell first = raise(ErrorCategory::script, "out-of-range", &arg);
    // Keeping the first error on the data stack keeps it reachable during the second raise; it is
    // read back afterwards.
    Cell* kept = stack::push(&first);
    Cell second = raise(ErrorCategory::math, "zero-divide");
    first = *kept;
    Node proto = error::prototype()->w1;
    EXPECT_NE(first.w1, proto);
    EXPECT_NE(first.w1, second.w1);
    // A raised error's own value is an object pointing at its own context.
    const Cell* self = _context::own_value(second.w1);
    EXPECT_EQ(type_of(self), TYPE_OBJECT);
    EXPECT_EQ(self->w1, second.w1);
    EXPECT_EQ(code(&first), 341);
    EXPECT_EQ(type_and_id(&second), "math/zero-divide");
    EXPECT_EQ(type_of(_context::value_slot(proto, error::FIELD_ARG1)), TYPE_NONE) << "the prototype keeps its values";

    // While another object stands in for it, the prototype is held by this
    // test alone: rooted, so that the collections below keep it.
    Cell saved = *error::prototype();
    collector::Root keep_saved(saved);
    test::Evaluated made = test::eval_source(
        "make object! [code: 0 type: none id: none arg1: none arg2: none arg3: none near: none where: none "
        "stack: none files: func [] [code]]");
    ASSERT_EQ(made.error, "");
    error::set_prototype(&made.value);
    Cell third = raise(ErrorCategory::math, "zero-divide");
    // The usual prototype is restored before any checks, so a failed assertion still leaves it in
    // place.
    error::set_prototype(&saved);
    const Cell* files = error::field(&third, error::FIELD_FILES);
    ASSERT_EQ(type_of(files), TYPE_FUNCTION);
    const Cell* original = _context::value_slot(made.value.w1, error::FIELD_FILES);
    EXPECT_FALSE(files->w1 == original->w1 && files->w2 == original->w2) << "a copy of the function, bound anew";
}

TEST_F(Error, AnErrorThatNoTryReceivesIsReportedAndEndsTheProcess) {
    Cell foo = w("foo");
    // Runs in a child process; stdout goes to stderr so the death matcher sees the report, and the
    // process exits with code 254.
    EXPECT_EXIT(
        {
            test::stdout_to_stderr();
            runtime::uncaught_errors_exit = true;
            fire(ErrorCategory::script, "no-value", &foo);
        },
        ::testing::ExitedWithCode(254), "^\\*\\*\\* Script Error: foo has no value\n\\*\\*\\* Where: \\?\\?\\?\n"
                                        "\\*\\*\\* Near : none\n$");
}

TEST_F(Error, EvaluatingAWordWithoutValueOutsideATryEndsTheProcess) {
    // The word has no value anywhere, so evaluating it outside any try frame reports and ends the
    // process.
    Cell foo = word::from_c_string("foo-without-value");
    Cell* code = block_of({foo});
    EXPECT_EXIT(
        {
            test::stdout_to_stderr();
            runtime::uncaught_errors_exit = true;
            interpreter::eval_block(code, false);
        },
        ::testing::ExitedWithCode(254),
        "^\\*\\*\\* Script Error: foo-without-value has no value\n\\*\\*\\* Where: .*\n"
        "\\*\\*\\* Near : foo-without-value\n");
}

#ifndef NDEBUG
TEST_F(Error, AnIdOutsideTheCatalogIsReportedAsOurFault) {
    // Debug builds only: firing an id that the math category lacks dies with this message.
    EXPECT_DEATH(fire(ErrorCategory::math, "no-value"), "the error catalog has no id math/no-value");
}
#endif

}  // namespace
