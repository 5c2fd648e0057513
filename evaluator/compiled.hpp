// The compiled tier: blocks the evaluator runs again and again are decoded
// once into trees of expressions and run from those, in place of the
// walker's loop. evaluator/README.md describes the tiers and how they stay
// consistent; in short:
//
// - The walker (interpreter.cpp, interpreter_calls.cpp) is the reference.
//   A compiled expression pushes the frames and cells the walker pushes,
//   raises the errors it raises at the same frame, and hands any node whose
//   meaning changed (a guard that fails) to the walker at that node's
//   source position; compiled code goes on only when the walker stops where
//   the compiled form expected, else the walker takes the rest of the block.
// - A block's compiled form is dropped when its cells change (the one door
//   of memory::changing), and compiled code runs only where run_q() says it
//   may.
#pragma once

#include <algorithm>
#include <cstdint>

#include "evaluator/trace.hpp"
#include "runtime/cell.hpp"

namespace zuv::interpreter::compiled {

// When blocks are compiled: never (ZUV_PLAIN_WALKER set, every short cut
// off: the reference), on their second run (the default: code run once is
// not worth it), or from their first run (ZUV_COMPILE_ALL set, so that the
// tests run every expression compiled).
enum class Mode : uint8_t { walker, second_run, always };
extern Mode mode;

// Reads the switches and hooks the memory manager's drop of compiled code.
void init();

// The one place that says whether compiled code may run: the tier is on and
// no trace is on (tracing runs through the walker, which reports its steps).
// Interrupts are polled by compiled code where the walker polls them (block
// entries and expressions), and the stacks' limits are looked at by every
// push, as the walker's are.
inline bool run_q() { return mode != Mode::walker && !tracing_q; }

// eval_block's loop over the expressions of code (a block value kept alive
// by the caller; its eval frame pushed, the position set) from head to end,
// the last value left in the frame's result slot: from the block's compiled
// form. False, having done nothing, when the walker runs it.
bool run_block(const Cell* code, int32_t head, int32_t end);

// eval_one's evaluation of the expression of code at position (its frame
// pushed), in result mode: from the block's compiled form. False, having
// done nothing, when the walker evaluates it; else *next is the position
// after the expression.
// known: a reader of the block whose form, while it stands, spares the look-up.
class QuietReader;
bool run_one(const Cell* code, int32_t position, int32_t end, int32_t* next, const QuietReader* known = nullptr);

// The value of the expression of code at position when it is quiet (nothing
// in it can fail, collect or run code, so its frame, hold and position are
// for no one to see): read in line from the block's compiled form, a
// set-word's store made. False, nothing done, where it must run as any
// other (no form, a guard failed, no room for the frames it skips); else
// *next is the position after it. Compiled code must be allowed to run.
bool quiet_value_at(const Cell& code, int32_t position, int32_t end, Cell* value, int32_t* next);

struct Form;
struct StepCode;

// The number of expressions of code (a block value) from its head to end,
// as its compiled form counts them, when that form is made already and
// covers the whole run; else -1. Finds only: makes no form, marks no first
// run. Reduce sizes its result by it (one value per expression).
int32_t known_expression_count(const Cell& code, int32_t end);

// quiet_value_at for a caller that reads a block's expressions one after
// another (reduce): the form is found once and held while the reader lives
// (a change of the block meanwhile drops it, and the reader then reads
// nothing). Compiled code must be allowed to run while it lives, and each
// read starts from the same depth of the stacks: the room for the frames
// any quiet expression skips is looked for once, at the first read of one.
class QuietReader {
public:
    QuietReader(const Cell& code, int32_t end);
    ~QuietReader();
    QuietReader(const QuietReader&) = delete;
    QuietReader& operator=(const QuietReader&) = delete;
    // The expressions of code from *position, from the form. A quiet one is
    // read in line into *value (*read set), and so are the quiet ones after
    // it where into names a block made for the result (no one else sees it)
    // whose buffer has room: each value then goes straight to its tail, the
    // first among them, until one that is not quiet, one whose read
    // declines, or end (nothing read allocates or runs code). Any other runs
    // as eval_one runs it, its frame pushed and its value left in the
    // frame's result slot (*ran set; a code may be pending). Answers the
    // count of values put at into's tail; *position moves past the
    // expressions taken. -1, nothing done, where the form holds no
    // expression at *position (eval_one then takes it).
    int32_t take(const Cell* code, int32_t* position, int32_t end, Node into, Cell* value, bool* read,
                 bool* ran) const;
    // The values of the block's expressions from its head to its end into
    // out (room for max), where every one is pure (nothing in it can fail,
    // store or run code) and reads now: their count; else -1, nothing seen.
    int32_t pure_values(Cell* out, int32_t max) const;
    Form* form() const { return form_; }

private:
    Form* form_ = nullptr;
    mutable int8_t roomy_ = -1;  // -1: not looked for yet
};

// A literal block that a loop runs again and again in its frame (its body,
// its condition), as eval_block_here runs it: its form is found once and
// kept, held against being freed, for as long as it stands (not dropped by
// a change of the block, which also kills it for a new tail), so that a
// step does not look it up, hold the block or set up a block evaluation
// anew. The block cell lies in the loop native's arguments, which keep it
// alive and unchanged while the loop runs. The room a quiet form's run
// needs is looked for once per loop: each step starts from the same frame,
// the same cells and the same depth of the machine's stack.
class Repeated;

// What a loop's step does around its body, for Repeated::steps (forever's:
// nothing).
struct Steps {
    Repeated* condition = nullptr;  // while's, read before each body: the loop ends when it is false
    bool until = false;             // the loop ends when the body's value is true
    int32_t* made = nullptr;        // loop's and repeat's steps begun, up to count
    int32_t count = 0;
    Cell* word = nullptr;           // repeat's word, set to each step's number (kept in counter),
    Cell* counter = nullptr;        // or foreach's, set to each element of series
    Cell* series = nullptr;         // foreach's series, its head moved on by each step: the loop ends at its tail
    int32_t words = 0;              // foreach's words when word is a block of them (a step takes one element each)
};

// Where Repeated::steps left the loop.
enum class Stepped {
    general,  // nothing of the next step done: the native makes it its own way
    ended,    // the loop is over, its frame's first cell as its last step left it
    body,     // the step begun (its condition read true, its count set): run() runs its body
    passed,   // a step's expression left a code pending (an exit, an error), the stacks its receiver's
    again,    // a step's expression changed what the steps found once: steps() finds it again
};

// How a site backs off a read in line that fails run after run (a body
// that refuses a call part way, a try whose expression raises): the read
// is tried again at once after its first failure, and each failure in a row
// after that doubles the runs that skip it (up to 63). A read that succeeds,
// or a run under another key (what decides the read: the callee and the
// arguments' datatypes, the forms made), starts afresh. A skipped read costs
// nothing but the general way, so two keys that happen to hash alike only
// skip a read that might have succeeded.
struct Backoff {
    uint64_t key = 0;
    uint16_t skip = 0;  // runs left that skip the read
    uint8_t fails = 0;  // failures in a row under key
    // Whether this run under key skips the read.
    bool resting(uint64_t k) {
        if (fails == 0 || skip == 0 || key != k) return false;
        skip--;
        return true;
    }
    // The read failed under key. retried: the caller runs the same call
    // next the general way, which must not read it again.
    void failed(uint64_t k, bool retried) {
        fails = key == k && fails != 0 ? uint8_t(std::min(fails + 1, 7)) : 1;
        skip = uint16_t((1u << (fails - 1)) - 1 + (retried ? 1 : 0));
        key = k;
    }
    void passed() {
        if (fails) fails = skip = 0;
    }
};

// What a loop's steps found once, that an expression made between them
// may change: the era, and the finds of the body's and the condition's slots.
struct Found {
    uint64_t era;
    uint32_t finds;
    const StepCode* condition;
    uint32_t condition_finds;
};

class Repeated {
public:
    explicit Repeated(const Cell* block) : block_(block) {}
    ~Repeated();
    Repeated(const Repeated&) = delete;
    Repeated& operator=(const Repeated&) = delete;

