/*
 * Exercises the memory manager directly: node ids, series buffers carved from frames or set apart
 * as big blocks, growth, copying, and the errors raised for oversized or refused requests. All
 * tests share the one process-wide memory::record that ensure_memory brings up on first use, so
 * several tests free what they allocate or put saved record fields back for the tests that follow.
 * Helpers find where a buffer lives by walking the series frame list or the big-block list, and
 * expect_internal_error requires a body to throw a THROW_ERROR whose pending error is internal
 * with the given id.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "runtime/collector.hpp"
#include "runtime/fire.hpp"
#include "runtime/memory.hpp"
#include "runtime/memory_frames.hpp"
#include "runtime/throw.hpp"

using namespace zuv;

namespace {

// One megabyte in bytes; 1 << 20 fits an int, and the constant widens it to int64_t for the frame
// and big-block sizes below.
constexpr int64_t MB = 1 << 20;

// Brings the memory manager up as the runtime initialisation does, unless
// something already did.
void ensure_memory() {
    // A node or series frame already present means init ran earlier in this process, so a second
    // init is skipped and the state earlier tests built stays as it is.
    if (memory::record.node_first || memory::record.series_first) return;
    memory::init();
    memory::new_node_frame();
    memory::new_series_frame();
}

class Memory : public ::testing::Test {
protected:
    // Every fixture test calls this; only the first one in the process does any work.
    void SetUp() override { ensure_memory(); }
};
using CellHelpers = Memory;

template <class Body>
void expect_internal_error(const char* id, Body&& body) {
    // A body that returns normally is itself a failure, since every caller expects a raise.
    try {
        body();
        ADD_FAILURE() << "expected internal " << id;
    } catch (const Throw& t) {
        EXPECT_EQ(t.code, THROW_ERROR);
        EXPECT_EQ(runtime::pending_error().category, ErrorCategory::internal);
        EXPECT_STREQ(runtime::pending_error().id, id);
    }
    runtime::thrown_code = 0;  // handled: no code stays pending for the tests that follow
}

// A frame's buffers lie between its first() buffer and its heap pointer, so an address in that
// range belongs to it; big blocks and fixed series are in no frame and give null.
SeriesFrame* frame_holding(const void* p) {
    for (SeriesFrame* f = memory::record.series_first; f; f = f->next)
        if (p >= static_cast<const void*>(f->first()) && p < static_cast<const void*>(f->heap)) return f;
    return nullptr;
}

// Walks the big-block list comparing each block's buffer with b itself.
bool in_big_list(const SeriesBuffer* b) {
    for (BigBlock* k = memory::record.big_first; k; k = k->next)
        if (k->buffer() == b) return true;
    return false;
}

// The usable area of a frame from its first buffer to its end: 1 MB for the start-up frame and 2
// MB for later ones, as the frame-size test checks; first() is not const, hence the cast.
int64_t frame_area(const SeriesFrame* f) { return f->end - const_cast<SeriesFrame*>(f)->first(); }

// A byte series holding text, in an area of at least room bytes.
Node bytes_with(const char* text, int32_t offset = 0, int64_t room = 0) {
    // The area is never smaller than the text, so the copy below always fits.
    Node n = memory::alloc_series(std::max<int64_t>(room, int64_t(std::strlen(text))), 1, offset);
    SeriesBuffer* b = memory::buffer_of(n);
    // The text goes in at the tail and the tail moves by its length, so a mid-buffer head (offset
    // -1) keeps room on both sides.
    std::memcpy(memory::tail_of(b), text, std::strlen(text));
    b->tail += int32_t(std::strlen(text));
    return n;
}

std::string text_of(Node n) {
    SeriesBuffer* b = memory::buffer_of(n);
    // Reads exactly used_bytes from the head; no terminator is stored or needed.
    return std::string(reinterpret_cast<char*>(memory::head_of(b)), size_t(memory::used_bytes(b)));
}

}  // namespace

// The need is the rounded size + 24, so it is never exactly 2 MB: the largest
// size kept in a frame is 2 MB - 32 (need 2 MB - 8), the next one up goes to a big block.
TEST_F(Memory, BigBlockBoundaryLiesAtTheRoundedNeed) {
    struct Case { int64_t bytes; bool big; } cases[] = {
        {2 * MB - 32, false},
        {2 * MB - 31, true},
        {2 * MB, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        Node n = memory::alloc_bytes(c.bytes);
        SeriesBuffer* b = memory::buffer_of(n);
        // The size is the request rounded up to 16: 2 MB - 31 becomes 2 MB - 16, whose need of 2
        // MB + 8 passes the 2 MB frame limit.
        EXPECT_EQ(b->size, (c.bytes + 15) / 16 * 16);
        EXPECT_EQ((b->flags & SERIES_BIG) != 0, c.big);
        EXPECT_EQ(in_big_list(b), c.big);
        EXPECT_EQ(frame_holding(b) != nullptr, !c.big);
        // Each buffer links back to the node that owns it, wherever it lives.
        EXPECT_EQ(b->node, n);
    }
}

TEST_F(Memory, EmptyRequestsGetSixteenBytes) {
    // Zero-length requests of every unit width get a 16-byte buffer with nothing used.
    struct Case { Node node; int32_t unit; } cases[] = {
        {memory::alloc_bytes(0), 1},
        {memory::alloc_codepoints(0, 1), 1},
        {memory::alloc_codepoints(0, 2), 2},
        {memory::alloc_codepoints(0, 4), 4},
    };
    for (const Case& c : cases) {
        SeriesBuffer* b = memory::buffer_of(c.node);
        EXPECT_EQ(b->size, 16);
        EXPECT_EQ(int32_t(memory::unit_of(b)), c.unit);
        EXPECT_EQ(memory::used_bytes(b), 0);
    }
    // With 4-byte units those 16 bytes hold four code points.
    EXPECT_EQ(memory::buffer_of(memory::alloc_codepoints(0, 4))->size / 4, 4);
}

TEST_F(Memory, OffsetMinusOnePlacesTheHeadMidBuffer) {
    // Offset -1 on a 32-byte request puts head and tail at 16, half the size, and sets
    // SERIES_MIDDLE_HEAD.
    SeriesBuffer* mid = memory::buffer_of(memory::alloc_series(32, 1, -1));
    EXPECT_EQ(mid->head, 16);
    EXPECT_EQ(mid->tail, 16);
    EXPECT_EQ(mid->flags & (SERIES_MIDDLE_HEAD | SERIES_ALLOCATED | SERIES_IN_USE),
              SERIES_MIDDLE_HEAD | SERIES_ALLOCATED | SERIES_IN_USE);

    SeriesBuffer* plain = memory::buffer_of(memory::alloc_series(2, 16, 16));
    EXPECT_EQ(plain->head, 16);
    // The unit width 16 appears in the flags word itself as 16u; an explicit offset sets no
    // MIDDLE_HEAD flag.
    EXPECT_EQ(plain->flags, 16u | SERIES_ALLOCATED | SERIES_IN_USE);
}

TEST_F(Memory, GrowthDoublesKeepsContentAndFlagsAndAbandonsTheOldBuffer) {
    Node n = bytes_with("0123456789", -1, 32);  // head at 16
    memory::set_series_flags(n, SERIES_OWNED | SERIES_COMPLEMENT);
    SeriesBuffer* old = memory::buffer_of(n);
    uint32_t flags = old->flags;
    ASSERT_EQ(old->head, 16);
    ASSERT_EQ(memory::used_bytes(old), 10);

    // A requested size of 0 asks for doubling: 32 bytes become 64.
    SeriesBuffer* grown = memory::expand_series(n, 0);
    EXPECT_EQ(grown, memory::buffer_of(n));
    EXPECT_EQ(grown->size, 64);
    EXPECT_EQ(grown->flags, flags);
    EXPECT_EQ(grown->node, n);
    EXPECT_EQ(text_of(n), "0123456789");
    // The abandoned buffer loses its node link and its in-use flag, so nothing still treats it as
    // live.
    EXPECT_EQ(old->node, 0u);
    EXPECT_EQ(old->flags & SERIES_IN_USE, 0u);

    // Without copying, the used length is kept all the same.
    SeriesBuffer* moved = memory::grow_series_buffer(n, 100);
    // 100 bytes rounded up to a multiple of 16 give 112.
    EXPECT_EQ(moved->size, 112);
    EXPECT_EQ(memory::used_bytes(moved), 10);
}

TEST_F(Memory, GrowthToANonPositiveOrOversizedSizeRaisesNoMemory) {
    Node n = bytes_with("abc");
    SeriesBuffer* before = memory::buffer_of(n);
    // A negative size, one past INT32_MAX, and 2^40 each exceed what a buffer size can hold.
    for (int64_t size : {int64_t(-16), int64_t(INT32_MAX) + 1, int64_t(1) << 40}) {
        SCOPED_TRACE(size);
        expect_internal_error("no-memory", [&] { memory::expand_series(n, size); });
    }
    // The series is left as it was.
    EXPECT_EQ(memory::buffer_of(n), before);
    EXPECT_NE(before->flags & SERIES_IN_USE, 0u);
    EXPECT_EQ(text_of(n), "abc");
}

// count x unit used to be computed in 32 bits: 2^28 cells wrapped to a
// zero-byte buffer that the caller then wrote 4 GB into.
TEST_F(Memory, OversizedRequestsRaiseNoMemoryAndTouchNothing) {
    SeriesFrame* active = memory::record.series_active;
    uint8_t* heap = active->heap;
    int64_t reserved = memory::record.reserved;
    // count times unit is taken in 64 bits: 2^28 x 16 is 2^32, which a 32-bit product would make
    // 0; INT32_MAX x 1 rounds up to 2^31.
    struct Case { int64_t count; int32_t unit; } cases[] = {
        {int64_t(1) << 28, 16},   // 4 GB: wraps to 0 in 32 bits
        {int64_t(1) << 27, 16},   // 2 GB: one past INT32_MAX
        {INT32_MAX, 1},           // rounds up past INT32_MAX
        {INT64_MAX, 16},          // overflows even 64 bits
        {-1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        expect_internal_error("no-memory", [&] { memory::alloc_series(c.count, c.unit, 0); });
    }
    // The fixed-series allocator refuses the same 4 GB request.
    expect_internal_error("no-memory", [] { memory::alloc_fixed_series(int64_t(1) << 28, 16, 0); });
    // A refused request moves no frame, no heap pointer and no reserved count.
    EXPECT_EQ(memory::record.series_active, active);
    EXPECT_EQ(active->heap, heap);
    EXPECT_EQ(memory::record.reserved, reserved);
}

TEST_F(Memory, PlatformRefusalsBecomeInternalErrors) {
    int64_t reserved = memory::record.reserved;
    // A 2^50-byte frame is more than the platform gives; the refusal becomes no-memory and nothing
    // is counted as reserved.
    expect_internal_error("no-memory", [] { memory::alloc_frame(int64_t(1) << 50); });
    EXPECT_EQ(memory::record.reserved, reserved);

    // A release the platform refuses: a size word placed off any page boundary.
    alignas(4096) static uint8_t fake[8192];
    *reinterpret_cast<int64_t*>(fake + 8) = 4096;
    // free_frame gets fake + 16 with 4096 written at fake + 8, so the release it asks for does not
    // start on a page boundary.
    expect_internal_error("wrong-mem", [] { memory::free_frame(fake + 16); });
    // The failed release may leave reserved off, so the saved count is put back for later checks
    // of it.
    memory::record.reserved = reserved;
}

TEST_F(Memory, SeriesFramesAreOneMegabyteThenTwo) {
    bool one_mb_frame = false;
    for (SeriesFrame* f = memory::record.series_first; f; f = f->next) one_mb_frame |= frame_area(f) == MB;
    // A stress collection (of an earlier test in the same process) moves
    // every buffer out of the start-up frame and retires it.
    bool start_up_frame_kept = true;
#ifdef ZUV_GC_STRESS
    // With ZUV_GC_STRESS the 1 MB start-up frame is only still there if no series collection has
    // run yet.
    start_up_frame_kept = collector::series_cycles == 0;
#endif
    if (start_up_frame_kept) {
        EXPECT_TRUE(one_mb_frame);
    }
    EXPECT_EQ(memory::record.frame_next_size, 2 * MB);

    // Each frame added now must be 2 MB, whatever came before it.
    for (int i = 0; i < 2; ++i) {
        std::set<SeriesFrame*> before;
        for (SeriesFrame* f = memory::record.series_first; f; f = f->next) before.insert(f);
        memory::new_series_frame();
        for (SeriesFrame* f = memory::record.series_first; f; f = f->next) {
            if (!before.count(f)) {
                EXPECT_EQ(frame_area(f), 2 * MB);
            }
        }
    }
    // The frame list is kept in address order and doubly linked.
    for (SeriesFrame* f = memory::record.series_first; f && f->next; f = f->next) {
        EXPECT_LT(f, f->next);
        EXPECT_EQ(f->next->prev, f);
    }
}

TEST_F(Memory, ANeedAsLargeAsTheNextFrameGetsAMaximumFrame) {
    // Start from an empty frame list whose next frame would be 1 MB.
    memory::Record saved = memory::record;
    // An empty list makes the next allocation create a fresh frame sized from
    // SERIES_FRAME_BASE_SIZE.
    memory::record.series_first = memory::record.series_active = memory::record.series_last = nullptr;
    memory::record.frame_next_size = SERIES_FRAME_BASE_SIZE;
    auto restore_frames = [&] {
        memory::record.series_first = saved.series_first;
        memory::record.series_active = saved.series_active;
        memory::record.series_last = saved.series_last;
        memory::record.frame_next_size = saved.frame_next_size;
    };

    // 1.5 MB is more than the 1 MB next frame yet under the 2 MB big-block limit, so a 2 MB frame
    // is made to hold it.
    Node n = memory::alloc_bytes(MB + MB / 2);
    SeriesFrame* f = memory::record.series_first;
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(frame_area(f), 2 * MB);
    EXPECT_EQ(frame_holding(memory::buffer_of(n)), f);

    // The temporary frame is released and unlinked before the saved list pointers return, so the
    // earlier frames are seen again as they were.
    memory::free_node(n);
    memory::unlink_series_frame(f);
    restore_frames();
}

TEST_F(Memory, NodeIdsAreNeverZeroAndFreedNodesAreReused) {
    auto nodes_in_use = [] {
        int64_t used = 0;
        for (NodeFrame* f = memory::record.node_first; f; f = f->next) used += f->used;
        return used;
    };
    int64_t used_before = nodes_in_use();
    std::vector<Node> nodes;
    std::set<Node> distinct;
    // NODE_FRAME_SLOTS + 10 nodes cannot fit in one node frame, so at least one more frame is
    // used.
    for (int i = 0; i < NODE_FRAME_SLOTS + 10; ++i) {  // spills into another frame
        Node n = memory::alloc_node();
        EXPECT_NE(n, 0u);
        // An id is frame index above NODE_SLOT_BITS and slot below; frame indexes start at 1, so
        // no id is 0.
        EXPECT_GE(n >> NODE_SLOT_BITS, 1u);
        EXPECT_LT(int32_t(n & NODE_SLOT_MASK), NODE_FRAME_SLOTS);
        nodes.push_back(n);
        distinct.insert(n);
    }
    EXPECT_EQ(distinct.size(), nodes.size());

    Node last = nodes.back();
    NodeFrame* frame = memory::node_frame_of(last);
    int32_t used = frame->used;
    memory::free_node(last);
    EXPECT_EQ(frame->used, used - 1);
    // node_slots is indexed first by frame, then by slot.
    EXPECT_TRUE(memory::slot_free_q(memory::node_slots[last >> NODE_SLOT_BITS][last & NODE_SLOT_MASK]));
    // The slot just freed is the next one handed out.
    EXPECT_EQ(memory::alloc_node(), last);

    // Freeing every node returns the total in use to what it was before.
    for (Node n : nodes) memory::free_node(n);
    EXPECT_EQ(nodes_in_use(), used_before);
}

TEST_F(Memory, FilledCopiedAndUnsetBuffers) {
    SeriesBuffer* filled = memory::buffer_of(memory::alloc_filled_bytes(5, 0xAB));
    EXPECT_EQ(filled->size, 16);
    EXPECT_EQ(memory::used_bytes(filled), 5);
    // All 16 bytes of the buffer are filled, not only the 5 that count as used.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(filled->data()[i], 0xAB);

    Node n = bytes_with("hello", -1);
    memory::set_series_flags(n, SERIES_OWNED | SERIES_COMPLEMENT);
    Node copy = memory::copy_series_buffer(n);
    SeriesBuffer* c = memory::buffer_of(copy);
    EXPECT_EQ(c->size, memory::buffer_of(n)->size);
    EXPECT_EQ(text_of(copy), "hello");
    // The copy keeps the size and every flag but SERIES_OWNED.
    EXPECT_EQ(c->flags, memory::buffer_of(n)->flags & ~SERIES_OWNED);

    SeriesBuffer* wide = memory::expand_series_filled(copy, 64, 0x5A);
    EXPECT_EQ(text_of(copy), "hello");
    // Every byte from 16 up to the new size of 64 takes the fill value, while the text is kept.
    for (int i = 16; i < 64; ++i) EXPECT_EQ(wide->data()[i], 0x5A);

    SeriesBuffer* cells = memory::buffer_of(memory::alloc_unset_cells(3));
    for (int i = 0; i < 3; ++i) {
        // An unset cell has the TYPE_UNSET header and all three payload words zero.
        const Cell* k = reinterpret_cast<Cell*>(cells->data()) + i;
        EXPECT_EQ(k->header, uint32_t(TYPE_UNSET));
        EXPECT_EQ(k->w1 | k->w2 | k->w3, 0u);
    }
}

TEST_F(Memory, FixedSeriesStayOutsideTheFramesWhenGrown) {
    // Four 16-byte cells make 64 bytes, held outside the series frames.
    Node n = memory::alloc_fixed_series(4, 16, 0);
    SeriesBuffer* b = memory::buffer_of(n);
    EXPECT_EQ(b->flags, 16u | SERIES_FIXED | SERIES_ALLOCATED | SERIES_IN_USE);
    EXPECT_EQ(b->size, 64);
    EXPECT_EQ(frame_holding(b), nullptr);

    // Doubling gives 128 bytes and keeps SERIES_FIXED; the new buffer is neither in a frame nor a
    // big block.
    SeriesBuffer* grown = memory::expand_series(n, 0);
    EXPECT_EQ(grown->size, 128);
    EXPECT_NE(grown->flags & SERIES_FIXED, 0u);
    EXPECT_EQ(frame_holding(grown), nullptr);
    EXPECT_FALSE(in_big_list(grown));
}

namespace {
// Collects the nodes that sweep_big hands to its release callback, in call order.
std::vector<Node> released_nodes;
void record_release(Node n) { released_nodes.push_back(n); }
}  // namespace

TEST_F(Memory, SweepReleasesUnmarkedBigBlocksOnly) {
    // 3 MB is past the 2 MB frame limit, so both are big blocks.
    Node keep = memory::alloc_bytes(3 * MB);
    Node drop = memory::alloc_bytes(3 * MB);
    SeriesBuffer* kept = memory::buffer_of(keep);
    kept->flags |= SERIES_MARK;
    // Every other big block of this process is kept as well.
    for (BigBlock* k = memory::record.big_first; k; k = k->next)
        if (k->buffer()->node != drop) k->buffer()->flags |= SERIES_MARK;
    int64_t reserved = memory::record.reserved;

    released_nodes.clear();
    memory::sweep_big(record_release);
    // Only the one unmarked block is released; marks on kept blocks are cleared for the next
    // sweep.
    EXPECT_EQ(released_nodes, std::vector<Node>{drop});
    EXPECT_TRUE(in_big_list(kept));
    EXPECT_EQ(kept->flags & SERIES_MARK, 0u);
    // Reserved drops by more than the 3 MB payload, since the block's header goes too.
    EXPECT_LT(memory::record.reserved, reserved - 3 * MB);
    // The sweep frees the block, not its node, which is freed here.
    memory::free_node(drop);

    memory::free_big(kept);
    EXPECT_FALSE(in_big_list(kept));
    memory::free_node(keep);
}

TEST_F(CellHelpers, AppendingToAFullBlockDoublesIt) {
    // Four 16-byte cells fill 64 bytes exactly.
    Node n = memory::alloc_cells(4);
    for (uint32_t i = 1; i <= 4; ++i) {
        Cell* c = cell::alloc_tail_cell(n);
        c->w1 = i;
        cell::set_type(c, TYPE_INTEGER);
    }
    ASSERT_EQ(memory::buffer_of(n)->size, 64);

    // A block cell at index 0 in w1 over node n in w2.
    Cell block{TYPE_BLOCK, 0, n, 0};
    // Appending to the full block doubles it to 128 bytes, keeps the four integers and leaves the
    // new cell unset at index 4.
    Cell* fifth = cell::append_new_cell(&block);
    SeriesBuffer* b = memory::buffer_of(n);
    EXPECT_EQ(b->size, 128);
    EXPECT_EQ(memory::length_of(b), 5);
    const Cell* cells = memory::cells_head(b);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(type_of(cells + i), TYPE_INTEGER);
        EXPECT_EQ(cells[i].w1, i + 1);
    }
    EXPECT_EQ(fifth, cells + 4);
    EXPECT_EQ(type_of(fifth), TYPE_UNSET);
}

TEST_F(CellHelpers, AppendingToAnEmptyCellAreaGrowsIt) {
    // The empty cell area starts at the 16-byte minimum, and the first cell goes at its head.
    Node n = memory::alloc_cells(0);
    Cell* c = cell::alloc_tail_cell(n);
    EXPECT_EQ(memory::buffer_of(n)->size, 16);
    EXPECT_EQ(c, memory::cells_head(memory::buffer_of(n)));
}

TEST_F(CellHelpers, ReservingTailBytesGrowsToTwiceTheRequestOrTheSize) {
    // The request becomes the new size, rounded up to 16: 200 bytes give 208.
    struct Case { int32_t n; int32_t size; } cases[] = {{100, 208}, {8, 32}, {16, 32}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        Node node = bytes_with("0123456789abcdef");
        ASSERT_EQ(memory::buffer_of(node)->size, 16);
        uint8_t* at = cell::reserve_tail_bytes(node, c.n);
        SeriesBuffer* b = memory::buffer_of(node);
        EXPECT_EQ(b->size, c.size);
        // The reserved bytes start at the old tail, 16 bytes in, and count as used.
        EXPECT_EQ(at, b->data() + 16);
        EXPECT_EQ(memory::used_bytes(b), 16 + c.n);
        EXPECT_EQ(text_of(node).substr(0, 16), "0123456789abcdef");
    }
    Node roomy = memory::alloc_bytes(32);
    SeriesBuffer* before = memory::buffer_of(roomy);
    // An empty 32-byte buffer already has room for 32, so the head is returned and nothing moves.
    EXPECT_EQ(cell::reserve_tail_bytes(roomy, 32), before->data());
    EXPECT_EQ(memory::buffer_of(roomy), before);
}

TEST_F(CellHelpers, CopyPartDropsTheSourcesOwnFlagsAndStaysInsideTheSeries) {
    Node n = bytes_with("abcdefgh");
    const uint32_t own = SERIES_OWNED | SERIES_CODE | SERIES_SLOTS_KEPT | SERIES_PLACES_KEPT;
    memory::set_series_flags(n, own | SERIES_COMPLEMENT);
    struct Case { int32_t offset, count; const char* text; } cases[] = {
        {2, 3, "cde"}, {6, 10, "gh"}, {9, 2, ""}, {-3, 2, "ab"}, {1, -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Node part = cell::copy_part(n, c.offset, c.count);
        EXPECT_EQ(text_of(part), c.text);
        uint32_t flags = memory::buffer_of(part)->flags;
        EXPECT_EQ(flags & own, 0u);
        // The source's own flags are dropped, while SERIES_COMPLEMENT is kept.
        EXPECT_NE(flags & SERIES_COMPLEMENT, 0u);
    }

    // Offsets and counts are in units of the source.
    Node wide = memory::alloc_codepoints(4, 4);
    SeriesBuffer* w = memory::buffer_of(wide);
    const uint32_t chars[4] = {0x10000, 0x41, 0x42, 0x1F600};
    std::memcpy(w->data(), chars, sizeof chars);
    // The tail is set in bytes: four 4-byte code points end at 16.
    w->tail = 16;
    SeriesBuffer* part = memory::buffer_of(cell::copy_part(wide, 1, 2));
    EXPECT_EQ(memory::unit_of(part), 4u);
    ASSERT_EQ(memory::length_of(part), 2);
    // Offset 1 and count 2 take code points 1 and 2, eight bytes.
    EXPECT_EQ(std::memcmp(memory::head_of(part), chars + 1, 8), 0);
}
