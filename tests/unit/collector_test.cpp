#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "evaluator/interpreter.hpp"
#include "evaluator/stack.hpp"
#include "lexer/lexer.hpp"
#include "runtime/array.hpp"
#include "runtime/collector.hpp"
#include "runtime/cycles.hpp"
#include "runtime/gc_root.hpp"
#include "runtime/hash.hpp"
#include "runtime/memory.hpp"
#include "runtime/memory_frames.hpp"
#include "runtime/ownership.hpp"
#include "runtime/symbols.hpp"
#include "runtime/words.hpp"
#include "runtime/datatypes/block.hpp"
#include "runtime/datatypes/context.hpp"
#include "runtime/datatypes/integer.hpp"
#include "runtime/datatypes/series.hpp"
#include "runtime/datatypes/string.hpp"
#include "runtime/datatypes/word.hpp"
#include "tests/unit/fixture.hpp"
#include "tests/unit/value_helpers.hpp"

using namespace zuv;

namespace {

// Each test starts with the collector enabled, as after start-up; setups that
// must not collect switch it off around themselves.
struct Collector : ::testing::Test {
    void SetUp() override {
        test::ensure_runtime();
        collector::enabled = true;
    }
    void TearDown() override { collector::enabled = false; }
};

bool node_live(Node n) {
    NodeFrame* f = memory::node_frame_of(n);
    if (!f) return false;
    SeriesBuffer* slot = f->slots()[n & NODE_SLOT_MASK];
    return slot && !memory::slot_free_q(slot);
}

const Cell* cell_at(Node n, int32_t i) { return memory::cells_head(memory::buffer_of(n)) + i; }

Node garbage() { return memory::alloc_cells(1); }

int32_t series_frame_count() {
    int32_t n = 0;
    for (SeriesFrame* f = memory::record.series_first; f; f = f->next) n++;
    return n;
}

// A one-cell block holding the integer value, appended to holder.
Node append_boxed_integer(Cell* holder, int32_t value) {
    Cell box{};
    collector::Root keep(box);
    block::make_at(&box, 1);
    integer::make_in(&box, value);
    block::append_cell(holder, &box);
    return box.w2;
}

int32_t boxed_integer(Node box) { return int32_t(cell_at(box, 0)->w2); }

}  // namespace

TEST_F(Collector, RegisteredRootKeepsABlockAndPositionsReadItAfterCompaction) {
    static Cell held{};
    collector::add_root(&held);
    collector::enabled = false;  // the garbage must still be there when the collection runs
    Cell dead{};
    block::make_at(&dead, 1000);
    block::make_at(&held, 100);
    for (int32_t i = 0; i < 100; i++) integer::make_in(&held, i);
    Node node = held.w2;
    const SeriesBuffer* before = memory::buffer_of(node);

    collector::collect();

    EXPECT_FALSE(node_live(dead.w2));
    EXPECT_NE(memory::buffer_of(node), before) << "the dead block before it was squeezed out";
    EXPECT_EQ(held.w2, node);
    EXPECT_EQ(type_of(cell_at(node, 42)), TYPE_INTEGER);
    EXPECT_EQ(cell_at(node, 42)->w2, 42u);
    EXPECT_EQ(block::zs_length_q(&held), 100);
}

TEST_F(Collector, ContextWithValuesOnTheStackMarksOnlyItsWordTable) {
    collector::enabled = false;
    Node ctx = _context::create(3, true, false, 0, _context::KIND_FUNCTION);
    collector::Root keep(ctx);
    int32_t index = -1;
    int32_t symbol = symbol::intern(symbol::table, reinterpret_cast<const uint8_t*>("arg-one"), 7, false);
    _context::add_symbol(ctx, symbol, true, &index);
    // A node number where a stack index belongs: it must not be taken for a series.
    Node decoy = garbage();
    _context::set_values_word(ctx, decoy);
    Node words = _context::cell_of(ctx)->w1;

    collector::collect();
    _context::set_values_word(ctx, 0);

    EXPECT_FALSE(node_live(decoy));
    EXPECT_TRUE(node_live(words));
    EXPECT_EQ(_context::find_word(ctx, symbol, true), index);
}

