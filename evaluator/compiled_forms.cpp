// The forms of blocks by node: when one is made, how it is found, and how it
// goes when its cells change or its node is freed.
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <unordered_map>

#include "evaluator/code.hpp"
#include "evaluator/compiled_internal.hpp"
#include "runtime/era.hpp"
#include "evaluator/interpreter_internal.hpp"
#include "evaluator/node_bits.hpp"
#include "evaluator/parse.hpp"
#include "runtime/collector.hpp"
#include "runtime/datatypes/context.hpp"
#include "runtime/symbols.hpp"
#include "runtime/words.hpp"

namespace zuv::interpreter::compiled {

Mode mode = Mode::second_run;

uint64_t forms_made = 0;
uint64_t forms_numbered = 0;

Form** pages[memory::NodeSlots::CAPACITY];

namespace {

[[gnu::noinline]] Form** new_page(Node node) { return pages[node >> NODE_SLOT_BITS] = new Form*[NODE_SLOT_MASK + 1](); }

// The table's entry for node, its page made where it has none: entry_of
// read in line by the look-ups of this file, made at every run of a copy.
ZUV_IN_LINE Form*& entry_here(Node node) {
    Form** page = pages[node >> NODE_SLOT_BITS];
    if (!page) [[unlikely]]
        page = new_page(node);
    return page[node & NODE_SLOT_MASK];
}

// The table's entry for a node that has one (its page made).
ZUV_IN_LINE Form*& made_entry(Node node) { return pages[node >> NODE_SLOT_BITS][node & NODE_SLOT_MASK]; }

// The forms made from a series other than the block they run (the paths
// and parens they decoded), by that series' node.
std::unordered_map<Node, std::vector<Form*>> dependents;

// The nodes dependents may hold, asked without a look-up in the map.
NodeBits dependent_nodes;

ZUV_IN_LINE bool dependent_q(Node node) { return dependent_nodes.test(node); }

// The form is no longer one of those made from the series d.
void undepend(Form* f, Node d) {
    auto found = dependents.find(d);
    if (found == dependents.end()) return;
    auto& list = found->second;
    for (size_t i = 0; i < list.size(); i++)
        if (list[i] == f) {
            list[i] = list.back();
            list.pop_back();
            break;
        }
    if (list.empty()) {
        dependents.erase(found);
        dependent_nodes.clear(d);
    }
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
// family keeps one such form (roaming), made on the family's second run:
// each copy that runs takes it (take_shared), a fresh copy's first run as
// well, so that a thousand copies run one form. A copy that finds it in use
// (a run of another copy holds it) builds a form of its own, as any block
// does.
//
// A node's family is a hint only, written when the node is copied or made
// a copy and never taken back: the form is taken only where the node's cells
// are found to be the form's, bindings and nodes aside, so a node changed
// since, or freed and given to another series, loses nothing but the look.
struct Family {
    Form* roaming = nullptr;
    bool seen = false;  // a copy ran: the next first run of a copy builds the roaming form
};
constexpr uint32_t MOST_FAMILIES = 4096;  // then the oldest are given again
std::vector<Family> families(1);          // 0 stands for no family
uint32_t next_given = 1;

// What is known of a node as a copy: its family, and the stamp of the plan
// that replayed it (0: none; see _context::Copied).
struct CopyNote {
    uint32_t family = 0;
    uint32_t stamp = 0;
    bool ran = false;  // it ran once, and the form it took left it unmarked (leave_copy)
};
NodeTable<CopyNote> notes;  // made twice for each copy of a method

// A node copied once so far: its family is made at its second copy (most
// bodies are copied once, when their function is made).
constexpr uint32_t COPIED_ONCE = ~0u;

uint32_t family_at(Node node) {
    uint32_t id = notes.get(node).family;
    return id == COPIED_ONCE ? 0 : id;
}

// The stamp of node's copy where its cells are still as the plan wrote
// them; 0 else.
uint32_t stamp_as_copied(Node node) {
    if (!(memory::buffer_of(node)->flags & SERIES_AS_COPIED)) return 0;
    return notes.get(node).stamp;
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
    notes.clear_all();
    for (Family& fam : families)
        if (fam.roaming) forget_roaming(fam.roaming);
    families.assign(1, Family{});
    next_given = 1;
}

// How the cells a form was made from become another copy's: contexts by
// context, nodes by node, each one to one. A context met bound alike in
// both maps to itself, so that no word bound to it may be bound elsewhere in
// the other. The nodes are those of every series copied with the block (a
// method's paths among them: each self/x is one), most of which the form's
// expressions never hold.
struct Mapping {
    static constexpr int32_t MOST = 8;
    static constexpr int32_t MOST_NODES = 256;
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

// The cells the form's expressions keep that a copy's bindings or nodes may
// change.
std::vector<Cell*> bound_cells_of(Form* f) {
    std::vector<Cell*> cells;
    auto add = [&cells](Cell& c) {
        uint32_t type = type_of(&c);
        if ((_context::bindable_word_q(type) && c.w1) || _context::copied_code_q(type)) cells.push_back(&c);
    };
    for (Expr* made : f->exprs) {
        Expr& x = *made;
        // A path's or set-path's own cell is read only where the walker walks
        // it, from the running copy's block.
        if (x.kind != K_PATH && x.kind != K_SET_PATH) add(x.cell);
        add(x.after);
        add(x.operand);
        // A path's word elements after its head select by their names alone
        // (a field, a value after a word, a refinement): their bindings are
        // never read.
        bool path = x.kind == K_PATH || x.kind == K_SET_PATH || x.kind == K_REFINED_CALL;
        for (size_t i = 0; i < x.items.size(); i++)
            if (!path || i == 0 || type_of(&x.items[i]) != TYPE_WORD) add(x.items[i]);
        for (Cell& c : x.rare->flag_words) add(c);
        for (Op& op : x.ops) add(op.word);
    }
    return cells;
}

// The slots of words bound to one context, found once for all of them: a
// word's value slot is the context's values plus its index, and self's the
// context's own value, each kept as a run keeps it (keep_word_slot: while
// no kept buffer moves). A context on the stack keeps none: its words are
// a running call's cells, found at each read.
class ContextSlots {
  public:
    static constexpr int32_t SELF = -1, NONE = -2;

    // The index whose slot a word bound to the context keeps: its own, SELF
    // for self, NONE where it keeps none. A copy's word has its base's.
    static int32_t index_of(const Cell& w) {
        auto i = int32_t(w.w3);
        return i >= 0 ? i : int32_t(w.w2) == sym::self ? SELF : NONE;
    }

    explicit ContextSlots(Node ctx) : ctx_(ctx) {
        // Each field read once, before the values buffer's flag is written.
        const Cell* c = _context::cell_of(ctx);
        const uint32_t header = c->header;
        const Node values = c->w2;
        if (!values || (header & CONTEXT_ON_STACK)) return;
        SeriesBuffer* b = memory::buffer_of(values);
        values_ = memory::internal_cells(b);
        length_ = memory::length_of(b);
        plain_ = ((header & CONTEXT_KIND_MASK) >> CONTEXT_KIND_SHIFT) != _context::KIND_OBJECT;
        owner_ = plain_ ? nullptr : c + 1;
        b->flags |= SERIES_SLOTS_KEPT;
    }

    // Each slot from `from` to `to` takes the slot of index i (index_of),
    // found once for all of them.
    void keep(int32_t i, WordSlot* const* from, WordSlot* const* to) const {
        const Cell* slot = nullptr;
        bool plain = false;
        const Cell* owner = nullptr;
        if (uint32_t(i) < uint32_t(length_)) {
            slot = values_ + i;
            plain = plain_;
            owner = owner_;
        } else if (i == SELF) {
            memory::keep_slots(ctx_);
            slot = _context::own_value(ctx_);
        }
        uint64_t at = slot ? memory::relocations : ~uint64_t(0);  // none kept: every read looks again
        for (; from != to; from++) {
            WordSlot& s = **from;
            s.named_at = ~uint64_t(0);
#ifndef __OPTIMIZE__
            s.meaning_era = ~uint64_t(0);
#endif
            s.slot = slot;
            s.at = at;
            s.plain = plain;  // read only where at holds
            s.owner = owner;
        }
    }
    void keep(int32_t i, WordSlot& s) const {
        WordSlot* one = &s;
        keep(i, &one, &one + 1);
    }

  private:
    Node ctx_;
    const Cell* values_ = nullptr;
    int32_t length_ = 0;  // 0: none kept
    bool plain_ = false;
    const Cell* owner_ = nullptr;
};

// ---- one form for a family's copies ----
//
// A family's form serves every copy that runs once it is shared: the cells
// and dependencies it was made from stay its first copy's (its base), and
// its expressions hold the bindings and nodes of the copy it runs for now.
// The copies differ from the base by a few contexts and nodes (keys: the
// method's object and function context, the nodes of the blocks, parens
// and paths copied with it), found when the first other copy joins. A copy
// joins once, its cells matched against the base's; what it holds for each
// key is kept (its member record), so that another run of it only writes
// its values into the expression cells that hold a key (variables) and
// finds the slots of their words again. One form of a few kilobytes then
// serves a thousand copies where a form each would not stay in the data
// cache.
//
// A member's record goes when its block or a block the form decoded from it
// changes (drop), or bind gives one of its words another binding (rebound):
// the copy then joins again, matched anew. Its own block or parts changing
// while the form is bound to it kills the form, as any form's; so does any
// change of the base (its node freed too), whose cells the form holds.
//
// Only the nodes the form's expressions hold (a paren decoded in place, a
// control's literal block, a constant block) are keys: a path the form
// decoded is read from the running copy's block wherever it is walked, so
// that a copy's own path (matched alike, and a part of the member) needs no
// value in its record, and a method of many paths shares its form as one of
// few does.
constexpr int32_t MOST_KEYS = Mapping::MOST + 32;

}  // namespace

struct Sharing {
    Node base = 0;
    int32_t key_count = 0;
    Node keys[MOST_KEYS];
    bool key_node[MOST_KEYS];
    // The cells that hold a key: the word of a word's context, or of a
    // block-like value's node.
    struct Variable {
        uint32_t* word;
        int32_t key;
    };
    std::vector<Variable> variables;
    // The slots kept for the words among them, by the slot they find (those
    // of one key together): a run that takes the form finds it once for
    // each, from the key's context looked up once.
    struct Slots {
        int32_t key;
        int32_t index;  // ContextSlots::index_of the words
        std::vector<WordSlot*> slots;
    };
    std::vector<Slots> slots;
    // The same slots in one row, group by group, each with its group's
    // index: a member's own record of the first few groups is spread over
    // them in one plain loop (recorded: those of the groups it keeps).
    struct Spread {
        WordSlot* slot;
        size_t group;
    };
    std::vector<Spread> spreads;
    size_t recorded = 0;
    // The paths with a get-word element bound to a key (o/:k), whose kept
    // slots (in their fields) are forgotten.
    std::vector<const Expr*> picks;
    // The heads of paths that began with self and a field of its object
    // (Expr::own_field) whose context is a key: a copy's context for the
    // key must hold the same word at the same index.
    struct OwnField {
        const Cell* word;
        int32_t key;
    };
    std::vector<OwnField> own_fields;
    // The base's nodes that the expressions hold (keys where a copy's
    // differ): any other node a copy holds in another place is its own.
    std::vector<Node> held_nodes;
    bool held_q(Node n) const { return std::find(held_nodes.begin(), held_nodes.end(), n) != held_nodes.end(); }
    std::vector<Node> members;     // the copies recorded (some may have left since)
    size_t joined = 0;             // those recorded and still members
    // Where the form decoded no block of its own (no dependency), a copy
    // joins by its cells alone: each cell that holds a key (by position) and
    // the contexts and nodes the base holds that are no key, which no key
    // may take. Every other cell is the base's as it stands.
    struct KeyCell {
        int32_t index;
        int32_t key;  // -1: a node no expression holds, the copy's own
        bool node;   // the key is a node's (else a context's)
        bool first;  // the key's first cell: the one that gives its value
    };
    bool by_cells = false;
    std::vector<KeyCell> key_cells;
    std::vector<Node> fixed_contexts, fixed_nodes;
    // Where the base and the first copy that joined were replayed from one
    // plan: its stamp. A copy of that stamp still as copied (and so each
    // block of it the form decoded) differs from the base only where the
    // plan bound and copied, all of them keys (or nodes no expression
    // holds), and joins by reading its keys' values at the spots alone.
    uint32_t stamp = 0;
    // Where such a copy holds each key's value and each block the form
    // decoded: the indexes of the cells down from its head, each but the
    // last entering a decoded block (whose own spot comes first). Most are
    // a cell of the copy's own (inner empty).
    struct Spot {
        int32_t top;                 // the cell's index in the copy, or of the first block entered
        std::vector<int32_t> inner;  // the indexes in the blocks entered, the cell's last
        int32_t key;                 // < 0: the decoded block depends[-1 - key]
        bool node;                   // the value is the cell's node (else its context)
    };
    std::vector<Spot> spots;
    std::vector<uint32_t> depend_stamps;  // the stamp each decoded block of such a copy has
};

namespace {

struct Member {
    static constexpr size_t MOST_SLOTS = 6;
    Form* form = nullptr;
    Node values[MOST_KEYS];
    // The slots its words find (the first few of the form's), as found
    // while memory::relocations stood at slots_at.
    uint64_t slots_at = ~uint64_t(0);
    WordSlot slots[MOST_SLOTS];
};
std::unordered_map<Node, Member> members;
// The record of each node that has one (an element of members, whose
// address stays while it is there), found without a look-up in the map:
// a run of a member finds it at each switch.
NodeTable<Member*> member_records;

ZUV_IN_LINE Member* member_at(Node node) { return member_records.get(node); }

void erase_member(std::unordered_map<Node, Member>::iterator found) {
    member_records.clear(found->first);
    members.erase(found);
}
// The parts of a member that its form decoded (paths, parens, blocks read
// in line), by node: their member (0: none). A table by node, as a copy
// made for each new object notes its parts at its first run and the
// collector drops them with the copy: a map would allocate and free a
// node of its own for each.
NodeTable<Node> member_parts;
NodeBits part_nodes;  // the nodes member_parts may hold

// The series a spec's binding met that no form decoded (the body of a
// method the spec makes), by the spec form that noted their places: each
// one's cells as they were then, but for the bindings of its words, which
// the binding writes. The places depend only on those cells: a series
// changed since, or decoded by a form since (whose copies of its words a
// binding written here would miss), sends the binding the general way.
struct MetSeries {
    Node node;
    std::vector<Cell> cells;
};
std::unordered_map<const Form*, std::vector<MetSeries>> spec_met;

void leave(std::unordered_map<Node, Member>::iterator found) {
    if (Sharing* s = found->second.form->sharing) s->joined--;
    erase_member(found);
}

void leave(Node node) {
    auto found = members.find(node);
    if (found != members.end()) leave(found);
}

// A copy recorded as a member of f: the list of them keeps those that are
// still members once most have left (copies made and dropped).
void note_member(Form* f, Node node, const Member& m) {
    Sharing& s = *f->sharing;
    auto found = members.find(node);
    if (found != members.end()) leave(found);
    Member& kept = members[node];
    kept = m;
    member_records.at(node) = &kept;
    s.joined++;
    s.members.push_back(node);
    if (s.members.size() > 64 && s.members.size() > 2 * s.joined) {
        std::erase_if(s.members, [f](Node n) {
            auto at = members.find(n);
            return at == members.end() || at->second.form != f;
        });
    }
}

void release_sharing(Form* f) {
    Sharing* s = f->sharing;
    if (!s) return;
    for (Node n : s->members) {
        auto found = members.find(n);
        if (found != members.end() && found->second.form == f) erase_member(found);
    }
    undepend(f, s->base);
    f->sharing = nullptr;
    delete s;
}

// The key of a cell's binding (a word's context) or node (a block-like
// value's), or -1 where it holds none.
int32_t key_of(const Sharing& s, const Cell& c) {
    uint32_t type = type_of(&c);
    bool word = _context::bindable_word_q(type);
    if (!word && !_context::copied_code_q(type)) return -1;
    Node v = word ? c.w1 : c.w2;
    for (int32_t k = 0; k < s.key_count; k++)
        if (s.keys[k] == v && s.key_node[k] == !word) return k;
    return -1;
}

// The form is first shared, between its base (the node it is bound to now)
// and another copy that matched it by m: the contexts and nodes that differ
// become its keys. False where they are too many, or a block it decoded is
// not among them.
bool begin_sharing(Form* f, const Mapping& m) {
    auto s = std::make_unique<Sharing>();
    s->base = f->node;
    for (int32_t i = 0; i < m.context_count; i++)
        if (m.contexts[i].first != m.contexts[i].second) {
            s->keys[s->key_count] = m.contexts[i].first;
            s->key_node[s->key_count++] = false;
        }
    std::vector<Cell*> bound = bound_cells_of(f);
    for (const Cell* c : bound)
        if (_context::copied_code_q(type_of(c))) s->held_nodes.push_back(c->w2);
    for (int32_t i = 0; i < m.node_count; i++)
        if (m.nodes[i].first != m.nodes[i].second && s->held_q(m.nodes[i].first)) {
            if (s->key_count == MOST_KEYS) return false;
            s->keys[s->key_count] = m.nodes[i].first;
            s->key_node[s->key_count++] = true;
        }
    for (Cell* c : bound) {
        int32_t k = key_of(*s, *c);
        if (k >= 0) s->variables.push_back({s->key_node[k] ? &c->w2 : &c->w1, k});
    }
    s->by_cells = f->depends.empty();
    for (size_t i = 0; s->by_cells && i < f->cells.size(); i++) {
        const Cell& c = f->cells[i];
        uint32_t type = type_of(&c);
        bool word = _context::bindable_word_q(type);
        if (!word && !_context::copied_code_q(type)) continue;
        if (int32_t k = key_of(*s, c); k >= 0) {
            bool first = std::none_of(s->key_cells.begin(), s->key_cells.end(),
                                      [k](const Sharing::KeyCell& kc) { return kc.key == k; });
            s->key_cells.push_back({int32_t(i), k, s->key_node[k], first});
            continue;
        }
        // A binding match_word never maps, a node the copy holds as its own,
        // or a context or node kept as it is.
        if (word && (!c.w1 || c.w1 == _context::global)) continue;
        if (!word && !s->held_q(c.w2)) {
            s->key_cells.push_back({int32_t(i), -1, true, false});
            continue;
        }
        std::vector<Node>& fixed = word ? s->fixed_contexts : s->fixed_nodes;
        Node v = word ? c.w1 : c.w2;
        if (std::find(fixed.begin(), fixed.end(), v) == fixed.end()) fixed.push_back(v);
    }
    // The contexts of the copy the form is bound to, by key: the base's
    // until another copy takes it.
    f->bound = std::make_unique<Node[]>(size_t(s->key_count));
    std::copy_n(s->keys, s->key_count, f->bound.get());
    auto object_key_q = [&s](int32_t k) {
        if (s->key_node[k]) return false;
        const Cell* c = _context::cell_of(s->keys[k]);
        return _context::kind_of(c) == _context::KIND_OBJECT && !_context::on_stack_q(c);
    };
    // The cells of words read, set or heading a path, bound to an object's
    // key: no run reads their binding but through their slots (which find
    // the copy's context in bound), so that a copy taking the form leaves
    // them as they are.
    std::vector<const Cell*> unbound;
    // The slot of w, a word bound to a key: kept with the others that find
    // the same slot. A word of the running function keeps none.
    auto note_slot = [&](const Cell& w, WordSlot& slot, bool read = false) {
        if (!_context::bindable_word_q(type_of(&w))) return false;
        int32_t k = key_of(*s, w);
        if (k < 0 || slot.local) return k >= 0;
        if (object_key_q(k)) {
            slot.bound = &f->bound[size_t(k)];
            if (read) unbound.push_back(&w);
        }
        int32_t index = ContextSlots::index_of(w);
        for (Sharing::Slots& same : s->slots)
            if (same.key == k && same.index == index && index != ContextSlots::NONE) {
                same.slots.push_back(&slot);
                return true;
            }
        s->slots.push_back({k, index, {&slot}});
        return true;
    };
    for (Expr* made : f->exprs) {
        Expr& x = *made;
        bool read = x.kind == K_WORD || x.kind == K_GET_WORD || x.kind == K_SET_WORD;
        bool path = x.kind == K_PATH || x.kind == K_SET_PATH;
        if (!note_slot(x.cell, x.slot, read) && !x.items.empty()) note_slot(x.items[0], x.slot, path);
        note_slot(x.after, x.after_slot, true);
        for (Op& op : x.ops) note_slot(op.word, op.slot);
        for (size_t k = 0; k < x.rare->flag_words.size(); k++) note_slot(x.rare->flag_words[k], x.rare->flag_slots[k]);
        if (x.own_field) {
            const Cell& head = x.kind == K_WORD ? x.cell : x.items[0];
            if (int32_t k = key_of(*s, head); k >= 0) s->own_fields.push_back({&head, k});
        }
        for (size_t i = 1; i < x.items.size(); i++)
            if (type_of(&x.items[i]) == TYPE_GET_WORD && key_of(*s, x.items[i]) >= 0) {
                s->picks.push_back(&x);
                break;
            }
    }
    std::erase_if(s->variables, [&unbound](const Sharing::Variable& v) {
        return std::any_of(unbound.begin(), unbound.end(), [&v](const Cell* c) { return &c->w1 == v.word; });
    });
    std::stable_sort(s->slots.begin(), s->slots.end(),
                     [](const Sharing::Slots& a, const Sharing::Slots& b) { return a.key < b.key; });
    for (size_t g = 0; g < s->slots.size(); g++) {
        for (WordSlot* slot : s->slots[g].slots) s->spreads.push_back({slot, g});
        if (g < Member::MOST_SLOTS) s->recorded = s->spreads.size();
    }
    // The form holds the base's cells: a change of the base, its new
    // bindings or its node freed, ends it as a change of a block it decoded
    // does.
    dependents[f->node].push_back(f);
    dependent_nodes.set(f->node);
    Member base;
    base.form = f;
    for (int32_t k = 0; k < s->key_count; k++) base.values[k] = s->keys[k];
    f->sharing = s.release();
    note_member(f, f->node, base);
    return true;
}


// The slots of the groups of s from the group `from` on found anew, those
// of one context in a row; the member m, where recorded, keeps the first
// few.
template <bool recorded>
[[gnu::noinline]] void find_group_slots(const Sharing& s, const Node* values, size_t from, Member* m) {
    for (size_t g = from, n = s.slots.size(); g < n;) {
        int32_t key = s.slots[g].key;
        const ContextSlots context(values[key]);
        do {
            const Sharing::Slots& same = s.slots[g];
            context.keep(same.index, same.slots.data(), same.slots.data() + same.slots.size());
            if (recorded && g < Member::MOST_SLOTS) m->slots[g] = *same.slots[0];
        } while (++g < n && s.slots[g].key == key);
    }
}

// The copy the form is bound to is left: marked as one that ran (SEEN), so
// that its next run records it as a member. A copy taken on its first run
// whose mark (SERIES_CODE) is the form's alone is given back unmarked, its
// run noted with its copy note instead: a collection that frees it then
// has nothing to drop, as for a copy that never ran.
[[gnu::noinline]] void give_back(Form* f) {
    Node old = f->node;
    f->fresh = false;
    made_entry(old) = nullptr;
    notes.at(old).ran = true;
    if (!dependent_q(old) && !part_nodes.test(old) && !member_at(old) && !parse::rules_q(old))
        memory::buffer_of(old)->flags &= ~SERIES_CODE;
}
ZUV_IN_LINE void leave_copy(Form* f) {
    if (f->fresh) give_back(f);
    else made_entry(f->node) = SEEN;
}

// The form's expressions take the member's bindings and nodes, and the
// slots kept for the words among them are found again, once for each slot
// (the member keeps those it found while no kept buffer has moved).
// The era does not move: what was kept for a slot is kept with its address
// (a call's site, a plan), or goes with the copy (named_at, cleared here, as
// the slots of a group serve words of different roles).
// A copy that runs once (not recorded, m null) keeps none of them.
// Read in line where a member takes its form at a call (take_as_member).
template <bool recorded>
ZUV_IN_LINE void bind_here(Form* f, Node node, const Node* values, Member* m) {
    Sharing& s = *f->sharing;
    for (const Sharing::Variable& v : s.variables) *v.word = values[v.key];
    // A key or two (a method's object and its own context), most often:
    // copied in line, as the library call would cost more than the copy.
    Node* bound = f->bound.get();
    if (int32_t n = s.key_count; n <= 2) {
        if (n > 0) bound[0] = values[0];
        if (n > 1) bound[1] = values[1];
    } else {
        std::memcpy(bound, values, size_t(n) * sizeof(Node));
    }
    size_t g = 0;
    if (recorded && m->slots_at == memory::relocations) {
        // The record's slots were kept with no era seen (named_at cleared).
        const Sharing::Spread* to = s.spreads.data();
        for (const Sharing::Spread* end = to + s.recorded; to != end; to++) *to->slot = m->slots[to->group];
        g = std::min(s.slots.size(), Member::MOST_SLOTS);
    }
    if (g < s.slots.size()) find_group_slots<recorded>(s, values, g, m);
    if (recorded) m->slots_at = memory::relocations;
    for (const Expr* x : s.picks) x->fields_at = ~uint64_t(0);
    leave_copy(f);
    f->node = node;
    made_entry(node) = f;  // form_for found node's entry
}

template <bool recorded>
void bind_to(Form* f, Node node, const Node* values, Member* m) {
    bind_here<recorded>(f, node, values, m);
}

// node, matched, takes the form. A copy that ran before is recorded, to be
// bound again without a match; one running for the first time (an object
// made and used once) is not, until it comes back.
// plain: no part of node was noted (note_parts), so that a copy not marked
// as code before is the form's alone to give back (leave_copy).
bool enter(Form* f, Node node, const Node* values, bool ran, bool plain) {
    SeriesBuffer* b = memory::buffer_of(node);
    bool fresh = plain && !(b->flags & SERIES_CODE);
    b->flags |= SERIES_CODE;
    if (!ran) {
        bind_to<false>(f, node, values, nullptr);
        f->fresh = fresh;
        return true;
    }
    Member joined;
    joined.form = f;
    std::copy_n(values, f->sharing->key_count, joined.values);
    note_member(f, node, joined);
    Member* m = member_at(node);
    bind_to<true>(f, node, m->values, m);
    return true;
}

// The cells from `to` match the base's as match_cells matches them, for a
// form shared by_cells: the same cells but for the keys', whose contexts or
// nodes give the member's values, one to one with each other and with the
// base's contexts and nodes that are no key. False where they do not.
bool match_by_cells(const Form* f, const Sharing& s, const Cell* to, Node* values) {
    const Cell* from = f->cells.data();
    int32_t at = 0;
    auto same_until = [&](int32_t end) {
        for (; at < end; at++)
            if (!same_cell_q(from[at], to[at])) return false;
        return true;
    };
    for (const Sharing::KeyCell& kc : s.key_cells) {
        if (!same_until(kc.index)) return false;
        const Cell& a = from[kc.index];
        const Cell& b = to[kc.index];
        at = kc.index + 1;
        // The cell but for the key's context (w1) or node (w2).
        if (a.header != b.header || a.w3 != b.w3 || (kc.node ? a.w1 != b.w1 : a.w2 != b.w2)) return false;
        if (kc.key < 0) continue;
        Node v = kc.node ? b.w2 : b.w1;
        if (!kc.first) {
            if (values[kc.key] != v) return false;
            continue;
        }
        if (!kc.node && v != a.w1) {
            // Another binding only to a context of the key's kind.
            if (!v || v == _context::global) return false;
            if (_context::cell_of(a.w1)->header != _context::cell_of(v)->header) return false;
        }
        values[kc.key] = v;
    }
    if (!same_until(int32_t(f->cells.size()))) return false;
    // One to one: no two keys of a kind, nor a key and a context or node the
    // base holds as it is, take the same value.
    for (int32_t k = 0; k < s.key_count; k++) {
        Node v = values[k];
        for (int32_t j = k + 1; j < s.key_count; j++)
            if (values[j] == v && s.key_node[j] == s.key_node[k]) return false;
        const std::vector<Node>& fixed = s.key_node[k] ? s.fixed_nodes : s.fixed_contexts;
        if (std::find(fixed.begin(), fixed.end(), v) != fixed.end()) return false;
    }
    return true;
}

// The joining copy's contexts hold the fields of the paths that began with
// self where the base's do: the same word at the same index.
bool own_fields_match(const Sharing& s, const Node* values) {
    for (const Sharing::OwnField& own : s.own_fields) {
        Node ctx = values[own.key];
        const Cell* c = _context::cell_of(ctx);
        if (_context::kind_of(c) != _context::KIND_OBJECT || _context::on_stack_q(c)) return false;
        auto index = int32_t(own.word->w3);
        if (_context::find_word_hinted(ctx, *own.word, index) != index) return false;
    }
    return true;
}

// The spots of s in cells (the base's, count of them, at path), the blocks
// the form decoded entered, each key and decoded block at its first place.
void find_spots(const Form* f, Sharing& s, const Cell* cells, int32_t count, std::vector<int32_t>& path,
                std::vector<bool>& found) {
    for (int32_t i = 0; i < count; i++) {
        const Cell& c = cells[i];
        path.push_back(i);
        if (int32_t k = key_of(s, c); k >= 0 && !found[size_t(k)]) {
            found[size_t(k)] = true;
            s.spots.push_back({path[0], {path.begin() + 1, path.end()}, k, s.key_node[k]});
        }
        if (_context::copied_code_q(type_of(&c))) {
            auto d = size_t(std::find(f->depends.begin(), f->depends.end(), Node(c.w2)) - f->depends.begin());
            if (d < f->depends.size() && !found[MOST_KEYS + d]) {
                found[MOST_KEYS + d] = true;
                s.spots.push_back({path[0], {path.begin() + 1, path.end()}, -1 - int32_t(d), true});
                find_spots(f, s, memory::cells_head(memory::buffer_of(c.w2)), detail::tail_of(c.w2), path, found);
            }
        }
        path.pop_back();
    }
}

// The stamp of the form's sharing, begun between its base and the copy
// joined that m maps, where both were replayed from one plan and are as
// copied (their decoded blocks too): 0 else.
uint32_t shared_stamp(Form* f, Node joined, const Mapping& m) {
    Sharing& s = *f->sharing;
    uint32_t stamp = stamp_as_copied(joined);
    if (!stamp || stamp != stamp_as_copied(s.base)) return 0;
    for (Node d : f->depends) {
        uint32_t part = stamp_as_copied(d);
        if (!part || part != stamp_as_copied(m.node(d))) return 0;
        s.depend_stamps.push_back(part);
    }
    std::vector<int32_t> path;
    std::vector<bool> found(MOST_KEYS + f->depends.size());
    find_spots(f, s, f->cells.data(), int32_t(f->cells.size()), path, found);
    if (std::find(found.begin(), found.begin() + s.key_count, false) != found.begin() + s.key_count ||
        std::find(found.begin() + MOST_KEYS, found.end(), false) != found.end())
        return 0;  // a key or a decoded block out of reach
    return stamp;
}

// The values of the keys and the decoded blocks (parts) of a copy of the
// stamp, read at the spots; false where a decoded block of it has changed.
// A block is entered only once its own spot found it as copied, so that
// every index read is one the base has.
bool take_spots(const Sharing& s, const Cell* to, Node* values, std::vector<Node>& parts) {
    parts.resize(s.depend_stamps.size());  // each one's spot writes it
    for (const Sharing::Spot& spot : s.spots) {
        const Cell* c = to + spot.top;
        for (int32_t i : spot.inner) c = memory::cells_head(memory::buffer_of(c->w2)) + i;
        if (spot.key >= 0) {
            values[spot.key] = spot.node ? c->w2 : c->w1;
            continue;
        }
        auto d = size_t(-1 - spot.key);
        if (stamp_as_copied(c->w2) != s.depend_stamps[d]) return false;
        parts[d] = c->w2;
    }
    return true;
}

// The decoded blocks of node, a member: a change of one ends its membership.
ZUV_IN_LINE void note_parts(Node node, const std::vector<Node>& parts) {
    for (Node part : parts) {
        member_parts.at(part) = node;
        part_nodes.set(part);
        memory::buffer_of(part)->flags |= SERIES_CODE;
    }
}

// node joins the family's form f when its cells, run from head to end, are
// the base's but for the keys (and the blocks the form decoded match
// alike): its values for the keys are recorded, and the parts the form
// decoded from it are noted so that a change of one ends its membership.
bool join(Form* f, Node node, int32_t head, int32_t end, bool ran) {
    if (detail::tail_of(node) != end) return false;
    const Cell* to = memory::cells_head(memory::buffer_of(node)) + head;
    Node values[MOST_KEYS];
    static std::vector<Node> parts;  // node's decoded blocks, by those of the base
    if (f->sharing && f->sharing->by_cells) {
        const Sharing& s = *f->sharing;
        if (!match_by_cells(f, s, to, values) || !own_fields_match(s, values)) return false;
        return enter(f, node, values, ran, true);
    }
    Mapping m;
    if (!match_cells(f, f->cells.data(), to, int32_t(f->cells.size()), m)) return false;
    for (Node d : f->depends)
        if (!m.has_node(d)) return false;  // a block it decoded that node does not hold
    if (!f->sharing) {
        if (!begin_sharing(f, m)) return false;
        // Two copies replayed from one plan differ only where it bound and copied.
        f->sharing->stamp = shared_stamp(f, node, m);
    }
    Sharing& s = *f->sharing;
    // Every difference must be a key's.
    for (int32_t k = 0; k < s.key_count; k++)
        values[k] = s.key_node[k] ? m.node(s.keys[k]) : m.context(s.keys[k]);
    auto key_q = [&s](Node from, bool node_key) {
        for (int32_t k = 0; k < s.key_count; k++)
            if (s.keys[k] == from && s.key_node[k] == node_key) return true;
        return false;
    };
    for (int32_t i = 0; i < m.context_count; i++)
        if (m.contexts[i].first != m.contexts[i].second && !key_q(m.contexts[i].first, false)) return false;
    for (int32_t i = 0; i < m.node_count; i++)
        if (m.nodes[i].first != m.nodes[i].second && !key_q(m.nodes[i].first, true) && s.held_q(m.nodes[i].first))
            return false;
    if (!own_fields_match(s, values)) return false;
    parts.clear();
    for (Node d : f->depends) parts.push_back(m.node(d));
    note_parts(node, parts);
    return enter(f, node, values, ran, parts.empty());
}

// The family's form f becomes node's for a run from head to end, a copy
// that is no member of it yet, once node joins. False, nothing done, where
// it cannot: a run uses it, it waits for a callee, or the cells differ.
ZUV_IN_LINE bool free_to_take_q(const Form* f, Node node, int32_t head, int32_t end) {
    return f->busy == 0 && !f->dead && !f->waiting && f->head == head && f->tail == end && f->node != node;
}

// A copy the family's plan replayed (stamp: its note's), still as copied,
// where the form was shared from two such copies: its keys' values are read
// at the spots with no match of its cells, as a member's are read from its
// record. A member (a copy that ran, and then joined) is taken as one before
// the family's form is looked at (take_as_member).
bool take_shared(Form* f, Node node, int32_t head, int32_t end, bool ran, const CopyNote& note) {
    if (!free_to_take_q(f, node, head, end)) return false;
    Sharing* s = f->sharing;
    ran |= note.ran;
    if (s && s->stamp && s->stamp == note.stamp && (memory::buffer_of(node)->flags & SERIES_AS_COPIED)) [[likely]] {
        if (detail::tail_of(node) != end) return false;
        Node values[MOST_KEYS];
        static std::vector<Node> parts;  // node's decoded blocks, by those of the base
        if (take_spots(*s, memory::cells_head(memory::buffer_of(node)) + head, values, parts)) {
            if (!s->own_fields.empty() && !own_fields_match(*s, values)) return false;
            if (!parts.empty()) note_parts(node, parts);
            return enter(f, node, values, ran, parts.empty());
        }
    }
    return join(f, node, head, end, ran);
}

// The shared form a member (a copy that ran and joined) takes, bound to it
// as its record says; null, nothing done, where node is none or its form
// cannot be taken now. A member's form lives while it is one (a form that
// goes takes its members' records with it).
ZUV_IN_LINE Form* take_as_member(Node node, int32_t head, int32_t end) {
    Member* m = member_at(node);
    if (!m) return nullptr;
    Form* f = m->form;
    if (!free_to_take_q(f, node, head, end)) return nullptr;
    bind_here<true>(f, node, m->values, m);
    return f;
}

// The form goes: out of the table and the lists of the series it was made
// from, freed now or, when a run still uses it, marked dead and freed when
// the last run ends.
void kill(Form* f) {
    bump_with_era(forms_made);
    if (!spec_met.empty()) spec_met.erase(f);
    forget_roaming(f);
    release_sharing(f);
    Form*& slot = entry_of(f->node);
    if (slot == f) slot = nullptr;
    for (Node d : f->depends) undepend(f, d);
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
    dependent_nodes.clear_all();
    forget_callees();
    drop_families();
    members.clear();
    member_records.clear_all();
    member_parts.clear_all();
    part_nodes.clear_all();
}

// memory::drop_code_hook: the series of node changed or went (its forms go,
// and the decoding PARSE keeps of it as a rule block).
void drop(Node node) {
    parse::forget_rules(node);
    if (node == 0) {
        drop_all();
        return;
    }
    if (pages[node >> NODE_SLOT_BITS]) {
        Form*& slot = entry_of(node);
        if (slot == SEEN) slot = nullptr;
        else if (slot) kill(slot);
    }
    // Most nodes dropped (the dead copies of a method, at each collection)
    // are in none of the maps below: their bits say so without a look-up.
    if (dependent_q(node)) {
        dependent_nodes.clear(node);
        auto found = dependents.find(node);
        if (found != dependents.end()) {
            std::vector<Form*> list = std::move(found->second);
            dependents.erase(found);
            for (Form* f : list) kill(f);
        }
    }
    notes.clear(node);
    if (member_at(node)) leave(node);
    if (part_nodes.test(node)) {
        part_nodes.clear(node);
        if (Node member = member_parts.get(node)) {
            member_parts.clear(node);
            // A part of the copy a shared form is bound to: the form goes.
            Form* bound = form_at(member);
            if (bound > SEEN && bound->sharing && bound->node == member) kill(bound);
            else leave(member);
        }
    }
    forget_callee(node);
}

// _context::copied_hook: copy, a block of code (or a path it holds), was
// copied from source for another object (its words bound alike to that
// object's contexts), by the plan of the stamp given where it was replayed.
void copied(Node source, Node copy, uint32_t stamp, bool code) {
    if (!code) {
        notes.at(copy) = CopyNote{0, stamp};  // no family: only its stamp is read
        return;
    }
    uint32_t& id = notes.at(source).family;
    if (!id) {
        id = COPIED_ONCE;
        // A node noted in an earlier life keeps nothing of it: a copy
        // flagged as copied always has its own stamp here.
        notes.clear(copy);
        return;
    }
    if (id == COPIED_ONCE) id = new_family();
    uint32_t family = id;  // the entry's page may be made below
    notes.at(copy) = CopyNote{family, stamp};
}

}  // namespace

#ifndef __OPTIMIZE__
void verify(const Form* f) {
    const SeriesBuffer* s = memory::buffer_of(f->node);
    bool same = (memory::used_bytes(s) >> 4) == f->tail;
    if (same && f->sharing) {
        // A member's cells are the base's but for the keys, as its record
        // (where it is recorded) maps them.
        Mapping m;
        auto found = members.find(f->node);
        same = match_cells(f, f->cells.data(), memory::cells_head(s) + f->head, int32_t(f->cells.size()), m);
        bool recorded = found != members.end() && found->second.form == f;
        for (int32_t k = 0; same && recorded && k < f->sharing->key_count; k++) {
            Node key = f->sharing->keys[k];
            same = found->second.values[k] == (f->sharing->key_node[k] ? m.node(key) : m.context(key));
        }
    } else if (same) {
        same = std::memcmp(memory::cells_head(s) + f->head, f->cells.data(), f->cells.size() * sizeof(Cell)) == 0;
    }
    if (!same) {
        std::fprintf(stderr, "*** compiled code outlived a change of its block (node %u)\n", f->node);
        std::abort();
    }
}
#endif

#ifndef __OPTIMIZE__
void audit_meaning(const WordSlot& cache) {
    const Cell& now = *cache.slot;
    Cell meaning{};  // a plain value: what kind does not matter here
    if (type_of(&now) == TYPE_UNSET) meaning.header = TYPE_UNSET;
    else if (meaning_type_q(now)) meaning = Cell{now.header & TYPE_MASK, now.w1, now.w2, now.w3};
    if (cache.meaning_era == era && std::memcmp(&meaning, &cache.meaning, sizeof meaning) != 0) {
        std::fprintf(stderr, "*** a word's meaning changed with no new era (a store past _context::store)\n");
        std::abort();
    }
    cache.meaning = meaning;
    cache.meaning_era = era;
}
#endif

Form* form_for(Node node, int32_t head, int32_t end) {
    Form*& slot = entry_here(node);
    Form* f = slot;
    if (f > SEEN) {
        if (f->head == head && f->tail == end && !ready_to_rebuild_q(f)) return f;
    } else {
        // A copy of a family runs: the form it is a member of, or the
        // family's, is taken, or made as the family's second run. Not while
        // a read in line is under way, which may be reading the family's
        // form: the copy is left to a run (nor is a form of its own made).
        // A body's head read ahead reads no form such a take binds.
        CopyNote note = notes.get(node);
        Family* fam = note.family && note.family != COPIED_ONCE ? &families[note.family] : nullptr;
        if ((reads_in_line & (READ_AHEAD - 1)) && ((fam && fam->roaming) || (f == SEEN && member_at(node))))
            return nullptr;
        if (Form* taken = f == SEEN ? take_as_member(node, head, end) : nullptr) return taken;
        if (fam && fam->roaming && take_shared(fam->roaming, node, head, end, f == SEEN, note))
            return fam->roaming;
        if (!f && mode == Mode::second_run && (!fam || !fam->seen || fam->roaming)) {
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
    bump_with_era(forms_made);
    if (f <= SEEN) {
        if (uint32_t id = family_at(node); id && !families[id].roaming) {
            families[id].roaming = made;
            made->family = id;
        }
    }
    return made;
}

int32_t reads_in_line = 0;

Form* made_form_for(Node node, int32_t head, int32_t end) {
    Form* f = entry_here(node);
    if (f > SEEN) return f->head == head && f->tail == end && !f->waiting ? f : nullptr;
    if (reads_in_line) return nullptr;  // as form_for: the family's form may be read
    if (Form* taken = f == SEEN ? take_as_member(node, head, end) : nullptr) [[likely]]
        return taken;
    CopyNote note = notes.get(node);
    Form* shared = note.family && note.family != COPIED_ONCE ? families[note.family].roaming : nullptr;
    return shared && take_shared(shared, node, head, end, f == SEEN, note) ? shared : nullptr;
}

Form*& entry_of(Node node) { return entry_here(node); }

void note_dependency(Form* form, Node node) {
    // Once for each node: a cell may be decoded more than once (an
    // expression tried again from a later cell).
    if (std::find(form->depends.begin(), form->depends.end(), node) != form->depends.end()) return;
    form->depends.push_back(node);
    std::vector<Form*>& list = dependents[node];
    // A spec form that writes bindings into node (its paths' places) writes
    // only its own copies of them: with another form holding copies too, it
    // binds as any block is bound.
    for (Form* other : list)
        if (!other->spec_paths.empty()) {
            other->spec_shape = 0;
            other->spec_paths.clear();
        }
    list.push_back(form);
    dependent_nodes.set(node);
    memory::buffer_of(node)->flags |= SERIES_CODE;
}

namespace {

// Whether an expression's cell is a bound word a new binding would reach.
bool bound_word_q(const Cell& c) {
    switch (type_of(&c)) {
        case TYPE_WORD: case TYPE_SET_WORD: case TYPE_GET_WORD: case TYPE_LIT_WORD: case TYPE_REFINEMENT:
            return c.w1 != 0;
        default: return false;
    }
}

// The copies x holds of bound words of the series its positions are in:
// its own cell, its operators' words and the word after it.
void add_uses(Expr* x, std::vector<Form::Use>& uses) {
    if (bound_word_q(x->cell)) uses.push_back({x->start, &x->cell, &x->slot});
    for (Op& op : x->ops) uses.push_back({op.at, &op.word, &op.slot});
    if (x->check_after) uses.push_back({x->next, &x->after, &x->after_slot});
}

// The uses of the form's bound words by position (Form::uses), made once.
void index_uses(Form* f) {
    std::vector<Form::Use>& uses = f->uses;
    uses.clear();
    for (Expr* x : f->exprs) add_uses(x, uses);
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

namespace {

// The set-word of f's block's own that starts at index (its one copy of that
// cell), else null.
Expr* own_set_word(const Form* f, int32_t index) {
    auto* e = const_cast<Expr*>(f->at[size_t(index - f->head)]);
    return e && e->kind == K_SET_WORD && e->start == index ? e : nullptr;
}

// Whether f may take new bindings of its block's words in place of being
// dropped: no run holds it, it is no family's shared form, and no other
// form decoded its block.
ZUV_IN_LINE bool rebindable_q(const Form* f, Node node) {
    if (f->busy > 0 || f->dead || f->sharing) return false;
    return !dependent_q(node) && !(part_nodes.test(node) && member_parts.get(node));
}

// f's words are about to take new bindings: what was decided from the old
// ones goes (the callers' judgement of its set-words, step code that took
// its words as they were bound: the form's own, and that of the loops whose
// blocks choose it, which know it by number).
void rebinding(Form* f) {
    if (f->judged) bump_with_era(forms_made);
    f->step_code.reset();
    f->step_code_at = ~uint64_t(0);
    if (f->in_steps) {
        f->in_steps = false;
        f->number = ++forms_numbered;
        bump_with_era(forms_made);
    }
}

// The uses of the word at index of f's block (its copies that are no
// set-word of the block's own) take the binding (ctx, word_index); the
// slots they kept are forgotten.
void take_uses(Form* f, int32_t index, uint32_t word_index, Node ctx) {
    size_t k = size_t(index - f->head);
    if (f->uses_from.empty()) index_uses(f);
    for (int32_t u = f->uses_from[k]; u < f->uses_from[k + 1]; u++) {
        Form::Use& use = f->uses[size_t(u)];
        use.cell->w1 = ctx;
        use.cell->w3 = word_index;
        *use.slot = WordSlot{};
    }
}

// The set-word of the block's own e takes the binding (ctx, word_index),
// its slot found through slots (ctx's).
ZUV_IN_LINE void take_set_word(Expr* e, uint32_t word_index, Node ctx, const ContextSlots& slots) {
    e->cell.w1 = ctx;
    e->cell.w3 = word_index;
    e->slot.local = false;
    slots.keep(int32_t(word_index), e->slot);
}

// Whether f holds a copy of each place's word that a new binding can reach:
// its cell was bound when the form was made (else the walker took that
// expression, and the expression before it did not look at the word), and,
// where the form decoded parens or blocks in place, it is a set-word of
// the form's own.
template <class Place>
bool places_taken_q(const Form* f, const Place* places, int32_t count) {
    bool own_only = !f->depends.empty();
    auto span = uint32_t(f->tail - f->head);
    for (int32_t p = 0; p < count; p++) {
        auto k = uint32_t(places[p].i - f->head);
        if (k >= span || f->cells[k].w1 == 0) return false;
        if (own_only && !own_set_word(f, places[p].i)) return false;
    }
    return true;
}

// An expression of a form that holds copies of the words of a path the
// form decoded in place from its own block, and the path's head index.
struct PathCopy {
    Expr* x;
    int32_t head;
};

// The copies of node's words that the expressions of f hold, into out: a
// read or a store of the whole path, its elements copied one for one
// (items), or of a field of self (self/x, self/p/x), its elements after
// self copied (the field's word its head, or the cell of a K_WORD). False
// where f holds copies that cannot be told apart so: a call through the
// path, a paren element, or a block or paren decoded in place (whose
// expressions start in another series).
bool path_copies(const Form* f, Node node, std::vector<PathCopy>& out) {
    auto path_q = [](const Cell& c) {
        uint32_t type = type_of(&c);
        return type == TYPE_PATH || type == TYPE_SET_PATH || type == TYPE_GET_PATH || type == TYPE_LIT_PATH;
    };
    auto span = size_t(f->tail - f->head);
    for (Node d : f->depends) {
        bool own_path = false;
        for (size_t k = 0; k < span && !own_path; k++)
            own_path = f->cells[k].w2 == d && path_q(f->cells[k]);
        if (!own_path) return false;
    }
    for (Expr* x : f->exprs) {
        auto k = size_t(x->start - f->head);
        if (k >= span) return false;
        const Cell& c = f->cells[k];
        if (c.w2 != node || !path_q(c)) continue;
        if (x->kind == K_WALK || x->kind == K_CONST) continue;  // no copy of its words
        int32_t head = std::max(int32_t(c.w1), 0);
        int32_t length = detail::tail_of(node) - head;
        bool whole = (x->kind == K_PATH || x->kind == K_SET_PATH) &&
                     int32_t(x->items.size()) + (x->own_field ? 1 : 0) == length;
        bool self_word = x->kind == K_WORD && x->own_field && length == 2;
        if (!(whole || self_word) || !x->rare->elements.empty()) return false;
        out.push_back({x, head});
    }
    return true;
}

// The copies of the words of node, a paren f decoded in place, that f's
// expressions hold (each use's `at` its word's index in node), into out.
// Each expression is reached from the block's own by the series its
// positions are in (a paren's arguments are in the paren's), so that
// positions of different series are never taken for one another. False
// where f holds copies this cannot tell apart: an expression of another
// kind than a constant, a word, a get-word, a set-word, a call or a paren,
// one holding cells of other series (paths, literal blocks, refinements),
// or one not reached so.
bool paren_uses(const Form* f, Node node, std::vector<Form::Use>& out) {
    size_t reached = 0;
    bool met = false;
    auto visit = [&](auto& self, const Expr* x, Node series) -> bool {
        reached++;
        switch (x->kind) {
            case K_CONST: case K_WORD: case K_GET_WORD: case K_SET_WORD: case K_CALL: case K_PAREN: break;
            default: return false;
        }
        const Expr::Rare& rare = *x->rare;
        if (x->own_field || !x->items.empty() || !rare.elements.empty() || !rare.inner.empty() || !rare.flag_words.empty())
            return false;
        auto* own = const_cast<Expr*>(x);
        if (series == node) add_uses(own, out);
        Node inner = x->kind == K_PAREN ? Node(x->cell.w2) : series;
        if (x->kind == K_PAREN && inner == node) met = true;
        for (const Expr* a : x->args)
            if (!self(self, a, inner)) return false;
        for (const Op& op : x->ops)
            if (op.right && !self(self, op.right, series)) return false;
        return true;
    };
    for (const Expr* x : f->top)
        if (!visit(visit, x, f->node)) return false;
    return met && reached == f->exprs.size();
}

// The copy x holds of its path's element k (0: the head), or null.
Cell* element_copy(Expr* x, int32_t k) {
    int32_t j = k - (x->own_field ? 1 : 0);  // self is not copied
    if (j < 0) return nullptr;
    if (x->kind == K_WORD) return j == 0 ? &x->cell : nullptr;
    return size_t(j) < x->items.size() ? &x->items[size_t(j)] : nullptr;
}

// Whether the copies of c take the new bindings of places (those of c's
// path): a field of self takes them only where self and the field's word
// are bound anew together (the path then names the new object's field);
// where self keeps its binding, so does the copy (the path still names
// the old object's field, whatever binding its later words take). False
// where self is bound anew but the field's word is not.
bool takes_places_q(const PathCopy& c, const _context::WordPlace* places, int32_t count, bool* self_bound) {
    *self_bound = false;
    if (!c.x->own_field) return true;
    bool field = false;
    for (int32_t p = 0; p < count; p++) {
        if (places[p].i == c.head) *self_bound = places[p].index == -1;
        if (places[p].i == c.head + 1) field = true;
    }
    return !*self_bound || field;
}

// The copies of c take the binding (ctx, index) of the element at place i.
void take_place(const PathCopy& c, int32_t i, Node ctx, int32_t index) {
    int32_t k = i - c.head;
    if (Cell* copy = element_copy(c.x, k)) {
        copy->w1 = ctx;
        copy->w3 = uint32_t(index);
        if (copy == &c.x->cell || (!c.x->items.empty() && copy == &c.x->items[0])) c.x->slot = WordSlot{};
    }
    c.x->fields_at = ~uint64_t(0);
}

// rebound for the words of a path that no form was made from, which forms
// decoded in place from their blocks (a spec's `x: p/1` where p is a field
// of the object made): each such form takes the new bindings in its copies
// of the path's elements, as rebound's forms take their own words', and the
// path is not dropped. False, nothing done, where one of them cannot.
bool path_rebound(Node node, const _context::WordPlace* places, int32_t count, Node ctx) {
    if (part_nodes.test(node) && member_parts.get(node)) return false;
    auto found = dependents.find(node);
    if (found == dependents.end()) return false;
    static std::vector<PathCopy> copies;
    static std::vector<size_t> ends;  // where each form's copies end in copies
    static std::vector<Form::Use> uses;  // the copies of a paren's words, all forms'
    copies.clear();
    ends.clear();
    uses.clear();
    for (Form* d : found->second) {
        if (!rebindable_q(d, d->node)) return false;
        size_t was = copies.size();
        if (!path_copies(d, node, copies)) {
            copies.resize(was);
            if (!paren_uses(d, node, uses)) return false;
        }
        ends.push_back(copies.size());
    }
    // self bound anew names ctx's own object, as the copies of a field of
    // self were made for an object's context.
    const Cell* c = _context::cell_of(ctx);
    bool object = _context::kind_of(c) == _context::KIND_OBJECT && !_context::on_stack_q(c);
    bool self_bound;
    for (const PathCopy& copy : copies)
        if (!takes_places_q(copy, places, count, &self_bound) || (self_bound && !object)) return false;
    for (const Form::Use& use : uses)
        for (int32_t p = 0; p < count; p++)
            if (places[p].i == use.at) {
                use.cell->w1 = ctx;
                use.cell->w3 = uint32_t(places[p].index);
                *use.slot = WordSlot{};
            }
    size_t from = 0;
    for (size_t k = 0; k < ends.size(); k++) {
        rebinding(found->second[k]);
        for (size_t i = from; i < ends[k]; i++) {
            const PathCopy& c = copies[i];
            takes_places_q(c, places, count, &self_bound);
            if (c.x->own_field && !self_bound) continue;
            for (int32_t p = 0; p < count; p++) take_place(c, places[p].i, ctx, places[p].index);
        }
        from = ends[k];
    }
    return true;
}

}  // namespace

// _context::rebound_hook: bind gives words of one series new bindings to
// ctx (each place's cell and index). A form that runs no code now takes them
// in place of being dropped: every copy of each word its expressions hold
// takes the new binding, and the slots they kept are forgotten. Nothing
// else in the form was decided by the binding: what the word's value
// decided (a value read, a call of that shape, an operator) is checked
// again at each run, as for a value that changed. So a block bound afresh
// before each run (the spec of each object made) keeps its form. False,
// nothing done, where the form must go as for any change: it runs, another
// form decoded the block, or a word was unbound when the form was made (the
// walker took that expression, and the expression before it did not look
// at the word). A form that decoded parens or blocks in place takes a new
// binding only for a set-word that is one of its own expressions. The
// places are all looked at before any is taken.
bool rebound(const _context::WordPlace* places, int32_t count, Node ctx) {
    Node node = places->node;
    Form* f = form_at(node);
    if (f == SEEN) {
        // Run once so far, nothing made from it; a paren or path the forms
        // of other blocks decoded in place takes the binding in their copies.
        if (part_nodes.test(node) && member_parts.get(node)) return false;
        if (dependent_q(node) && !path_rebound(node, places, count, ctx)) return false;
        leave(node);  // a copy's new binding is matched again when it next joins
        return true;
    }
    if (!f) return dependent_q(node) && path_rebound(node, places, count, ctx);
    if (!rebindable_q(f, node) || !places_taken_q(f, places, count)) return false;
    rebinding(f);
    std::optional<ContextSlots> slots;  // looked up at the first set-word
    for (int32_t p = 0; p < count; p++) {
        int32_t index = places[p].i;
        auto word_index = uint32_t(places[p].index);
        if (Expr* e = own_set_word(f, index)) {
            // A set-word of the block's own: the one copy of its cell. Its
            // slot is found now, beside the others' (a spec's set-words,
            // bound to each new object before they run).
            if (!slots) slots.emplace(ctx);
            take_set_word(e, word_index, ctx, *slots);
        } else {
            take_uses(f, index, word_index, ctx);
        }
        Cell& copy = f->cells[size_t(index - f->head)];
        copy.w1 = ctx;
        copy.w3 = word_index;
    }
    return true;
}

namespace {

bool same_met_cell_q(const Cell& now, const Cell& then) {
    if (now.header != then.header || now.w2 != then.w2) return false;
    return _context::bindable_word_q(type_of(&now)) || (now.w1 == then.w1 && now.w3 == then.w3);
}

// The series met, in the order the binding walked them (each one's node
// read from cells found unchanged before it), as they were noted.
bool met_unchanged_q(const std::vector<MetSeries>& met) {
    for (const MetSeries& m : met) {
        const SeriesBuffer* b = memory::buffer_of(m.node);
        if ((b->flags & SERIES_CODE) || memory::length_of(b) != int32_t(m.cells.size())) return false;
        const Cell* now = memory::cells_head(b);
        for (size_t i = 0; i < m.cells.size(); i++)
            if (!same_met_cell_q(now[i], m.cells[i])) return false;
    }
    return true;
}

// A spec form found unable to note the binding of a shape (a series met
// that other forms decoded too, a place whose word it holds no copy of),
// and forms_made then: whether it can depends only on its cells, the
// places (fixed by the shape) and the forms that decoded the series met,
// so it is not looked at again for that shape while no form is made or
// dropped. Each object made from such a spec offers the same binding.
struct SpecRefused {
    Node node = 0;
    uint32_t shape = 0;
    const Form* form = nullptr;
    uint64_t forms = 0;
};
SpecRefused spec_refused[16];

bool note_spec_places(Form* f, Node node, const _context::WordPlace* places, int32_t count, const Node* series,
                      int32_t series_count, uint32_t shape);

// _context::spec_binding.bound: the block of node (from first to end) was
// bound as an object's spec to a context of shape, its words at places in
// the series the walk met (the spec's own first). Its form, where it holds
// every place's copy as rebound and path_rebound take them, notes them for
// that shape.
void spec_bound(Node node, int32_t first, int32_t end, const _context::WordPlace* places, int32_t count,
                const Node* series, int32_t series_count, uint32_t shape) {
    Form* f = form_at(node);
    if (f <= SEEN || f->dead || f->sharing || f->head != first || f->tail != end || f->spec_shape == shape) return;
    SpecRefused& refused = spec_refused[(node * 0x9E3779B1u) >> 28];
    if (refused.node == node && refused.shape == shape && refused.form == f && refused.forms == forms_made) return;
    if (!note_spec_places(f, node, places, count, series, series_count, shape))
        refused = SpecRefused{node, shape, f, forms_made};
}

// spec_bound's look: true where f noted the places for shape.
bool note_spec_places(Form* f, Node node, const _context::WordPlace* places, int32_t count, const Node* series,
                      int32_t series_count, uint32_t shape) {
    f->spec_shape = 0;
    f->spec_places.clear();
    f->spec_paths.clear();
    spec_met.erase(f);
    // Every series met but the spec's own (the first) must be a path or a
    // paren the form decoded, its one dependent: a change of it drops the
    // form, and no other form holds copies of its words that a new binding
    // written here would miss. One where the binding found no word needs
    // only the first: nothing is written there. A series no form decoded is
    // noted as met: its places are written there, while it stands as it was.
    static std::vector<_context::WordPlace> own;
    own.clear();
    for (int32_t p = 0; p < count; p++)
        if (places[p].node == node) own.push_back(places[p]);
    if (!places_taken_q(f, own.data(), int32_t(own.size()))) return false;
    static std::vector<PathCopy> copies;
    static std::vector<Form::Use> uses;
    static std::vector<_context::WordPlace> in_path;
    std::vector<MetSeries> met;
    for (int32_t k = 1; k < series_count; k++) {
        Node path = series[k];
        in_path.clear();
        for (int32_t p = 0; p < count; p++)
            if (places[p].node == path) in_path.push_back(places[p]);
        if (in_path.empty() && std::find(f->depends.begin(), f->depends.end(), path) != f->depends.end()) continue;
        auto found = dependents.find(path);
        if (found == dependents.end() && !(memory::buffer_of(path)->flags & SERIES_CODE)) {
            const SeriesBuffer* b = memory::buffer_of(path);
            const Cell* cells = memory::cells_head(b);
            met.push_back({path, std::vector<Cell>(cells, cells + memory::length_of(b))});
            for (const _context::WordPlace& p : in_path) f->spec_paths.push_back({path, p.i, p.index, nullptr, 0});
            continue;
        }
        copies.clear();
        uses.clear();
        if (found == dependents.end() || found->second.size() != 1 || found->second[0] != f ||
            (!path_copies(f, path, copies) && (copies.clear(), !paren_uses(f, path, uses)))) {
            f->spec_paths.clear();
            return false;
        }
        for (const _context::WordPlace& p : in_path) {
            f->spec_paths.push_back({path, p.i, p.index, nullptr, 0});
            for (const Form::Use& use : uses)
                if (use.at == p.i) f->spec_paths.push_back({path, p.i, p.index, nullptr, 0, use.cell, use.slot});
        }
        for (const PathCopy& c : copies) {
            bool self_bound;
            if (!takes_places_q(c, in_path.data(), int32_t(in_path.size()), &self_bound)) {
                f->spec_paths.clear();
                return false;
            }
            if (c.x->own_field && !self_bound) continue;
            for (const _context::WordPlace& p : in_path) f->spec_paths.push_back({path, p.i, p.index, c.x, c.head});
        }
    }
    for (const _context::WordPlace& p : own)
        f->spec_places.push_back({p.i, p.index, own_set_word(f, p.i), &f->cells[size_t(p.i - f->head)]});
    if (!met.empty()) spec_met[f] = std::move(met);
    f->spec_shape = shape;
    return true;
}

// _context::spec_binding.again: the block of node bound again as a spec, to
// ctx (of shape): where its form noted that binding for this shape and may
// take new bindings, the form and the block take them at the places noted
// (the places of a binding depend only on the words' spellings and types,
// which stand while the form does, and on the context's words, which its
// shape fixes; a place bound so already is written all the same).
bool spec_again(Node node, int32_t first, int32_t end, Node ctx, uint32_t shape) {
    Form* f = form_at(node);
    if (f <= SEEN || f->spec_shape != shape || f->head != first || f->tail != end || !rebindable_q(f, node))
        return false;
    if (!spec_met.empty()) {
        auto met = spec_met.find(f);
        if (met != spec_met.end() && !met_unchanged_q(met->second)) return false;
    }
    if (f->judged || f->step_code || f->step_code_at != ~uint64_t(0) || f->in_steps) [[unlikely]]
        rebinding(f);
    SeriesBuffer* b = memory::buffer_of(node);
    b->flags &= ~SERIES_AS_COPIED;  // its words are no longer as copied
    Cell* cells = memory::internal_cells(b);
    const ContextSlots slots(ctx);
    for (const Form::SpecPlace& p : f->spec_places) {
        auto word_index = uint32_t(p.index);
        cells[p.at].w1 = p.copy->w1 = ctx;
        cells[p.at].w3 = p.copy->w3 = word_index;
        if (p.set_word) [[likely]]
            take_set_word(p.set_word, word_index, ctx, slots);
        else
            take_uses(f, p.at, word_index, ctx);
    }
    for (const Form::PathPlace& p : f->spec_paths) {
        if (p.copy) {  // a paren's copy of the word
            p.copy->w1 = ctx;
            p.copy->w3 = uint32_t(p.index);
            *p.slot = WordSlot{};
            continue;
        }
        if (!p.x) {
            auto word_index = uint32_t(p.index);
            SeriesBuffer* path = memory::buffer_of(p.node);
            path->flags &= ~SERIES_AS_COPIED;
            Cell& c = memory::internal_cells(path)[p.at];
            c.w1 = ctx;
            c.w3 = word_index;
            continue;
        }
        take_place({p.x, p.head}, p.at, ctx, p.index);
    }
    return true;
}

}  // namespace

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
    _context::spec_binding = {spec_bound, spec_again};
    _context::copied_hook = copied;
}

Form::~Form() = default;

Expr* ExprPool::make(size_t first) {
    if (blocks_.empty() || used_ == blocks_.back().capacity) {
        // Each block after the first doubles: few blocks for a large form.
        size_t capacity = blocks_.empty() ? std::clamp<size_t>(first, 4, 1024) : blocks_.back().capacity * 2;
        auto* exprs = static_cast<Expr*>(::operator new(capacity * sizeof(Expr)));
        auto* rares = static_cast<Expr::Rare*>(::operator new(capacity * sizeof(Expr::Rare)));
        blocks_.push_back(Block{exprs, rares, capacity});
        used_ = 0;
    }
    Block& b = blocks_.back();
    Expr::Rare* rare = new (&b.rares[used_]) Expr::Rare();
    Expr* e = new (&b.exprs[used_]) Expr(rare);
    used_++;
    count_++;
    return e;
}

ExprPool::~ExprPool() {
    size_t left = count_;
    for (const Block& b : blocks_) {
        size_t n = std::min(left, b.capacity);
        for (size_t i = 0; i < n; i++) {
            b.exprs[i].~Expr();
            b.rares[i].~Rare();
        }
        left -= n;
        ::operator delete(b.exprs);
        ::operator delete(b.rares);
    }
}

void free_form(Form* f) { delete f; }

}  // namespace zuv::interpreter::compiled
