// What the compiler of blocks and the code that runs them share: the form of
// a block, its expressions, the decoded callables and the table that keeps
// forms by node.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "evaluator/compiled.hpp"
#include "evaluator/actions.hpp"
#include "evaluator/in_place.hpp"
#include "evaluator/interpreter.hpp"
#include "evaluator/natives.hpp"
#include "runtime/datatypes/function.hpp"
#include "runtime/cell.hpp"
#include "runtime/memory.hpp"

// The small steps of compiled code are inlined into their callers in
// optimized builds. Unoptimized builds (the sanitizer and collector-stress
// ones) keep them calls of their own: inlined there, their locals would
// swell the frames of the runners that recurse with the code they run.
// Sanitized builds leave the choice to the compiler: forced through the
// instrumented helpers, the inlining takes one file many minutes to build.
#if defined(__SANITIZE_ADDRESS__)
#define ZUV_SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZUV_SANITIZED_BUILD 1
#endif
#endif
#if defined(__OPTIMIZE__) && !defined(ZUV_SANITIZED_BUILD)
#define ZUV_IN_LINE [[gnu::always_inline]] inline
#define ZUV_LAMBDA_IN_LINE __attribute__((always_inline))
#else
#define ZUV_IN_LINE inline
#define ZUV_LAMBDA_IN_LINE
#endif