TEST_F(Collector, SelfWordKeepsItsSeries) {
    collector::enabled = false;
    Cell target{};
    collector::Root keep_target(target);
    block::make_at(&target, 2);
    Cell text{};
    string::zs_make_at(&text, 8);
    string::concatenate_literal(&text, "kept");
    block::append_cell(&target, &text);
    Cell self_word{};
    collector::Root keep_word(self_word);
    word::make_bound(&self_word, TYPE_WORD, target.w2, sym::self, -1);
    Node series = target.w2;
    target = Cell{};  // the word is now the only holder

    collector::collect();

    ASSERT_TRUE(node_live(series));
    Cell inner = *cell_at(series, 0);
    EXPECT_EQ(test::text_of(&inner), "kept");
}

// Bytes of the series frames: their live data, their free room, their size.
struct FrameBytes {
    int64_t live = 0, room = 0, size = 0;
};
FrameBytes frame_bytes() {
    FrameBytes b;
    for (SeriesFrame* f = memory::record.series_first; f; f = f->next) {
        b.live += f->heap - f->first();
        b.room += f->end - f->heap;
        b.size += f->end - f->first();
    }
    return b;
}

int32_t node_frame_count() {
    int32_t n = 0;
    for (NodeFrame* f = memory::record.node_first; f; f = f->next) n++;
    return n;
}

// Node frames emptied by a collection stay as room for as many nodes as were
// made since the one before (or as are in use), so that the next burst of
// garbage reuses them; those beyond that room go back.
TEST_F(Collector, EmptiedNodeFramesStayAsRoomForTheNextBurstOfNodes) {
    auto free_slots = [] {
        int64_t free = 0;
        for (NodeFrame* f = memory::record.node_first; f; f = f->next) free += NODE_FRAME_SLOTS - f->used;
        return free;
    };
    auto used_nodes = [] {
        int64_t used = 0;
        for (NodeFrame* f = memory::record.node_first; f; f = f->next) used += f->used;
        return used;
    };
    collector::collect();
    collector::enabled = false;
    const int32_t before = node_frame_count();
    int64_t made = 0;
    for (; node_frame_count() < before + 12; made++) garbage();
    collector::collect();
    EXPECT_GE(free_slots(), made) << "room for as many nodes as were made";
    const int32_t kept = node_frame_count();
    for (int64_t i = 0; i < made; i++) garbage();
    EXPECT_EQ(node_frame_count(), kept) << "the next burst takes the kept slots";

    collector::collect();
    collector::collect();  // nothing made since the one before: only room for what is in use stays
    int64_t wanted = std::max<int64_t>(used_nodes(), NODE_FRAME_SLOTS);
    EXPECT_GE(free_slots(), wanted);
    EXPECT_LE(free_slots(), wanted + 2 * NODE_FRAME_SLOTS) << "the rest went back";
}

TEST_F(Collector, ACollectionLeavesRoomForWhatSurvivedAndReleasesTheRest) {
    // From a collected heap, garbage worth many frames.
    collector::collect();
    collector::enabled = false;
    const int32_t before = series_frame_count();
    while (series_frame_count() < before + 8) memory::alloc_cells(4000);
    SeriesFrame* last = memory::record.series_last;

    collector::collect();

    FrameBytes b = frame_bytes();
    int64_t wanted = std::max(b.live, MIN_ROOM_AFTER_COLLECTION);
    EXPECT_GE(b.room + memory::record.growth_allowance, wanted - wanted / 8) << "room for about as much as survived";
    // Emptied frames beyond that room went back: at most one frame over, besides the last one.
    EXPECT_LE(b.size, b.live + wanted + 2 * int64_t(SERIES_FRAME_MAX_SIZE));
    EXPECT_LT(series_frame_count(), before + 8);
    EXPECT_EQ(memory::record.series_last, last);  // the last frame stays, empty
    EXPECT_EQ(last->heap, last->first());
}