    // One run of the block in the current frame. walked: for a native's
    // entry, run by eval_block_here whenever compiled code may not run;
    // else for a native run in place by compiled code, which runs the
    // block's form whenever it has one.
    void run(bool walked);
    // Whether steps() may read the block's steps: its form kept leaves no
    // expression to the walker, and its reads are not resting (a test in
    // line, so that a body that has no steps costs no call).
    bool steps_q() const { return steps_ || !looked_; }
    // A loop's steps read in line one after another, the body's (and the
    // condition's) form and room checked once for them all, not per step:
    // nothing in a quiet step can change them. Each step looks only for a
    // pending interrupt. Stops where a step cannot be read whole.
    Stepped steps(const Steps& s, bool walked);

private:
    // What begins each step: a count made (loop, repeat), a series' next
    // element (foreach), or neither (while's condition, until, forever).
    enum class Begins : uint8_t { neither, count, element };
    template <bool RUNS, Begins B>
    [[gnu::noinline]] Stepped steps_of(const Steps& s, bool walked);
    template <bool RUNS>
    Stepped steps_begun(const Steps& s, bool walked);
    void release();
    void slow_run(bool walked);
    struct Between {
        size_t i;
        Stepped made;
        bool chose;
    };
    [[gnu::noinline]] Between made_between(const Form* f, const StepCode& c, const Cell* const* at, size_t from,
                                           Cell* v);
    bool slots_back(const StepCode& c);
    Found found_{};  // by the steps whose code has EXPR steps
    Form* keep_table_form();
    const Form* step_form();
    bool roomy(int32_t frames);

    const Cell* block_;
    Form* form_ = nullptr;
    const void* roomy_frames_ = nullptr;  // the frame top and first cell of the step that found room
    const Cell* roomy_cells_ = nullptr;
    // The form kept has steps (Form::steps), and their read is not resting:
    // a read that stops at the first expression run after run backs off.
    bool steps_ = false;
    bool looked_ = false;  // the table was looked at for a form to keep
    size_t resume_ = 0;  // the expression run() goes on from, after steps() stopped there
    // The last read stopped at the first expression: run() runs the step
    // in full at once, without trying the read that just failed again.
    bool declined_ = false;
    Backoff backoff_;  // of the reads that stopped at the first expression
    // forms_made when steps() found no code for a form that is not quiet
    // (a call's callee does not read in line): steps() is not tried again
    // before a form is made or goes
    uint64_t no_code_at_ = ~uint64_t(0);
    void decline_first() {
        steps_ = false;
        declined_ = true;
        backoff_.failed(0, false);
    }
};

}  // namespace zuv::interpreter::compiled