namespace zuv::interpreter::compiled {

// ---- callables as calls need them ----

// A typeset as one bit per type id (every type is below 64).
struct TypeMask {
    static_assert(TYPE_TOTAL <= 64, "a type's bit fits one word");
    uint64_t low = 0;
    bool has(uint32_t type) const { return ((low >> (type & 63)) & 1) != 0; }
};

// A fixed argument: its kind (interpreter.hpp's ARG_NORMAL, ARG_GET or
// ARG_LIT), its entry in the argument cache and the types it admits.
struct ArgSpec {
    uint32_t kind;
    int32_t entry;
    TypeMask types;
};

// The cells a call takes from the code: its fixed arguments and their kinds
// (two bits each). Calls of two callables of one shape read the same cells.
struct Shape {
    uint8_t count = 0;
    uint64_t kinds = 0;
    bool operator==(const Shape& other) const { return count == other.count && kinds == other.kinds; }
};
constexpr int32_t MAX_ARGUMENTS = 32;  // fixed arguments of a compiled call, at most
constexpr Shape OPERATOR_SHAPE{2, 0};  // two arguments evaluated as expressions

// What a call of a function run from its body decides once for the
// function it calls: its decoding, its body and the body's form (null where
// none was found: the body's run looks for it), whether its calls may be
// read in line (find_quiet_body), and the room one look finds for the call
// (the callable's copy, its frame and cells, the frames its arguments' pure
// reads skip and, with the body's form, the room the body's reads look
// for). A call site keeps the plan for the function it last met while its
// word holds that function, no form was made or dropped (forms_made), no
// collection ran and no decoding was forgotten (plan_holds_q). era and
// slot: as a Site's, for a call through a word whose slot is kept: while
// they stand, the plan holds with no look at the word.
struct Callee;
struct CallPlan {
    uint64_t era = ~uint64_t(0);
    const Cell* slot = nullptr;
    Cell fn{};
    const Callee* callee = nullptr;
    Cell body{};
    struct Form* body_form = nullptr;
    uint64_t made = ~uint64_t(0);
    uint32_t cycles = ~0u;
    uint32_t forgotten = ~0u;
    // That room as byte sizes (stack::room_bytes_q).
    uintptr_t frame_bytes = 0;
    uintptr_t cell_bytes = 0;
    int32_t rest = 0;  // the cells after the fixed arguments (the callee's rest_cells)
    const Callee* owner = nullptr;  // the callee where it keeps the body (callee->body)
    bool read = false;
    Node met = 0;  // a method's site: the more block of the function it met last (method_plan)
};

// What a call of a native, action, function or routine needs, decoded once
// from its argument cache and kept by the cache's node (a cache never
// changes; its node is marked SERIES_CODE so that the decoding goes when the
// node is freed).
struct Callee {
    uint32_t type = 0;           // native!, action!, function! or routine!
    Node cache = 0;
    std::vector<ArgSpec> args;   // the fixed arguments (before the first refinement), in order
    int32_t rest = 0;            // the cache entry after them
    // function!: the cells after the fixed arguments when no refinement is
    // used (false for each refinement, none for each of its arguments, then
    // the /local cell and one none per local).
    std::vector<Cell> rest_cells;
    int32_t local_cells = 0;          // function!: the last of rest_cells, the /local cell and its words
    std::vector<ArgSpec> refined_args;  // the arguments of the refinements, in cache order
    // function!: the more block of the function last called with it (0
    // once that block changed or went), whether that runs from its body (no
    // compiled code), and its body. Functions made again for objects share
    // the cache, each with a body of its own (keep_body).
    mutable Node more = 0;
    mutable bool interpreted = false;
    mutable Cell body{};
    // function!: whether that body's form reads its calls in line
    // (quiet_call), decided while forms_made stood at quiet_at, and the form.
    // quiet_redo: its last expression too stores only into the function's
    // own cells, so that a caller may make the call again after reading it.
    mutable uint64_t quiet_at = ~uint64_t(0);
    mutable const struct Form* quiet_form = nullptr;
    mutable bool quiet_redo = false;
    // The cell of a set-word of that form found to store into the function's
    // own context, or null: a copy of the function whose body the form is
    // bound to for its read is judged alike only where that cell holds the
    // copy's own context (the copies' set-words bound to one context are
    // bound alike).
    mutable const Cell* quiet_own = nullptr;
    // function!: that body's form as last found, while forms_made stands at
    // body_at (a form in the table, not waiting for a callee).
    mutable uint64_t body_at = ~uint64_t(0);
    mutable struct Form* body_form = nullptr;
    // function!: the plan last made for a call of it, and the site's part
    // of what it decided (plan_site_of): a site meeting several functions
    // in turn (closures applied in a loop, comparators) takes a copy where
    // it holds rather than make it anew.
    mutable CallPlan plan;
    mutable uint32_t plan_site = ~0u;
    natives::Entry native = nullptr;  // native!: its entry
    void (*action)() = nullptr;       // action!: its entry called with no refinement used
    in_place::Kind fast = in_place::NONE;  // what it computes in place on plain values
    in_place::Computer compute = nullptr;  // and its code
    int32_t type_test = -1;  // routine!: the datatype it tests exactly, or -1 (routines::type_test_of)
    int32_t typeset_test = 0;  // routine!: its index when it tests a typeset (routines::typeset_test_of), or 0
    // routine!: its entry, read from the more block it was decoded with
    // (another routine sharing the cache runs the general way)
    RoutineEntry routine;
    Node routine_more = 0;
    Shape shape;
    // Calls in progress that read this decoding: forgotten meanwhile (its
    // cache node went, or a collection renumbered the nodes), it is freed
    // when the last of them ends.
    mutable int32_t pins = 0;
    mutable bool retired = false;
};

// A function's body when the interpreter runs it (the function has no
// compiled code), or null, read from its more block.
inline const Cell* interpreted_body(const Cell& fn) {
    if (!fn.w3) return nullptr;
    SeriesBuffer* more = memory::buffer_of(fn.w3);  // a block of cells
    if (memory::used_bytes(more) <= int32_t(sizeof(Cell)) * function::MORE_CODE) return nullptr;
    const Cell* cells = memory::internal_cells(more);
    const Cell* code = cells + function::MORE_CODE;
    if (type_of(code) == TYPE_INTEGER && code->w2 != 0) return nullptr;
    return cells + function::MORE_BODY;
}

// The body of the function fn, a function! of decoding c, when it runs
// from it (else null): kept in c for the next calls of fn when c keeps no
// other function's.
const Cell* keep_body(const Cell& fn, const Callee* c);

// True when the native's or action's entry can be called by compiled code
// with refinement words.
inline bool builtin_entry_q(const Cell& fn, const Callee* c) {
    if (c->type == TYPE_NATIVE) return c->native != nullptr;
    return c->type == TYPE_ACTION && actions::stack_entry_q(int32_t(fn.w1));
}

// Holds a decoding for the length of a call made with it.
void free_callee(const Callee* c);  // out of line: the call path keeps only the count
class Pin {
public:
    explicit Pin(const Callee* c) : c_(c) { ++c->pins; }
    ~Pin() {
        if (--c_->pins == 0 && c_->retired) [[unlikely]]
            free_callee(c_);
    }
    Pin(const Pin&) = delete;
    Pin& operator=(const Pin&) = delete;

private:
    const Callee* c_;
};

// The callable's decoding, or null when its argument cache is not built yet
// (the walker builds it at the call, where an error in its spec is raised).
const Callee* callee_of(const Cell& fn);
// True when the callable's argument cache is built.
bool cache_built_q(const Cell& fn);
// The decoding made from the cache node goes (its node changed or went), or
// every decoding; a decoding that kept the body of the function whose more
// block is the node forgets it.
void forget_callee(Node cache);
void forget_callees();
// Counts the times decodings were forgotten: a site's callee is good while
// the count stands.
extern uint32_t callees_forgotten;

// A call's callable as last met: valid while no collection has run (one may
// have freed it and given its nodes to another) and no decoding was forgotten.
// era: where a call through a word found fn in the word's kept slot (at
// slot), the era then (else none): while it stands, that slot holds fn and
// the decoding holds, for as long as the word's cache keeps that slot (a
// method's word keeps its copy's).
struct Site {
    Cell fn{};
    const Callee* callee = nullptr;
    uint32_t cycles = ~0u;
    uint32_t forgotten = ~0u;
    uint64_t era = ~uint64_t(0);
    const Cell* slot = nullptr;
};

// ---- forms ----

// The kinds of the first value of an expression.
enum Kind : uint8_t {
    K_CONST,      // a value placed as it is (lit-words and lit-paths made words and paths)
    K_WORD,       // a bound word read: its value must be one placed as it is
    K_GET_WORD,   // a bound get-word read: any value
    K_SET_WORD,   // a set-word: args[0] its value
    K_PAREN,      // a paren: its own form
    K_CALL,       // a call through a word: args its fixed arguments
    K_PATH,       // a path read: items its head and elements
    K_SET_PATH,   // a set-path: items as a path's, args[0] its value
    K_PATH_CALL,  // a call through a path, made by the walker: value_end where its arguments end
    // A callable at a path's head or a method (o/f, o/p/f), with refinements
    // named by words: args the fixed then the refinements' arguments
    K_REFINED_CALL,
    K_WALK,       // evaluated by the walker
    // Control natives called through their words with literal blocks, run
    // in place (compiled_control.cpp); the call as a K_CALL when the word
    // names another callable by then.
    K_IF, K_UNLESS, K_EITHER, K_WHILE, K_UNTIL, K_LOOP, K_REPEAT, K_FOREVER, K_FOREACH, K_ANY, K_ALL,
    K_CATCH, K_TRY, K_SWITCH, K_CASE,
};

// The control natives run in place, by slot, in the order of their kinds,
// and the arguments of each that must be literal blocks (the others are
// compiled as any argument).
struct Control {
    uint32_t slot;
    Kind kind;
    uint8_t blocks;  // bits: the arguments that must be literal blocks
};
inline constexpr Control CONTROLS[] = {
    {natives::slot::if_star, K_IF, 0b10},       {natives::slot::unless_star, K_UNLESS, 0b10},
    {natives::slot::either_star, K_EITHER, 0b110}, {natives::slot::while_star, K_WHILE, 0b11},
    {natives::slot::until_star, K_UNTIL, 0b1},  {natives::slot::loop_star, K_LOOP, 0b10},
    {natives::slot::repeat_star, K_REPEAT, 0b100}, {natives::slot::forever_star, K_FOREVER, 0b1},
    {natives::slot::foreach_star, K_FOREACH, 0b100}, {natives::slot::any_star, K_ANY, 0b1},
    {natives::slot::all_star, K_ALL, 0b1},      {natives::slot::catch_star, K_CATCH, 0b1},
    {natives::slot::try_star, K_TRY, 0b1},      {natives::slot::switch_star, K_SWITCH, 0b10},
    {natives::slot::case_star, K_CASE, 0b1},
};
static_assert(std::size(CONTROLS) == K_CASE - K_IF + 1 && CONTROLS[K_CASE - K_IF].kind == K_CASE);
// The slot of the control native a kind runs in place (0 for other kinds).
inline uint32_t control_slot(Kind kind) { return kind >= K_IF ? CONTROLS[kind - K_IF].slot : 0; }

// Where a compiled word's value lies, kept for a word of a context whose
// values are off the stack (a global, an object's field): valid while no
// buffer marked for kept slots has moved (memory::relocations; the values
// buffer is marked as the slot is kept). plain: a store there is a plain
// write (no object, whose change handler may run). local: the word was
// bound to a function's context when compiled, so its reads look at the
// running call's cells first (they are never kept here). An object's
// field keeps, under the same check, the object's own value too (the
// context's cell, which moves only when a collection does), so that a store
// marks the word changed (in the marks cell after it) and looks for a change
// handler without finding them again. bound: a word of a form shared by
// the copies of a method, bound to one of their objects, whose cell in the
// form keeps the binding the form was made with: the context of the copy
// the form runs for now, where the slot is found again.
struct WordSlot {
    const Cell* slot = nullptr;
    uint64_t at = ~uint64_t(0);
    bool local = false;
    bool plain = false;
    const Cell* owner = nullptr;
    const Node* bound = nullptr;
    // The era at which the kept slot was last seen to hold what the code
    // compiled for the word expects of it (the callable or op it calls, or
    // no op after an expression): while the era stands there, it still does.
    mutable uint64_t named_at = ~uint64_t(0);
#ifndef __OPTIMIZE__
    // Checked builds: the meaning the kept slot held when last read and the
    // era then, for audit_meaning.
    mutable Cell meaning{};
    mutable uint64_t meaning_era = ~uint64_t(0);
#endif
};

#ifndef __OPTIMIZE__
// Checked builds, at each read of a kept slot: a word whose meaning (unset!
// or a callable, and which one) changed while the era stood still was
// written past _context::store, and code trusting the era to keep its
// guards would call what the word no longer names.
void audit_meaning(const WordSlot& cache);
#else
inline void audit_meaning(const WordSlot&) {}
#endif

// A path's word element as last met (field_slot): the object context it
// found its field in, that context's cell, the field's value slot and its
// index there, all good while no buffer has moved since
// Expr::fields_at (a collection moves them too); and the shape of the
// context it last found the field in (kept across moves): objects of one
// shape hold the field at the index the element keeps.
struct Field {
    Node ctx = 0;
    uint32_t shape = 0;
    Cell* context = nullptr;
    const Cell* value = nullptr;
    int32_t index = -1;
};

// The slot of the bound word w found and kept in cache, as a run finds it
// where cache keeps none (null where it is not kept: a word of a context
// on the stack, or not found).
const Cell* keep_word_slot(const Cell& w, WordSlot& cache);

struct Expr;
struct Run;

enum Store : uint8_t { NO_STORE, POKE, APPEND, PUT };

// Runs an expression: its value pushed (sub) or put in the result slot, as
// the walker's eval_expression does; answers the position after it.
using Runner = int32_t (*)(const Run& r, const Expr& e, bool sub);

// An operator after a value, its word bound: computed in place when both
// operands are plain and its function is the one compiled, else called.
struct Op {
    Cell word{};
    Cell op{};                     // the op! value of the word when compiled
    const Expr* right = nullptr;   // its right operand (an expression without operators)
    // right, or the one expression of a paren that is right: where that is
    // a call of a function, its plan says whether the call reads in line
    const Expr* inner_right = nullptr;
    in_place::Computer compute = nullptr;  // the code of fast, what it computes in place
    mutable WordSlot slot;         // the word's
    in_place::Kind fast = in_place::NONE;
    int32_t at = 0;                // the position of its word
    Cell fn{};                     // the function it wraps
    mutable Site site;             // the wrapped function's decoding
};

// One expression: a value at start, by kind, then operators. value_end is
// the position after the value, next the position after the expression.
// The members a run reads come first; what only some kinds use (calls of
// functions, refinements, switch cases, the expressions of a block read in
// line, a path's parens) is in a part of its own (rare). The forms of many
// blocks (the methods of many copies of an object) are read in turn, and
// each expression read should touch few cache lines: a form's expressions
// lie together in the order they were made (ExprPool), their rare parts
// apart.
struct Expr {
    Runner run = nullptr;      // chosen by its kind once it is made (compiled_run.cpp)
    Kind kind = K_WALK;
    bool prefix = false;       // the right operand of an operator: no operator after it
    bool check_after = false;  // a bound word follows it (after): that word may name an operator by now
    // A constant, a word read, a paren of one such or a call computed in
    // place of two such, with operators in place on such: read without
    // frames, as nothing in it can fail or run code while its guards hold
    // (pure_value). frames: those the walker pushes for it at most, which it
    // skips only with room for them.
    bool pure = false;
    // A pure expression, or a set-word or set-path whose value is one: a block's
    // expression that its loop reads in line (no one can see its position,
    // its frames or a poll for interrupts between two such).
    bool quiet = false;
    // A call read whole in line where its callee's body reads so
    // (call_read_whole_q)
    bool read_whole = false;
    // Pure, a word or a constant first and every operator's right operand
    // one too (no paren, path or call in it): read without any call. paren:
    // a paren of one such expression.
    bool flat = false;
    bool flat_paren = false;
    // Pure, a K_CALL computed in place whose one or two arguments are words
    // or constants with nothing after them (lesser? n 2, subtract n 1): read
    // as an operator on such leaves is, with no nested read.
    bool leaf_call = false;
    // Pure, a K_CALL computed in place of one argument that is an indexed
    // read or a leaf_call, with no operator after either (none? b/1,
    // not b/:i, not empty? s): read by a small routine of its own, with none
    // of a nested read's set-up.
    bool simple_nested = false;
    // Pure, and an indexed read: a path of a word and an integer or a
    // get-word (b/2, b/:i), or pick of two flat arguments (pick b i + 1),
    // read in line where it picks from a block by an integer (pick_value).
    // A set-path of the same shape (b/2: v, b/:i: v) is an indexed store,
    // made in line where it stores into a block (store_picked).
    bool pick = false;
    // A store into a block by a call of pure arguments, a quiet expression
    // whose frames are those of a pure one: POKE, a K_CALL of poke with three
    // (poke b i + 1 false), stored in line into a block's cell by an integer
    // (poke_value); APPEND, a K_CALL of append with two or a K_REFINED_CALL
    // of append/only with two (append b x, append/only b [x]), one value
    // stored in line at the tail of a block with room for it (append_value);
    // PUT, a K_CALL of put with three (put m k n + 1), stored in line as the
    // value of a key the map holds, as a path set stores it (poke_value)
    Store store = NO_STORE;
    // K_CALL and K_REFINED_CALL: every argument a word's value, a pure
    // expression or a constant (args_in_line_q), which a call reads without
    // running code
    bool in_line_args = false;
    // K_CALL and K_REFINED_CALL whose calls are read in line: as
    // in_line_args, or (with refinements) an argument may also be a call of
    // a function that reads in line itself (call_read_whole_q), read in the
    // same go
    bool read_args = false;
    // K_CALL of the callable that stands in the code itself (not through a
    // word): callable is the cell, and cell the name the walker gives the
    // call's frame
    bool literal = false;
    // K_CALL through a word of return with one pure argument and nothing
    // after it: `return value`, which a body's read returns in line while
    // the word still holds return (returns_now_q)
    bool returns = false;
    // a path or set-path whose elements after its head are all words (o/x,
    // o/p/x): read or stored in line where each element's field is kept
    bool field_path = false;
    bool inner_pure = false;  // K_ANY, K_ALL, K_TRY and K_CATCH: inner holds their block's expressions, all pure
    // K_CALL of reduce of a literal block whose expressions are all pure
    // (held in inner): the block made and its values written in line
    // (run_reduce); frames: those of the call and of a value's read
    bool reduces = false;
    // K_CALL of reduce of a literal block whose expressions are all decoded
    // (in inner, pure or not; inner_end the block's tail): run from the form
    // under the native's frames, written once for them all (reduce_exprs)
    bool reduce_exprs = false;
    // K_CALL of compose, or K_REFINED_CALL of compose/only, of a literal
    // block whose parens each hold one pure expression (inner: a constant
    // for each value taken as it stands, the paren for each paren): the
    // block made and its values written in line (run_compose)
    bool composes = false;
    // K_CALL through a word of make with two arguments or copy with one,
    // read in line (in_line_args), no operator after it: where they are
    // block! or a text type and a small integer, or a series, a new series
    // is made as the action makes it (made_value), with nothing that can fail or
    // run code
    bool makes_block = false;
    // makes_block of reduce of a block not in the code (held in a word, or
    // given by a call), its one argument read in line: where the block's
    // values from its position on are all plain (reduce takes them as they
    // stand or as their words hold them), a new block of them is made
    // (made_value), with nothing that can fail or run code
    bool reduces_held = false;
    bool made = false;  // reduces, composes or makes_block: a made value (made_value)
    int32_t args_frames = 0;  // with in_line_args: the most frames an argument's pure read skips
    // with in_line_args: bit i set where the word after argument i is the
    // word argument i + 1 starts with, whose read fails on an operator
    uint32_t after_read = 0;
    int32_t frames = 0;
    int32_t start = 0;
    int32_t value_end = 0;
    int32_t next = 0;
    Cell cell{};               // the constant, the word or set-word, the paren, the path
    mutable WordSlot slot;       // the word's (words, set-words, calls, a path's head)
    std::vector<Op> ops;
    std::vector<const Expr*> args;  // a call's fixed arguments, a set-word's value, a control native's
    // paths: what each word element last met (by index, as items), written
    // while memory::relocations stood at fields_at
    mutable std::vector<Field> fields;
    mutable uint64_t fields_at = ~uint64_t(0);
    // paths: their elements (after the head, a field's word keeps the index
    // it last found its field at); controls: their literal blocks
    mutable std::vector<Cell> items;
    // K_CALL of a native or action that computes in place: what it computes
    // and the callable compiled (a pure call holds while its word holds it).
    Cell callable{};
    in_place::Kind fast = in_place::NONE;
    in_place::Computer compute = nullptr;  // fast's code
    Cell after{};
    mutable WordSlot after_slot;  // that of the word after it
    mutable Site site;         // K_CALL and the controls: the callable of the word
    Shape shape;               // K_CALL and the controls: the shape of the call compiled
    // a call of a function whose body, read in line, refused it part way
    // (a guard failed), or try and catch whose read in line declined: how
    // the next runs skip that read
    mutable Backoff backoff;
    // a call whose read in line declined on the values it met (a function's
    // argument computed in place that does not compute them, reduce of a
    // held block whose values are not all plain): how the next runs skip
    // that read and make the call at once
    mutable Backoff declines;
    // if, unless and either: the forms of their literal blocks as last
    // found (null: not found), good while forms_made stands at branches_at
    mutable Form* branch_forms[2] = {nullptr, nullptr};
    mutable uint64_t branches_at = ~uint64_t(0);
    // With each form kept there: how a read of the branch in line takes it
    // (BranchWay), judged once from the form when it is kept.
    mutable uint8_t branch_ways[2] = {0, 0};
    // K_PAREN of one call through a word, of a function when the form was
    // made, with nothing after it (lone_call_q): made with the paren's frame
    // written in the same go (paren_call). lone_path_call: the same for a
    // call through a path, every argument read in line (lone_path_call_q).
    bool lone_call = false;
    bool lone_path_call = false;
    // paths and set-paths that began with self and a field of that object
    // (self/x, self/p/x): their head is the field's word bound to the
    // object's context at its index (own_field_head), read as a word is;
    // a path of the two alone is a K_WORD of that word
    bool own_field = false;
    Cell operand{};        // one operand: what compute reads as its right (the type of a type test)
    TypeMask arg_types;    // one operand, if, unless and either: the types its (first) argument admits
    // What only some kinds use, apart from the members every run reads
    // (made with the expression, in a block of the form's own).
    struct Rare {
        CallPlan plan;     // K_CALL of a function: what its calls decide once
        // K_ANY, K_ALL, K_TRY and K_CATCH whose block holds only pure
        // expressions: those (and the call is pure); a reduce's (reduces)
        std::vector<const Expr*> inner;
        int32_t inner_end = 0;     // K_PAREN with its expressions in args: the paren's tail; reduce_exprs: the block's
        // composes: the cells the last block made needed, where its parens'
        // blocks spliced more than one value each (the next is made with
        // room for as many)
        mutable int32_t composed_cells = 0;
        // paths and set-paths: the expression of each paren element (one pure
        // expression), by index as items; empty when there is none
        std::vector<const Expr*> elements;
        // K_REFINED_CALL: the refinements named, each by its logic cell (a
        // function's, from the call's first cell) or its refinement word (a
        // native's or action's, 0-based), and where its arguments begin among
        // args; for each argument after the fixed ones its spec and the cell it
        // goes to (a function's).
        std::vector<int32_t> flags;
        std::vector<int32_t> flag_args;
        std::vector<Cell> flag_words;  // for each, the get-word that says whether it is used (else none)
        mutable std::vector<WordSlot> flag_slots;  // the slot each get-word's value is read from
        std::vector<std::pair<ArgSpec, int32_t>> refined;
        std::vector<Cell> layout;  // with refinements: the argument cache they were placed by
        // K_REFINED_CALL of a function: the cells after its fixed arguments as
        // its callee's decoding gives them, with the refinements named by words
        // set (callees of the layout have the same) and the refinements'
        // arguments that are constants of a plain datatype their spec admits
        // (scale/by x 3) in their cells, written in one copy
        std::vector<Cell> rest;
        // with rest: the refinements' arguments read at each call (by index in
        // refined), those rest does not hold; the constants rest holds that a
        // bound word follows, looked at by each call (it may name an operator
        // by now); and whether a refinement is named by a get-word, whose cell
        // each call sets
        std::vector<uint16_t> refined_read;
        std::vector<uint16_t> refined_after;
        bool flag_gets = false;
        // K_SWITCH: the cases of its block that a plain key may match (words,
        // lit-words, integers: the datatype, and the canonical symbol or the
        // value) with the block after each (none where none follows), in the
        // block's order, as the native looks for them (a loop's steps choose
        // by them).
        struct Case {
            uint32_t type;
            int32_t key;
            Cell branch;
        };
        std::vector<Case> cases;
    };
    Rare* const rare;
    // K_CALL of a function: what its calls decide once (rare->plan, named
    // here as the calls' code reads it)
    CallPlan& plan;
    explicit Expr(Rare* r) : rare(r), plan(r->plan) {}
    Expr(const Expr&) = delete;
    Expr& operator=(const Expr&) = delete;
    using Case = Rare::Case;
};

// A form's expressions, made in blocks in the order the builder makes them
// (a run reads them close together, not one heap allocation each), their
// rare parts in blocks of their own beside them.
class ExprPool {
public:
    ExprPool() = default;
    ExprPool(const ExprPool&) = delete;
    ExprPool& operator=(const ExprPool&) = delete;
    ~ExprPool();
    // A new expression; first: the block's size the first one is made in
    // (the cells of the form, as many as it may make before it grows).
    Expr* make(size_t first);
    size_t size() const { return count_; }
    // Its expressions in the order they were made.
    class Iterator {
    public:
        Iterator(const ExprPool* pool, size_t block, size_t index) : pool_(pool), block_(block), index_(index) {}
        Expr* operator*() const { return &pool_->blocks_[block_].exprs[index_]; }
        Iterator& operator++() {
            if (++index_ == pool_->blocks_[block_].capacity) {
                block_++;
                index_ = 0;
            }
            return *this;
        }
        bool operator!=(const Iterator& other) const { return block_ != other.block_ || index_ != other.index_; }