TEST_F(Collector, TheHeapGrowsByTheAllowanceBeforeCollectingAgain) {
    // Live data worth several frames: the next collection waits until about
    // as many bytes were allocated, rather than coming at the next full frame.
    collector::StressHold hold;  // the stress build would collect at each allocation
    collector::enabled = false;
    Cell holder{};
    collector::Root keep(holder);
    block::make_at(&holder, 16);
    for (int32_t i = 0; i < 200; i++) {
        Cell chunk{};
        block::make_at(&chunk, 4000);
        block::append_cell(&holder, &chunk);
    }
    collector::enabled = true;
    collector::collect();
    FrameBytes b = frame_bytes();
    int64_t free_bytes = b.room + memory::record.growth_allowance;
    ASSERT_GE(free_bytes, b.live - b.live / 8);
    uint32_t cycles = collector::series_cycles;
    // Half of it, since the tails of frames too short for a buffer stay unused.
    for (int64_t n = 0; n < free_bytes / 2; n += 4000 * 16 + BUFFER_OVERHEAD) memory::alloc_cells(4000);
    EXPECT_EQ(collector::series_cycles, cycles);
    for (int32_t i = 0; i < 1000 && collector::series_cycles == cycles; i++) memory::alloc_cells(4000);
    EXPECT_GT(collector::series_cycles, cycles) << "the allowance used up, a full heap collects";
}

TEST_F(Collector, FullFrameMakesANewFrameOnlyWhileDisabled) {
    collector::enabled = false;
    uint32_t cycles = collector::series_cycles;
    int32_t frames = series_frame_count();
    while (series_frame_count() == frames) memory::alloc_cells(4000);
    EXPECT_EQ(collector::series_cycles, cycles);

    collector::enabled = true;
    for (int32_t i = 0; i < 1000 && collector::series_cycles == cycles; i++) memory::alloc_cells(4000);
    EXPECT_GT(collector::series_cycles, cycles) << "a frame with no room collects first";
}

TEST_F(Collector, LiveDataMovesIntoTheFreeTailOfThePrecedingFrame) {
    collector::enabled = false;
    Cell holder{};
    collector::Root keep(holder);
    block::make_at(&holder, 16);
    int32_t frames = series_frame_count();
    // Garbage fills the current frame up; then live boxes land in a new frame.
    while (series_frame_count() == frames) memory::alloc_cells(2000);
    SeriesFrame* second = memory::record.series_last;
    Node boxes[10];
    for (int32_t i = 0; i < 10; i++) boxes[i] = append_boxed_integer(&holder, i);
    ASSERT_TRUE(collector::in_frames_q(memory::buffer_of(boxes[9]), 1));

    collector::collect();

    for (int32_t i = 0; i < 10; i++) {
        EXPECT_EQ(boxed_integer(boxes[i]), i);
        EXPECT_LT(reinterpret_cast<uint8_t*>(memory::buffer_of(boxes[i])), reinterpret_cast<uint8_t*>(second))
            << "box " << i << " went back into the first frame";
    }
    EXPECT_EQ(memory::record.series_last, second);  // the last frame stays, empty
    EXPECT_EQ(second->heap, second->first());
}

// Live and dead buffers of many sizes over several frames: the live runs
// fill the room of the frame before them, split where a buffer no longer
// fits there (also where the room left is still worth filling but smaller
// than the buffer), and slide down in their own frame; every block keeps
// its cells.
TEST_F(Collector, LiveRunsOfManySizesSplitBetweenTheRoomBeforeThemAndTheirOwnFrame) {
    collector::enabled = false;
    Cell holder{};
    collector::Root keep(holder);
    block::make_at(&holder, 512);
    const int32_t frames = series_frame_count();
    uint32_t seed = 12345;
    std::vector<int32_t> lengths;
    while (series_frame_count() < frames + 3) {
        seed = seed * 1103515245u + 12345u;
        int32_t n = 1 + int32_t((seed >> 8) % 6000);
        if ((seed >> 4) % 3 == 0) {
            memory::alloc_cells(n);  // dead
            continue;
        }
        Cell b{};
        collector::Root keep_b(b);
        block::make_at(&b, n);
        for (int32_t j = 0; j < n; j++) integer::make_in(&b, int32_t(lengths.size()));
        block::append_cell(&holder, &b);
        lengths.push_back(n);
    }
    collector::enabled = true;
    for (int32_t round = 0; round < 2; round++) {
        collector::collect();
        for (size_t i = 0; i < lengths.size(); i++) {
            Node n = cell_at(holder.w2, int32_t(i))->w2;
            ASSERT_EQ(memory::length_of(memory::buffer_of(n)), lengths[i]) << "block " << i;
            for (int32_t j = 0; j < lengths[i]; j++)
                ASSERT_EQ(int32_t(cell_at(n, j)->w2), int32_t(i)) << "block " << i << " cell " << j;
        }
    }
}

