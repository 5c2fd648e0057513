// The forms of blocks by node: when one is made, how it is found, and how it
// goes when its cells change or its node is freed.
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>

#include "evaluator/compiled_internal.hpp"
#include "evaluator/interpreter_internal.hpp"
#include "runtime/collector.hpp"
#include "runtime/datatypes/context.hpp"
#include "runtime/symbols.hpp"

namespace zuv::interpreter::compiled {

Mode mode = Mode::second_run;

uint64_t forms_made = 0;

Form** pages[memory::NodeSlots::CAPACITY];

namespace {

// The forms made from a series other than the block they run (the paths
// and parens they decoded), by that series' node.
std::unordered_map<Node, std::vector<Form*>> dependents;

// One bit per node: whether dependents holds it, asked without a look-up
// in the map.
uint64_t* dependent_pages[memory::NodeSlots::CAPACITY];

void mark_dependent(Node node, bool on) {
    uint64_t*& page = dependent_pages[node >> NODE_SLOT_BITS];
    if (!page) {
        if (!on) return;
        page = new uint64_t[(NODE_SLOT_MASK + 1) / 64]();
    }
    uint32_t slot = node & NODE_SLOT_MASK;
    uint64_t bit = uint64_t(1) << (slot & 63);
    if (on) page[slot >> 6] |= bit;
    else page[slot >> 6] &= ~bit;
}

bool dependent_q(Node node) {
    const uint64_t* page = dependent_pages[node >> NODE_SLOT_BITS];
    uint32_t slot = node & NODE_SLOT_MASK;
    return page && (page[slot >> 6] >> (slot & 63) & 1) != 0;
}

constexpr int32_t MAX_REBUILDS = 32;

// The form waits for a callee's argument cache that the walker has built
// since (or that a collection may have taken away, and another built).
bool ready_to_rebuild_q(const Form* f) {
    if (!f->waiting || f->rebuilds >= MAX_REBUILDS) return false;
    return f->waiting_at != collector::series_cycles || cache_built_q(f->waiting_for);
}

// ---- families ----
//
// The copies of one block made for the objects of a prototype (a method's
// body and the blocks in it, bound to each object and its copy of the
// method) are one family. They hold the same cells but for the contexts
// their words are bound to and the nodes of the blocks in them, so that one
// form serves each of them once its bindings and nodes are made theirs. A
// family keeps one such form (roaming): a copy that runs for the first time
// takes it from the copy that ran last, so that a fresh copy's first run is
// compiled, as any block's second run is. A copy that runs again after the
// form went on builds a form of its own, as any block does.
//
// A node's family is a hint only, written when the node is copied or made
// a copy and never taken back: the form is taken only where the node's cells
// are found to be the form's, bindings and nodes aside (take_roaming), so a
// node changed since, or freed and given to another series, loses nothing
// but the look.
struct Family {
    Form* roaming = nullptr;
    bool seen = false;  // a copy ran: the next first run of a copy builds the roaming form
};
constexpr uint32_t MOST_FAMILIES = 4096;  // then the oldest are given again
std::vector<Family> families(1);          // 0 stands for no family
uint32_t next_given = 1;
uint32_t* family_pages[memory::NodeSlots::CAPACITY];

// A node copied once so far: its family is made at its second copy (most
// bodies are copied once, when their function is made).
constexpr uint32_t COPIED_ONCE = ~0u;

uint32_t family_at(Node node) {
    const uint32_t* page = family_pages[node >> NODE_SLOT_BITS];
    uint32_t id = page ? page[node & NODE_SLOT_MASK] : 0;
    return id == COPIED_ONCE ? 0 : id;
}

uint32_t& family_entry(Node node) {
    uint32_t*& page = family_pages[node >> NODE_SLOT_BITS];
    // calloc: memory fresh from the system needs no clearing.
    if (!page) page = static_cast<uint32_t*>(std::calloc(NODE_SLOT_MASK + 1, sizeof(uint32_t)));
    if (!page) throw std::bad_alloc();
    return page[node & NODE_SLOT_MASK];
}

void forget_roaming(Form* f) {
    if (!f->family) return;
    Family& fam = families[f->family];
    if (fam.roaming == f) fam.roaming = nullptr;
    f->family = 0;
}

uint32_t new_family() {
    if (families.size() < MOST_FAMILIES) {
        families.emplace_back();
        return uint32_t(families.size() - 1);
    }
    uint32_t id = next_given;
    next_given = next_given + 1 < MOST_FAMILIES ? next_given + 1 : 1;
    if (families[id].roaming) forget_roaming(families[id].roaming);
    families[id] = Family{};
    return id;
}

void drop_families() {
    for (uint32_t* page : family_pages)
        if (page) std::memset(page, 0, (NODE_SLOT_MASK + 1) * sizeof(uint32_t));
    for (Family& fam : families)
        if (fam.roaming) forget_roaming(fam.roaming);
    families.assign(1, Family{});
    next_given = 1;
}

// How the cells a form was made from become another copy's: contexts by
// context, nodes by node, each one to one. A context met bound alike in
// both maps to itself, so that no word bound to it may be bound elsewhere in
// the other.
struct Mapping {
    static constexpr int32_t MOST = 8;
    static constexpr int32_t MOST_NODES = 32;
    struct Pair {
        Node first, second;
    };
    Pair contexts[MOST];
    int32_t context_count = 0;
    Pair nodes[MOST_NODES];
    int32_t node_count = 0;