    private:
        const ExprPool* pool_;
        size_t block_;
        size_t index_;
    };
    Iterator begin() const { return {this, 0, 0}; }
    Iterator end() const {
        if (blocks_.empty()) return {this, 0, 0};
        if (used_ == blocks_.back().capacity) return {this, blocks_.size(), 0};
        return {this, blocks_.size() - 1, used_};
    }

private:
    struct Block {
        Expr* exprs;
        Expr::Rare* rares;
        size_t capacity;
    };
    std::vector<Block> blocks_;
    size_t count_ = 0;
    size_t used_ = 0;  // in the last block
};

struct StepCode;  // a loop's block's code (code.hpp)

// The compiled form of a block from one head index: its expressions in order
// and by position, made from the cells as they stood (their copy is kept, to
// check in debug builds that no change went by unseen). A form that a run
// still uses when its cells change is marked dead and freed when the last
// run ends; the runs see the mark and leave the rest to the walker.
struct Form {
    ~Form();  // where the step code's type is known (compiled_forms.cpp)
    Node node = 0;
    int32_t head = 0;
    int32_t tail = 0;
    std::vector<Cell> cells;               // [head, tail) as compiled
    ExprPool exprs;
    std::vector<const Expr*> top;          // the block's expressions, in order
    size_t count = 0;                      // top's size, read by every run
    std::vector<const Expr*> at;           // by position - head: the top expression starting there
    std::vector<Node> depends;             // other series it was made from (paths)
    // The first position the walker runs (an expression the builder could
    // not decode), or -1 when the expressions cover the block.
    int32_t walk_from = -1;
    // Each such position, with why the builder stopped there (for the
    // report of builds that make one); gap: the builder's last reason.
    std::vector<std::pair<int32_t, const char*>> gaps;
    const char* gap = nullptr;
    // Every expression quiet (Expr::quiet), none left to the walker: a run
    // that reads them all in line needs neither the block's position nor
    // its hold, as nothing in it can fail, collect or run code.
    bool quiet = false;
    int32_t quiet_frames = 0;  // the frames the walker pushes for any of them, at most
    // Run as a function's body, its first expression is quiet, an if,
    // unless or either on a pure condition, a call read whole
    // (call_read_whole_q), or alone a return of a pure value: the run reads its expressions in line as far as they go, with
    // no frame of the body's (body_reads_q), and runs the rest as any other.
    bool body_reads = false;
    // Its last expression is an if, unless or either on a pure condition
    // with nothing after it: the block it chooses runs on as the next level
    // of the run (run_levels).
    bool choice = false;
    // A block of one expression, none left to the walker: that expression
    // (a branch's read takes it without looking at the rest), else null.
    const Expr* one = nullptr;
    // None of its expressions left to the walker: a loop reads it step
    // after step from its step code (an expression the steps do not
    // compute made by its runner between them).
    bool steps = false;
    // With steps: its steps' code (null where an expression does not
    // compile to it), made when a loop first reads it and made again when
    // the forms of the blocks it chooses went (step_code_at: forms_made
    // when it was last found current).
    mutable std::unique_ptr<StepCode> step_code;
    mutable uint64_t step_code_at = ~uint64_t(0);
    // Counts the forms made: no two have the same.
    uint64_t number = 0;
    // Its expression is in the step code of a loop's block that chooses it.
    mutable bool in_steps = false;
    // With body_reads: the frames and cells above the call's own that the
    // body's in-line reads look for room for (its quiet expressions, the
    // conditions and the branches read, a returned value), found once when
    // the call is made.
    int32_t body_frames = 0;
    int32_t body_cells = 0;
    int32_t busy = 0;
    bool dead = false;
    // A function's decoding judged from its set-words' bindings whether its
    // calls may be read in line (find_quiet_body): a new binding of one of
    // them must make every decoding judge again.
    bool judged = false;
    // The last such judgment (find_quiet_body) of the form, for the decoding
    // `by` while forms_made stood at `at`: the copies of functions sharing a
    // decoding (methods of objects made from two prototypes) bring the forms
    // of their families to one call site in turn, each judged once.
    struct Judgment {
        const struct Callee* by = nullptr;
        uint64_t at = ~uint64_t(0);
        bool reads = false;  // its calls read in line
        bool redo = false;
        const Cell* own = nullptr;
    };
    Judgment judgment;
    // A call left to the walker for want of its callee's argument cache
    // (built by the walker at the call): the form is made again once the
    // cache is there. waiting_for: that callee, valid while no collection
    // has run since waiting_at.
    bool waiting = false;
    Cell waiting_for{};
    uint32_t waiting_at = 0;
    int32_t rebuilds = 0;
    // The family of copies whose form this is, taken by each copy that runs
    // (compiled_forms.cpp), or 0; and, made when a second copy first takes
    // it, what the copies hold for the contexts and nodes that differ
    // between them and where the form's expressions hold those (sharing). A
    // shared form keeps the cells and depends of the copy it was made from,
    // and is bound (node) to the copy it runs for now.
    uint32_t family = 0;
    struct Sharing* sharing = nullptr;
    // Once shared: the contexts of the copy it is bound to, by key (the
    // bound words' contexts: WordSlot::bound), as long as the form lives.
    std::unique_ptr<Node[]> bound;
    // The copy it is bound to was taken on its first run, marked as code by
    // the form alone: the form gives it back unmarked when it leaves.
    bool fresh = false;
    // The copies of the block's bound words that its expressions hold (a
    // word read, called or set, a lit-word's constant, an operator's word,
    // the word looked at after an expression), by position: made when bind
    // first gives one of them a new binding (rebound), for a form decoded
    // from its block alone. uses_from[k] is where the uses of position
    // head + k begin in uses.
    struct Use {
        int32_t at;
        Cell* cell;
        WordSlot* slot;
    };
    std::vector<Use> uses;
    std::vector<int32_t> uses_from;
    // Its block's binding as an object's spec to a context of one shape
    // (its own words, and those of the paths it decoded), noted so that the
    // block bound so again (the spec of each object made) takes it here:
    // the places of the words that binding gives the context, with their
    // indexes there, for each the set-word of the block's own that holds
    // its copy (null: the uses hold it) and its cell in cells.
    struct SpecPlace {
        int32_t at;
        int32_t index;
        Expr* set_word;
        Cell* copy;
    };
    // The places of that binding in paths and parens the form decoded in
    // place from its block (a spec's `x: p/1` or `x: (p + 1)`, p a field),
    // each one's alone: the path's or paren's node, the place's cell there
    // and its index, and an expression holding copies of the path's words
    // with the path's head index, or a paren's copy of the word and its
    // slot (neither: the cell in the node itself is written).
    struct PathPlace {
        Node node;
        int32_t at;
        int32_t index;
        Expr* x;
        int32_t head;
        Cell* copy = nullptr;
        WordSlot* slot = nullptr;
    };
    uint32_t spec_shape = 0;
    std::vector<SpecPlace> spec_places;
    std::vector<PathPlace> spec_paths;
};

// Builds that report the compiled form's gaps (a development aid, off in
// the others): the walker took the block of code from position on (what:
// null for the rest of the block) or ran one expression there (what says
// which); counted, and listed at exit when ZUV_FORM_GAPS is set.
#ifdef ZUV_FORM_GAPS
void note_walked(const Cell* code, int32_t position, const char* what = nullptr);
#define ZUV_NOTE_WALKED(code, position, what) note_walked(code, position, what)
#else
#define ZUV_NOTE_WALKED(code, position, what) ((void)0)
#endif

// Makes the form of the block from head (its node's cells as they stand).
std::unique_ptr<Form> build(Node node, int32_t head);

// Counts the forms put in the table and taken out of it: a form found for a
// node stays that node's, alive and unchanged, while the count stands.
extern uint64_t forms_made;
// Numbers the forms made (Form::number).
extern uint64_t forms_numbered;

// ---- the table (compiled_forms.cpp) ----

// A node seen once, with no form yet (compiled on its second run).
inline Form* const SEEN = reinterpret_cast<Form*>(uintptr_t(1));
// Forms by node id: one page per node frame, made when first needed.
extern Form** pages[memory::NodeSlots::CAPACITY];

// The form of the block for a run from head to end, made when the policy
// says so; null when the walker runs it.
Form* form_for(Node node, int32_t head, int32_t end);
// The form a run of the block from head to end finds made: its own, or
// its family's form taken (bound to it); null where there is neither, with
// nothing marked or built (the run's own look does that).
Form* made_form_for(Node node, int32_t head, int32_t end);

// The reads in line of a body under way (a quiet call's, a body's head read
// before its frames): they hold no form, so that while one is, no form
// shared by the copies of a block is bound to another copy. A body's head
// read ahead of its frames (read_body_in_line, never under a read in line)
// counts as READ_AHEAD reads: the calls read there take no
// other copy's body, while the blocks of its branches are taken for the
// copy as its run takes them (form_for looks at the reads in line alone).
extern int32_t reads_in_line;
constexpr int32_t READ_AHEAD = 1 << 16;
template <int32_t weight>
struct Reading {
    Reading() { reads_in_line += weight; }
    ~Reading() { reads_in_line -= weight; }
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;
};
using ReadingInLine = Reading<1>;
using ReadingAhead = Reading<READ_AHEAD>;

#ifndef __OPTIMIZE__
// Debug builds check at every run that the form's cells are the block's:
// a change that went by memory::changing unseen is a fault of its writer.
void verify(const Form* f);
#else
inline void verify(const Form*) {}
#endif

// The table's entry for node (null, SEEN or a form), looked up only: no
// page is made.
[[gnu::always_inline]] inline Form* form_at(Node node) {
    Form** page = pages[node >> NODE_SLOT_BITS];
    return page ? page[node & NODE_SLOT_MASK] : nullptr;
}

// The table's form for a run of node from head to end where it has one that
// fits (not waiting for a callee), else null: the callers add their own
// fallback (form_for, made_form_for).
[[gnu::always_inline]] inline Form* fitting_form(Node node, int32_t head, int32_t end) {
    Form* f = form_at(node);
    if (f > SEEN && f->head == head && f->tail == end && !f->waiting) [[likely]] {
        verify(f);
        return f;
    }
    return nullptr;
}

// The form for a run: the table's when it fits, else as form_for makes it.
[[gnu::always_inline]] inline Form* find_form(Node node, int32_t head, int32_t end) {
    Form* f = fitting_form(node, head, end);
    return f ? f : form_for(node, head, end);
}

// A run holds the form: killed meanwhile, it is freed when the last hold
// ends. Every holder (a run, a loop's kept form, reduce's reader) takes and
// lets go through these two; null holds nothing.
void free_form(Form* f);  // out of line: a run keeps only the count
inline void hold_form(Form* f) {
    if (f) ++f->busy;
}
inline void let_go_form(Form* f) {
    if (f && --f->busy == 0 && f->dead) [[unlikely]]
        free_form(f);
}
class Busy {
public:
    explicit Busy(Form* f) : f_(f) { hold_form(f); }
    ~Busy() { let_go_form(f_); }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    Form* f_;
};
// The frames the walker pushes for a quiet expression, at most: a pure
// one's or a store's own, a set-word's and its value's, a set-path's
// counting its walk (Expr::frames).
inline int32_t quiet_frames_of(const Expr& e) {
    bool set_word = e.kind == K_SET_WORD && !e.pure && !e.store;
    return set_word ? 1 + e.args[0]->frames : e.frames;
}
// A condition or key a choice reads in line: a pure expression, or a
// set-word or set-path of one (`x: select m k`), its value stored as the
// set-word's own read stores it.
inline bool chooser_q(const Expr& c) {
    return c.pure || (c.quiet && !c.store && (c.kind == K_SET_WORD || c.kind == K_SET_PATH));
}
// An if, unless or either on such a condition, read in line where it can
// be (run_branch_quiet).
inline bool branch_read_q(const Expr& e) {
    return (e.kind == K_IF || e.kind == K_UNLESS || e.kind == K_EITHER) && e.ops.empty() && chooser_q(*e.args[0]);
}
// Such a choice on a pure condition with nothing after it: as a branch's
// one expression, read in line with the choice that chose that branch.
inline bool nested_choice_q(const Expr& e) { return branch_read_q(e) && e.args[0]->pure && !e.check_after; }
// A case of pure conditions each followed by a literal block (decoded in
// Expr::inner), whose choice a loop's steps read in line as the nested
// if's and either's it stands for.
inline bool case_read_q(const Expr& e) {
    if (e.kind != K_CASE || !e.ops.empty() || e.rare->inner.empty() || e.rare->inner.size() % 2 != 0) return false;
    for (size_t k = 1; k < e.rare->inner.size(); k += 2) {
        const Expr& b = *e.rare->inner[k];
        if (b.kind != K_CONST || !b.ops.empty() || type_of(&b.cell) != TYPE_BLOCK) return false;
    }
    return true;
}
// A switch on such a value, whose choice a loop's steps read in line.
inline bool switch_read_q(const Expr& e) { return e.kind == K_SWITCH && e.ops.empty() && chooser_q(*e.args[0]); }
// The runner of an expression made (by its kind, operators and the look
// after it).
Runner runner_of(const Expr& e);
// True when every argument of the call e is read by a runner that runs no
// code (a word's value, a pure expression, a constant).
bool args_in_line_q(const Expr& e);
// True for a call of a function, through a word or a path, with no
// operator after it, that quiet_call_value reads whole in line where its
// callee's body reads so: an argument of a call read whole (args_read_q)
// or the one expression of a branch (read_branch).
bool call_read_whole_q(const Expr& e);
// True when every argument of the call e reads in line as args_in_line_q
// says or is a call that reads in line itself (`clamp/low scale/offset y 5 0`).
bool args_read_q(const Expr& e);
// True for a paren whose one expression is such a call (Expr::lone_call),
// or one through a path (Expr::lone_path_call).
bool lone_call_q(const Expr& e);
bool lone_path_call_q(const Expr& e);
// True when a function's body of form f reads in line as Form::body_reads says.
bool body_reads_q(const Form& f);
// Sets f's body_frames and body_cells (f reads in line as a body).
void find_body_room(Form& f);

// eval_block(block, chain) for a literal block of compiled code or a
// running function's body: from the block's form when it has one, else by
// the walker, without the general entry (no trace can be on).
void run_block_value(const Cell& block, bool chain);
// eval_block_here(block) for such a block.
void run_branch_value(const Cell& block);
// The same as eval_one(code, position, end, false) for such a block.
int32_t run_one_value(const Cell& code, int32_t position, int32_t end);
// A control native called by compiled code with its arguments in place (its
// frame current): run by its template with the in-place policy.
void run_control(Kind kind);
// any (when any) or all run on by its template from the expression at
// position, its block kept on the stack at kept, end its end at the call.
void any_all_on(Cell* kept, int32_t position, int32_t end, bool any);
// A call with refinements of a control native that runs its blocks by the
// form's policy (switch/default, case/all), its arguments in place: false
// for any other native, whose entry is called.
bool run_refined_control(const Cell& fn, const int32_t* refinements);
// if, unless or either (kind) called by compiled code with its condition
// alone in place (its frame current): the branch it chooses among blocks
// (the call's literal blocks, in order) runs in its frame, or none is the
// result.
void run_branch_of(Kind kind, const Cell* blocks);

// Calls of the function fn from C++ code (a callback such as sort's
// comparator) with count values given. callback_callee: fn's decoding, or
// null where the general call must make them (compiled code may not run, fn
// is not a function run from its body, its argument cache is not built yet,
// or it takes another count of fixed arguments).
const Callee* callback_callee(const Cell& fn, int32_t count);
// The call's result into out where fn's body reads in line (as a compiled
// call reads it): nothing in it can fail or run code, so neither the call's
// frame nor its cells are pushed. False, nothing seen, where the call must
// be made.
bool read_body_of(const Callee* c, const Cell& fn, const Cell* args, int32_t count, Cell* out);
inline bool read_callback(const Callee* c, const Cell& fn, const Cell* args, int32_t count, Cell* out) {
    if (!c->quiet_form && c->quiet_at == forms_made) return false;  // its body reads no call in line
    return read_body_of(c, fn, args, count, out);
}
// The call made with its frame pushed and named by name: its cells pushed
// and its body run as compiled calls run it, the result in the frame's first
// cell, a code left pending. False, nothing done, where the general call
// must make it (the stack would overflow).
bool call_function(const Callee* c, const Cell& fn, const Cell& name, const Cell* args, int32_t count);

// The forms by node (one page per node frame, made when first needed).
Form*& entry_of(Node node);
// Marks a form made from the node's series as held by the table.
void note_dependency(Form* form, Node node);

}  // namespace zuv::interpreter::compiled