TEST_F(Collector, AMillionNestedBlocksMarkWithoutRecursion) {
    collector::enabled = false;
    Cell chain{};
    collector::Root keep(chain);
    block::make_at(&chain, 1);
    integer::make_in(&chain, 7);
    constexpr int32_t DEPTH = 1000000;
    for (int32_t i = 0; i < DEPTH; i++) {
        Cell outer{};
        block::make_at(&outer, 1);
        block::append_cell(&outer, &chain);
        chain = outer;
    }

    collector::collect();

    Cell c = chain;
    for (int32_t i = 0; i < DEPTH; i++) c = *cell_at(c.w2, 0);
    EXPECT_EQ(type_of(cell_at(c.w2, 0)), TYPE_INTEGER);
    EXPECT_EQ(cell_at(c.w2, 0)->w2, 7u);
}

TEST_F(Collector, UnreachableSeriesAreFreedAndTheirNodesReused) {
    // From a collected heap: start-up's own garbage would free nodes too.
    collector::collect();
    collector::enabled = false;
    collector::collect();  // start-up's garbage goes first: dead is the only node freed below
    Node dead = garbage();
    Cell kept{};
    collector::Root keep(kept);
    block::make_at(&kept, 1);
    collector::collect();
    EXPECT_FALSE(node_live(dead));
    EXPECT_TRUE(node_live(kept.w2));
    EXPECT_EQ(garbage(), dead) << "a freed node is the first one handed out again";
}

TEST_F(Collector, MarkCallbacksAndRootNodesKeepTheirSeries) {
    collector::enabled = false;
    static Node by_node = 0;
    static Cell by_callback{};
    collector::add_root_node(&by_node);
    by_node = memory::alloc_cells(2);
    block::make_at(&by_callback, 1);
    auto callback = [] { collector::mark_cell(&by_callback); };
    collector::add_mark_callback(callback);
    collector::collect();
    EXPECT_TRUE(node_live(by_node));
    EXPECT_TRUE(node_live(by_callback.w2));

    collector::remove_mark_callback(callback);
    Node was = by_callback.w2;
    collector::collect();
    EXPECT_FALSE(node_live(was));
}