    ZUV_IN_LINE Node context(Node from) const {
        for (int32_t i = 0; i < context_count; i++)
            if (contexts[i].first == from) return contexts[i].second;
        return from;
    }
    ZUV_IN_LINE Node node(Node from) const {
        for (int32_t i = 0; i < node_count; i++)
            if (nodes[i].first == from) return nodes[i].second;
        return from;
    }
    bool has_node(Node from) const {
        for (int32_t i = 0; i < node_count; i++)
            if (nodes[i].first == from) return true;
        return false;
    }
};

bool same_cell_q(const Cell& a, const Cell& b) { return std::memcmp(&a, &b, sizeof(Cell)) == 0; }

bool match_cells(const Form* f, const Cell* from, const Cell* to, int32_t count, Mapping& m);

// The word b is the word a bound as the mapping binds it (the mapping grown
// where it says nothing yet).
bool match_word(const Cell& a, const Cell& b, Mapping& m) {
    if (a.header != b.header || a.w2 != b.w2 || a.w3 != b.w3) return false;
    if (a.w1 == b.w1 && (a.w1 == _context::global || !a.w1)) return true;  // never mapped, either way
    for (int32_t i = 0; i < m.context_count; i++) {
        if (m.contexts[i].first == a.w1) return m.contexts[i].second == b.w1;
        if (m.contexts[i].second == b.w1) return false;  // one to one
    }
    if (a.w1 != b.w1) {
        // Another binding only between two contexts of one kind, each an
        // object's or a function's, never to or from no binding.
        if (!a.w1 || !b.w1 || a.w1 == _context::global || b.w1 == _context::global) return false;
        if (_context::cell_of(a.w1)->header != _context::cell_of(b.w1)->header) return false;
    }
    if (m.context_count == Mapping::MOST) return false;
    m.contexts[m.context_count++] = {a.w1, b.w1};
    return true;
}

// The block-like value b is a (the copy of a made with the other copy, at
// the same index; a block the form decoded holds cells that match too.
bool match_code(const Form* f, const Cell& a, const Cell& b, Mapping& m) {
    if (a.header != b.header || a.w1 != b.w1 || a.w3 != b.w3) return false;
    for (int32_t i = 0; i < m.node_count; i++) {
        if (m.nodes[i].first == a.w2) return m.nodes[i].second == b.w2;
        if (m.nodes[i].second == b.w2) return false;
    }
    if (m.node_count == Mapping::MOST_NODES) return false;
    m.nodes[m.node_count++] = {a.w2, b.w2};
    if (a.w2 == b.w2) return true;
    if (std::find(f->depends.begin(), f->depends.end(), Node(a.w2)) == f->depends.end()) return true;
    int32_t n = detail::tail_of(a.w2);
    if (detail::tail_of(b.w2) != n) return false;
    return match_cells(f, memory::cells_head(memory::buffer_of(a.w2)), memory::cells_head(memory::buffer_of(b.w2)), n, m);
}

bool match_cells(const Form* f, const Cell* from, const Cell* to, int32_t count, Mapping& m) {
    for (int32_t k = 0; k < count; k++) {
        const Cell& a = from[k];
        const Cell& b = to[k];
        uint32_t type = type_of(&a);
        if (_context::bindable_word_q(type)) {
            if (!match_word(a, b, m)) return false;
        } else if (_context::copied_code_q(type)) {
            if (!match_code(f, a, b, m)) return false;
        } else if (!same_cell_q(a, b)) {
            return false;
        }
    }
    return true;
}

ZUV_IN_LINE void remap(Cell& c, const Mapping& m) {
    uint32_t type = type_of(&c);
    if (_context::bindable_word_q(type)) {
        if (c.w1) c.w1 = m.context(c.w1);
    } else if (_context::copied_code_q(type)) {
        c.w2 = m.node(c.w2);
    }
}

// What the slot kept goes (every read of it looks at at first); whether
// its word is the running function's stays, as the word stays one.
ZUV_IN_LINE void forget_slot(WordSlot& s) { s.at = ~uint64_t(0); }

// The form's bound_cells and word_slots.
void list_kept(Form* f) {
    auto add = [f](Cell& c) {
        uint32_t type = type_of(&c);
        if ((_context::bindable_word_q(type) && c.w1) || _context::copied_code_q(type)) f->bound_cells.push_back(&c);
    };
    for (const auto& owned : f->exprs) {
        Expr& x = *owned;
        add(x.cell);
        add(x.after);
        add(x.operand);
        for (Cell& c : x.items) add(c);
        for (Cell& c : x.flag_words) add(c);
        for (Op& op : x.ops) {
            add(op.word);
            f->word_slots.push_back(&op.slot);
        }
        f->word_slots.push_back(&x.slot);
        f->word_slots.push_back(&x.after_slot);
    }
}

void move_dependency(Form* f, Node from, Node to) {
    auto found = dependents.find(from);
    if (found != dependents.end()) {
        auto& list = found->second;
        list.erase(std::remove(list.begin(), list.end(), f), list.end());
        if (list.empty()) {
            dependents.erase(found);
            mark_dependent(from, false);
        }
    }
    dependents[to].push_back(f);
    mark_dependent(to, true);
    memory::buffer_of(to)->flags |= SERIES_CODE;
}

// The family's form becomes the form of node, another copy run from head to
// end for the first time, when node's cells are the form's but for the
// contexts and nodes (and the blocks it decoded alike): every cell the form
// keeps takes node's bindings and nodes, and what it kept of the values it
// met is forgotten, as when bind gives its words new bindings. False,
// nothing done, where it cannot: a run uses it, it waits for a callee, or
// the cells differ.
bool take_roaming(Form* f, Node node, int32_t head, int32_t end) {
    if (f->busy > 0 || f->dead || f->waiting || f->head != head || f->tail != end || f->node == node) return false;
    if (detail::tail_of(node) != end) return false;
    Mapping m;
    const Cell* to = memory::cells_head(memory::buffer_of(node)) + head;
    if (!match_cells(f, f->cells.data(), to, int32_t(f->cells.size()), m)) return false;
    for (Node d : f->depends)
        if (!m.has_node(d)) return false;  // a block it decoded that node does not hold
    std::memcpy(f->cells.data(), to, f->cells.size() * sizeof(Cell));
    if (f->word_slots.empty()) list_kept(f);
    for (Cell* c : f->bound_cells) remap(*c, m);
    for (WordSlot* slot : f->word_slots) forget_slot(*slot);
    for (const auto& owned : f->exprs) {
        owned->fields_at = ~uint64_t(0);
        owned->branches_at = ~uint64_t(0);
    }
    for (Node& d : f->depends) {
        Node moved = m.node(d);
        if (moved != d) move_dependency(f, d, moved);
        d = moved;
    }
    entry_of(f->node) = SEEN;  // the copy it leaves has run
    f->node = node;
    entry_of(node) = f;
    memory::buffer_of(node)->flags |= SERIES_CODE;
    // Callers that kept it (a body's form, a branch's) find it is another
    // node's now; a judgment made from its set-words' bindings goes.
    if (f->judged) forms_made++;
    return true;
}

// The form goes: out of the table and the lists of the series it was made
// from, freed now or, when a run still uses it, marked dead and freed when
// the last run ends.
void kill(Form* f) {
    forms_made++;
    forget_roaming(f);
    Form*& slot = entry_of(f->node);
    if (slot == f) slot = nullptr;
    for (Node d : f->depends) {
        auto found = dependents.find(d);
        if (found == dependents.end()) continue;
        auto& list = found->second;
        for (size_t i = 0; i < list.size(); i++)
            if (list[i] == f) {
                list[i] = list.back();
                list.pop_back();
                break;
            }
        if (list.empty()) {
            dependents.erase(found);
            mark_dependent(d, false);
        }
    }
    f->depends.clear();
    if (f->busy > 0) f->dead = true;
    else delete f;
}

void drop_all() {
    for (Form**& page : pages) {
        if (!page) continue;
        for (uint32_t i = 0; i <= NODE_SLOT_MASK; i++) {
            Form* f = page[i];
            if (f && f != SEEN) kill(f);
            page[i] = nullptr;
        }
    }
    dependents.clear();
    for (uint64_t* page : dependent_pages)
        if (page) std::memset(page, 0, (NODE_SLOT_MASK + 1) / 64 * sizeof(uint64_t));
    forget_callees();
    drop_families();
}

// memory::drop_code_hook: the series of node changed or went.
void drop(Node node) {
    if (node == 0) {
        drop_all();
        return;
    }
    if (pages[node >> NODE_SLOT_BITS]) {
        Form*& slot = entry_of(node);
        if (slot == SEEN) slot = nullptr;
        else if (slot) kill(slot);
    }
    auto found = dependents.find(node);
    if (found != dependents.end()) {
        std::vector<Form*> list = std::move(found->second);
        dependents.erase(found);
        mark_dependent(node, false);
        for (Form* f : list) kill(f);
    }
    if (uint32_t* page = family_pages[node >> NODE_SLOT_BITS]) page[node & NODE_SLOT_MASK] = 0;
    forget_callee(node);
}

// _context::copied_hook: copy, a block of code, was copied from source for
// another object (its words bound alike to that object's contexts).
void copied(Node source, Node copy) {
    uint32_t& id = family_entry(source);
    if (!id) {
        id = COPIED_ONCE;
        return;
    }
    if (id == COPIED_ONCE) id = new_family();
    uint32_t family = id;  // the entry's page may be made below
    family_entry(copy) = family;
}

}  // namespace

#ifndef __OPTIMIZE__
void verify(const Form* f) {
    const SeriesBuffer* s = memory::buffer_of(f->node);
    bool same = (memory::used_bytes(s) >> 4) == f->tail &&
                std::memcmp(memory::cells_head(s) + f->head, f->cells.data(), f->cells.size() * sizeof(Cell)) == 0;
    if (!same) {
        std::fprintf(stderr, "*** compiled code outlived a change of its block (node %u)\n", f->node);
        std::abort();
    }
}
#endif

Form* form_for(Node node, int32_t head, int32_t end) {
    Form*& slot = entry_of(node);
    Form* f = slot;
    if (f > SEEN) {
        if (f->head == head && f->tail == end && !ready_to_rebuild_q(f)) return f;
    } else if (!f) {
        // A copy of a family runs for the first time: the family's form is
        // taken, or made as the family's second run.
        uint32_t id = family_at(node);
        Family* fam = id ? &families[id] : nullptr;
        if (fam && fam->roaming && take_roaming(fam->roaming, node, head, end)) return fam->roaming;
        if (mode == Mode::second_run && (!fam || !fam->seen || fam->roaming)) {
            if (fam) fam->seen = true;
            // The mark goes with the series: a change of its cells or its
            // node's reuse by another series must not find it seen.
            slot = SEEN;
            memory::buffer_of(node)->flags |= SERIES_CODE;
            return nullptr;
        }
    }
    if (detail::tail_of(node) != end) return nullptr;  // a block changed under its caller: walked
    int32_t rebuilds = 0;
    if (f > SEEN) {
        rebuilds = f->rebuilds + 1;
        kill(f);
    }
    Form* made = build(node, head).release();
    made->rebuilds = rebuilds;
    memory::buffer_of(node)->flags |= SERIES_CODE;
    entry_of(node) = made;
    forms_made++;
    if (!f) {
        if (uint32_t id = family_at(node); id && !families[id].roaming) {
            families[id].roaming = made;
            made->family = id;
        }
    }
    return made;
}

Form*& entry_of(Node node) {
    Form**& page = pages[node >> NODE_SLOT_BITS];
    if (!page) page = new Form*[NODE_SLOT_MASK + 1]();
    return page[node & NODE_SLOT_MASK];
}

void note_dependency(Form* form, Node node) {
    // Once for each node: a cell may be decoded more than once (an
    // expression tried again from a later cell).
    if (std::find(form->depends.begin(), form->depends.end(), node) != form->depends.end()) return;
    form->depends.push_back(node);
    dependents[node].push_back(form);
    mark_dependent(node, true);
    memory::buffer_of(node)->flags |= SERIES_CODE;
}

namespace {

// The uses of the form's bound words by position (Form::uses), made once.
void index_uses(Form* f) {
    auto bound_word_q = [](const Cell& c) {
        switch (type_of(&c)) {
            case TYPE_WORD: case TYPE_SET_WORD: case TYPE_GET_WORD: case TYPE_LIT_WORD: case TYPE_REFINEMENT:
                return c.w1 != 0;
            default: return false;
        }
    };
    std::vector<Form::Use>& uses = f->uses;
    uses.clear();
    for (const auto& owned : f->exprs) {
        Expr* x = owned.get();
        if (bound_word_q(x->cell)) uses.push_back({x->start, &x->cell, &x->slot});
        for (Op& op : x->ops) uses.push_back({op.at, &op.word, &op.slot});
        if (x->check_after) uses.push_back({x->next, &x->after, &x->after_slot});
    }
    std::sort(uses.begin(), uses.end(), [](const Form::Use& a, const Form::Use& b) { return a.at < b.at; });
    size_t span = size_t(f->tail - f->head);
    f->uses_from.assign(span + 1, 0);
    size_t u = 0;
    for (size_t k = 0; k <= span; k++) {
        while (u < uses.size() && uses[u].at < f->head + int32_t(k)) u++;
        f->uses_from[k] = int32_t(u);
    }
}

}  // namespace

// _context::rebound_hook: bind gives the word at index of node a new
// binding (ctx, word_index). A form that runs no code now takes the new
// binding in place of being dropped: every copy of the word its expressions
// hold takes it, and the slots they kept are forgotten. Nothing else in the
// form was decided by the binding: what the word's value decided (a value
// read, a call of that shape, an operator) is checked again at each run, as
// for a value that changed. So a block bound afresh before each run (the
// spec of each object made) keeps its form. False, nothing done, where the
// form must go as for any change: it runs, another form decoded the block,
// or the word was unbound when the form was made (the walker took that
// expression, and the expression before it did not look at the word). A
// form that decoded parens or blocks in place takes a new binding only for a
// set-word that is one of its own expressions.
bool rebound(Node node, int32_t index, Node ctx, int32_t word_index) {
    Form* f = form_at(node);
    if (f != SEEN && (!f || f->busy > 0 || f->dead || index < f->head || index >= f->tail)) return false;
    if (dependent_q(node)) return false;
    if (f == SEEN) return true;  // run once so far, nothing made from it
    if (f->judged) forms_made++;  // what callers decided from its set-words' bindings goes
    size_t k = size_t(index - f->head);
    Cell& copy = f->cells[k];
    if (copy.w1 == 0) return false;
    auto* e = const_cast<Expr*>(f->at[k]);
    if (e && e->kind == K_SET_WORD && e->start == index) {
        // A set-word of the block's own: the one copy of its cell.
        e->cell.w1 = ctx;
        e->cell.w3 = uint32_t(word_index);
        e->slot = WordSlot{};
    } else {
        if (!f->depends.empty()) return false;
        if (f->uses_from.empty()) index_uses(f);
        for (int32_t u = f->uses_from[k]; u < f->uses_from[k + 1]; u++) {
            Form::Use& use = f->uses[size_t(u)];
            use.cell->w1 = ctx;
            use.cell->w3 = uint32_t(word_index);
            *use.slot = WordSlot{};
        }
    }
    copy.w1 = ctx;
    copy.w3 = uint32_t(word_index);
    return true;
}

#ifdef ZUV_FORM_GAPS
namespace {

// A cell spelled for the report: a word by its name, an integer by its
// value, a block or paren as brackets, anything else by its type number.
std::string spelled(const Cell& c) {
    switch (type_of(&c)) {
        case TYPE_WORD: case TYPE_SET_WORD: case TYPE_GET_WORD: case TYPE_LIT_WORD: case TYPE_REFINEMENT: {
            std::string name(reinterpret_cast<const char*>(symbol::name_of(int32_t(c.w2))));
            uint32_t t = type_of(&c);
            return t == TYPE_SET_WORD ? name + ":" : t == TYPE_GET_WORD ? ":" + name
                 : t == TYPE_LIT_WORD ? "'" + name : t == TYPE_REFINEMENT ? "/" + name : name;
        }
        case TYPE_INTEGER: return std::to_string(int32_t(c.w2));
        case TYPE_BLOCK: return "[..]";
        case TYPE_PAREN: return "(..)";
        case TYPE_PATH: case TYPE_SET_PATH: case TYPE_GET_PATH: case TYPE_LIT_PATH: {
            std::string text;
            Cell item;
            for (int32_t i = std::max(int32_t(c.w1), 0); detail::read_cell(c.w2, i, &item); i++)
                text += (text.empty() ? "" : "/") + spelled(item);
            return type_of(&c) == TYPE_SET_PATH ? text + ":" : text;
        }
        default: return "<type " + std::to_string(type_of(&c)) + ">";
    }
}

// The cells of the block from position (a few), and the first of the block.
std::string place_of(const Cell* code, int32_t position) {
    std::string text;
    Cell c;
    for (int32_t i = position; i < position + 6 && detail::read_cell(code->w2, i, &c); i++)
        text += (text.empty() ? "" : " ") + spelled(c);
    std::string first;
    for (int32_t i = 0; i < 4 && detail::read_cell(code->w2, i, &c); i++)
        first += (first.empty() ? "" : " ") + spelled(c);
    return "at " + std::to_string(position) + ": " + text + "   in [" + first + " ...]";
}

std::unordered_map<std::string, uint64_t>* walked_counts;

void report_gaps() {
    std::vector<std::pair<uint64_t, std::string>> rows;
    for (auto& [place, count] : *walked_counts) rows.push_back({count, place});
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::fprintf(stderr, "--- the walker took the rest of a block (runs, why, where) ---\n");
    for (size_t i = 0; i < rows.size() && i < 40; i++)
        std::fprintf(stderr, "%10llu  %s\n", (unsigned long long)rows[i].first, rows[i].second.c_str());
}

}  // namespace

void note_walked(const Cell* code, int32_t position, const char* what) {
    static bool on = std::getenv("ZUV_FORM_GAPS") != nullptr;
    if (!on) return;
    if (!walked_counts) {
        walked_counts = new std::unordered_map<std::string, uint64_t>;
        std::atexit(report_gaps);
    }
    Form* f = form_at(code->w2);
    const char* why = what ? what : f <= SEEN ? "no form" : "a run on";
    if (f > SEEN)
        for (const auto& [at, gap] : f->gaps)
            if (at == position) why = gap ? gap : "a cell not decoded";
    ++(*walked_counts)[std::string(why) + "  " + place_of(code, position)];
}
#endif

void init() {
    const char* plain = std::getenv("ZUV_PLAIN_WALKER");
    const char* all = std::getenv("ZUV_COMPILE_ALL");
    mode = plain && *plain ? Mode::walker : all && *all ? Mode::always : Mode::second_run;
    memory::drop_code_hook = drop;
    _context::rebound_hook = rebound;
    _context::copied_hook = copied;
}

void free_form(Form* f) { delete f; }

}  // namespace zuv::interpreter::compiled