namespace {

// What the evacuation test keeps outside the machine stack: a node named by a
// word of the stack keeps its frame from being evacuated.
struct SparseFrame {
    Cell holder{};         // a block of 4,998 one-cell boxes (plus one slot of garbage)
    Cell global_holder{};  // a registered global holding box 1
    Node local = 0;        // box 2, held through a Root guard
    Node owners = 0;       // a weak table keyed by box 0
    Node integers = 0;     // a table keyed by box 4
    Node room_keeper = 0;
    Node boxes[5] = {};    // boxes 0-4 as first made
    uint32_t number = 0;   // the sparse frame's number
};
SparseFrame sparse_frame;

// Fills node frames until the boxes get a frame of their own with 4,999 slots
// in use, and names its nodes from every kind of holder.
__attribute__((noinline)) void make_sparse_frame() {
    SparseFrame& s = sparse_frame;
    collector::enabled = false;
    block::make_at(&s.holder, 5000);
    s.integers = hash::make_table(16, nullptr, hash::KIND_INTEGER, 1);
    s.owners = hash::make_table(16, nullptr, hash::KIND_OWNERSHIP, 1);
    // Garbage fills the node frames there are; the boxes then fill a frame of their own.
    NodeFrame* last = memory::record.node_last;
    while (memory::record.node_last == last) garbage();
    // A frame of garbage more, kept by one live node: once collected it has
    // room for the evacuated boxes, however full the boot records leave the
    // first frames.
    last = memory::record.node_last;
    s.room_keeper = garbage();
    while (memory::record.node_last == last) garbage();
    NodeFrame* sparse = memory::record.node_last;
    s.number = sparse->number;
    constexpr int32_t BOXES = 4999;
    for (int32_t i = 0; i < BOXES - 1; i++) append_boxed_integer(&s.holder, i);  // one slot holds garbage
    ASSERT_EQ(sparse->used, BOXES);
    while (sparse->free_first >= 0) garbage();
    for (int32_t i = 0; i < 5; i++) s.boxes[i] = cell_at(s.holder.w2, i)->w2;
    ASSERT_EQ(s.boxes[0] >> NODE_SLOT_BITS, s.number);
    s.global_holder = *cell_at(s.holder.w2, 1);
    s.local = s.boxes[2];
    cycles::reset();
    cycles::push(s.boxes[3]);
    integer::make_at(hash::put_address_key(s.integers, s.boxes[4]), 44);
    hash::put_address_key(s.owners, s.boxes[0]);
}

// A collection while this call's own frame names the nodes a and b.
__attribute__((noinline)) void collect_naming(Node a, Node b) {
    volatile Node named[2] = {a, b};
    collector::collect();
    (void)named;
}

// Overwrites the stack below the caller's frame, so that no dead slot of an
// earlier call (which an optimised frame may leave as it was) still names a node.
__attribute__((noinline)) void scrub_stack() {
    volatile uint8_t bytes[16384];
    for (size_t i = 0; i < sizeof bytes; i++) bytes[i] = 0;
}

}  // namespace

// A frame with 4,999 nodes in use, unchanged over six collections, while
// more than 10,000 slots are free elsewhere, is emptied into other frames
// by the next collection (one that an allocation or recycle runs) and
// released; every holder of its nodes sees the new nodes. While a word of
// the machine stack names one of its nodes, it stays.
TEST_F(Collector, SparseStableNodeFrameIsEvacuatedAndEveryHolderForwarded) {
    SparseFrame& s = sparse_frame;
    collector::add_root(&s.holder);
    collector::add_root(&s.global_holder);
    collector::Root keep_integers(s.integers, collector::hash_table);
    collector::Root keep_room(s.room_keeper);
    collector::Root keep_local(s.local);
    collector::set_owners_table(&s.owners);
    // The runtime's own owners table lives through the test and is registered
    // again however the test ends.
    collector::Root keep_runtime_owners(ownership::owners, collector::hash_table);
    struct RestoreOwners {
        ~RestoreOwners() { collector::set_owners_table(&ownership::owners); }
    } restore_owners;
    make_sparse_frame();
    if (HasFatalFailure()) return;

    // One collection frees the garbage, six more find the frame unchanged.
    collector::enabled = true;
    uint32_t evacuations = collector::nodes_cycles;
    for (int32_t i = 0; i < 7; i++) collector::collect();
    EXPECT_EQ(collector::nodes_cycles, evacuations);
    ASSERT_NE(memory::node_frame_of(s.boxes[0]), nullptr);
    // A node of it on the machine stack keeps it as it is (the frame that
    // gives it room is kept so too).
    collect_naming(s.boxes[4], s.room_keeper);
    ASSERT_NE(memory::node_frame_of(s.boxes[0]), nullptr);
    EXPECT_EQ(cell_at(s.holder.w2, 0)->w2, s.boxes[0]);
    // Named nowhere on the stack, it is emptied and released.
    scrub_stack();
    collector::collect_if_enabled();
    EXPECT_GT(collector::nodes_cycles, evacuations);
    EXPECT_EQ(memory::node_frame_of(s.boxes[0]), nullptr) << "the evacuated frame is released";

    Node moved_0 = cell_at(s.holder.w2, 0)->w2;
    for (int32_t i = 0; i < 4998; i++) {
        Node box = cell_at(s.holder.w2, i)->w2;
        ASSERT_NE(box >> NODE_SLOT_BITS, s.number);
        ASSERT_EQ(boxed_integer(box), i);
    }
    EXPECT_EQ(s.global_holder.w2, cell_at(s.holder.w2, 1)->w2);
    EXPECT_NE(s.global_holder.w2, s.boxes[1]);
    EXPECT_EQ(s.local, cell_at(s.holder.w2, 2)->w2);
    EXPECT_TRUE(cycles::visited_q(cell_at(s.holder.w2, 3)->w2));
    cycles::reset();
    // Tables keyed by node rehash through their stamps and find the new keys.
    Cell* found = hash::get_address_key(s.integers, cell_at(s.holder.w2, 4)->w2);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->w2, 44u);
    EXPECT_NE(hash::get_address_key(s.owners, moved_0), nullptr);
    EXPECT_EQ(hash::get_address_key(s.owners, s.boxes[0]), nullptr);
}


TEST_F(Collector, PendingErrorArgumentsAreRoots) {
    collector::enabled = false;
    Cell arg{};
    block::make_at(&arg, 1);
    std::string raised = test::raised([&] { fire(ErrorCategory::script, "expect-arg", &arg); });
    ASSERT_EQ(raised, "script/expect-arg");
    collector::collect();
    EXPECT_TRUE(node_live(runtime::pending_error().args[0].w2));
}

// ---- the runtime's own code under collections ----------------------------
//
// These build values through the datatypes with the collector enabled and
// every input rooted. In the GC-stress build each allocation inside them
// collects and moves every buffer, so a raw pointer held across one shows
// up here as a wrong result or a sanitizer report.

namespace {

std::string molded(Cell* value) {
    Cell out{};
    collector::Root keep(out);
    string::zs_make_at(&out, 16);
    block::mold(value, &out, false, false, false, nullptr, INT32_MAX, 0);
    return test::text_of(&out);
}

}  // namespace

TEST_F(Collector, BlocksAndStringsBuiltWhileCollecting) {
    Cell b{};
    collector::Root keep(b);
    block::make_at(&b, 1);
    for (int32_t i = 0; i < 40; i++) {
        Cell s{};
        collector::Root keep_s(s);
        string::zs_make_at(&s, 1);
        string::concatenate_literal(&s, "item-");
        string::append_char(&s, uint32_t('a' + i % 26));
        block::append_cell(&b, &s);
        append_boxed_integer(&b, i);
    }
    Cell copy{};
    collector::Root keep_copy(copy);
    block::clone(&b, &copy, true, false);
    block::append_cell(&b, &b);  // the source lies in the block that grows
    collector::collect();
    std::string text = molded(&b);
    EXPECT_EQ(text.substr(0, 22), "[\"item-a\" [0] \"item-b\"");
    EXPECT_EQ(text.substr(text.size() - 20), "\"item-n\" [39] [...]]");

    block::truncate_at(&b, 80);
    EXPECT_EQ(molded(&copy), molded(&b));
    EXPECT_NE(block::zs_abs_at(&copy, 1)->w2, block::zs_abs_at(&b, 1)->w2) << "the deep copy has its own inner blocks";
}

TEST_F(Collector, SymbolsWordsAndContextsMadeWhileCollecting) {
    Node ctx = _context::create(4, false, false, 0, _context::KIND_OBJECT);
    collector::Root keep(ctx);
    for (int32_t i = 0; i < 60; i++) {
        std::string name = "gc-word-" + std::to_string(i);
        Cell word = word::from_c_string(name.c_str());
        collector::Root keep_word(word);
        Cell value{};
        collector::Root keep_value(value);
        string::zs_make_at(&value, 4);
        string::concatenate_literal(&value, name.c_str());
        _context::put_value(ctx, &word, &value);
    }
    Node copy = _context::create(0, false, false, ctx, _context::KIND_OBJECT);
    collector::Root keep_copy(copy);
    collector::collect();
    for (int32_t i = 0; i < 60; i += 7) {
        std::string name = "gc-word-" + std::to_string(i);
        int32_t symbol = symbol::intern(symbol::table, reinterpret_cast<const uint8_t*>(name.data()),
                                        int32_t(name.size()), false);
        EXPECT_EQ(reinterpret_cast<const char*>(symbol::name_of(symbol)), name);
        int32_t index = _context::find_word(ctx, symbol, true);
        ASSERT_GE(index, 0);
        Cell value = *_context::value_slot(ctx, index);
        EXPECT_EQ(test::text_of(&value), name);
        EXPECT_EQ(_context::find_word(copy, symbol, true), index);
    }
}

TEST_F(Collector, IntegerKeyedTableGrowsWhileCollecting) {
    Node table = hash::make_table(4, nullptr, hash::KIND_INTEGER, 1);
    collector::Root keep(table, collector::hash_table);
    for (uint32_t k = 1; k <= 300; k++) integer::make_at(hash::put_address_key(table, k * 7919), int32_t(k));
    collector::collect();
    for (uint32_t k = 1; k <= 300; k++) {
        Cell* v = hash::get_address_key(table, k * 7919);
        ASSERT_NE(v, nullptr) << k;
        EXPECT_EQ(v->w2, k);
    }
}

TEST_F(Collector, TextWidensAndMoldsWhileCollecting) {
    Cell text{};
    collector::Root keep(text);
    string::zs_make_at(&text, 1);
    for (int32_t i = 0; i < 30; i++) string::concatenate_literal(&text, "ab\"c");
    string::append_char(&text, 0x3A9);    // two-byte units from here
    string::append_char(&text, 0x1F600);  // four-byte units
    Cell copy{};
    collector::Root keep_copy(copy);
    string::zs_make_at(&copy, 1);
    string::concatenate(&copy, &text, -1, 0, false, string::CONCAT_APPEND);
    string::concatenate(&copy, &text, 4, 0, false, string::CONCAT_INSERT);
    collector::collect();
    EXPECT_EQ(string::total_length(&copy), 4 + 30 * 4 + 2);
    EXPECT_EQ(string::char_at(&copy, 4 + 30 * 4 + 1), 0x1F600u);
    EXPECT_EQ(string::char_at(&copy, 3), uint32_t('c'));

    Cell holder{};
    collector::Root keep_holder(holder);
    block::make_at(&holder, 1);
    block::append_cell(&holder, &copy);
    std::string text_molded = molded(&holder);
    EXPECT_EQ(text_molded.substr(0, 10), "[{ab\"cab\"c");
}

TEST_F(Collector, SeriesCopiesAndArraysWhileCollecting) {
    Cell b{};
    collector::Root keep(b);
    block::make_at(&b, 1);
    for (int32_t i = 0; i < 50; i++) append_boxed_integer(&b, i);
    Cell result{};
    collector::Root keep_result(result);
    series::copy_range(&b, 5, 10, &result);
    ASSERT_EQ(block::zs_length_q(&result), 10);
    EXPECT_EQ(boxed_integer(block::zs_abs_at(&result, 0)->w2), 5);

    Node array = dyn_array::make(1, 4);
    collector::Root keep_array(array);
    for (uint32_t i = 0; i < 500; i++) dyn_array::append_int(array, i * 3);
    Node array_copy = dyn_array::copy(array);
    collector::Root keep_array_copy(array_copy);
    collector::collect();
    EXPECT_EQ(dyn_array::get_length(array_copy), 500);
    EXPECT_EQ(dyn_array::pick_int(array_copy, 500), 499u * 3);
}

TEST_F(Collector, SourceTextLoadsWhileCollecting) {
    const char* source = "[a b: [c \"str\" 12] x/y] (x/y/z 'w :v) \"t\" [[[1] 2] 3]";
    Cell result{};
    collector::Root keep(result);
    lexer::scan(&result, reinterpret_cast<const uint8_t*>(source), int32_t(std::strlen(source)), false, true, true,
                false, nullptr, nullptr, nullptr, nullptr);
    collector::collect();
    EXPECT_EQ(molded(&result), std::string("[") + source + "]");
}

TEST_F(Collector, InterpreterRunsWhileCollecting) {
    const char* source = "gc-a: [1 [2 \"three\"]] gc-b: 'gc-word gc-c: gc-a gc-d: (gc-b)";
    Cell code{};
    collector::Root keep(code);
    lexer::scan(&code, reinterpret_cast<const uint8_t*>(source), int32_t(std::strlen(source)), false, true, true,
                false, nullptr, nullptr, nullptr, nullptr);
    Cell* base = stack::top;
    interpreter::eval_block(&code, false);
    stack::top = base;
    collector::collect();
    Cell probe{};
    collector::Root keep_probe(probe);
    lexer::scan(&probe, reinterpret_cast<const uint8_t*>("[gc-c gc-d]"), 11, false, true, true, false, nullptr,
                nullptr, nullptr, nullptr);
    Cell values{};
    collector::Root keep_values(values);
    block::make_at(&values, 2);
    for (int32_t i = 0; i < 2; i++) {
        Cell value = *word::value_cell(block::zs_abs_at(block::zs_abs_at(&probe, 0), i));
        block::append_cell(&values, &value);
    }
    EXPECT_EQ(molded(&values), "[[1 [2 \"three\"]] gc-word]");
}

#ifdef ZUV_GC_STRESS
TEST_F(Collector, StressBuildMovesEveryBufferAtEachAllocation) {
    Cell b{};
    collector::Root keep(b);
    block::make_at(&b, 4);
    const SeriesBuffer* before = memory::buffer_of(b.w2);
    const char* period = std::getenv("ZUV_GC_STRESS_PERIOD");
    for (int32_t i = 0, n = period ? std::atoi(period) : 1; i < std::max(n, 1); i++) memory::alloc_cells(1);
    EXPECT_NE(memory::buffer_of(b.w2), before);
}

TEST_F(Collector, StressHoldLeavesBuffersInPlaceUntilItEnds) {
    Cell b{};
    collector::Root keep(b);
    block::make_at(&b, 4);
    const SeriesBuffer* before = memory::buffer_of(b.w2);
    const char* period = std::getenv("ZUV_GC_STRESS_PERIOD");
    int32_t n = std::max(period ? std::atoi(period) : 1, 1);
    {
        collector::StressHold hold;
        for (int32_t i = 0; i < n; i++) memory::alloc_cells(1);
        // ZUV_GC_STRESS_BOOT=1 asks for the stress through start-up as well.
        const char* boot = std::getenv("ZUV_GC_STRESS_BOOT");
        if (!(boot && std::strcmp(boot, "1") == 0)) {
            EXPECT_EQ(memory::buffer_of(b.w2), before);
        }
    }
    for (int32_t i = 0; i < n; i++) memory::alloc_cells(1);
    EXPECT_NE(memory::buffer_of(b.w2), before);
}
#endif

// Live data that moves about the room a collection wants (a structure built
// and dropped at each round) lets the heap settle, rather than releasing a
// frame at one collection and mapping a fresh one before the next.
TEST_F(Collector, LiveDataMovingAboutTheWantedRoomNeitherMapsNorReleasesAtEachCollection) {
    collector::StressHold hold;  // the stress build would collect at each allocation
    const int64_t chunk = 4000 * 16 + BUFFER_OVERHEAD;
    auto fill = [](Cell* holder, int64_t bytes) {
        block::make_at(holder, 16);
        for (int64_t n = 0; n < bytes; n += 4000 * 16 + BUFFER_OVERHEAD) {
            Cell piece{};
            block::make_at(&piece, 4000);
            block::append_cell(holder, &piece);
        }
    };
    for (int64_t live = 1 << 20; live <= (6 << 20); live += 1 << 18) {
        collector::enabled = false;
        Cell steady{}, moving{};
        collector::Root keep(steady), keep_moving(moving);
        fill(&steady, live);
        collector::enabled = true;
        int32_t maps = 0, releases = 0, frames = series_frame_count();
        for (int32_t cycle = 0; cycle < 12; cycle++) {
            // Every other collection finds a few more chunks alive.
            if (cycle % 2) fill(&moving, 6 * chunk);
            else moving = Cell{};
            for (uint32_t before = collector::series_cycles; collector::series_cycles == before;) {
                memory::alloc_cells(30);
                int32_t now = series_frame_count();
                if (cycle >= 4) maps += now > frames, releases += now < frames;
                frames = now;
            }
        }
        EXPECT_LE(maps + releases, 1) << "live data of " << live << " bytes";
    }
}
