// The chunked list: placement of elements, chunk creation by reserve and
// append, and the promise that a stored element never moves.
#include "mesh/triangle.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using IntList = CQvChunkedList<uint32_t>;

// Chunks fill strictly in order, each has its full capacity, and element i
// sits in chunk i / size at slot i % size.
void expectInvariants(const IntList& list, uint32_t expectedCount) {
    const uint32_t size = uint32_t(list.chunkSize());
    ASSERT_EQ(list.count(), expectedCount);
    uint32_t filling = expectedCount / size; // chunk that takes the next element
    for (size_t k = 0; k < list.chunkCount(); ++k) {
        EXPECT_EQ(list.chunkCapacity(k), size) << "chunk " << k;
        uint32_t want = k < filling ? size : k == filling ? expectedCount % size : 0;
        EXPECT_EQ(list.chunkLength(k), want) << "chunk " << k;
    }
    for (uint32_t i = 0; i < expectedCount; ++i) {
        ASSERT_EQ(&list.at(i), list.chunkData(i / size) + i % size) << "element " << i;
        ASSERT_EQ(list.at(i), i * 7 + 1) << "element " << i;
    }
}

void appendValues(IntList& list, uint32_t from, uint32_t to) {
    for (uint32_t i = from; i < to; ++i)
        list.append(i * 7 + 1);
}

CQvTriangle numbered(uint32_t i) {
    CQvTriangle t{};
    t.v1[0] = float(i);
    return t;
}

} // namespace

TEST(ChunkedList, NewListHasNoChunksAndReserveZeroChangesNothing) {
    IntList list(4);
    EXPECT_EQ(list.count(), 0u);
    EXPECT_EQ(list.chunkCount(), 0u);
    list.reserve(0);
    EXPECT_EQ(list.chunkCount(), 0u);
}

TEST(ChunkedList, AppendFillsChunksInOrderAndNeverMovesAnElement) {
    IntList list(4);
    std::vector<const uint32_t*> where;
    // Enough chunks that the array of chunks reallocates several times.
    for (uint32_t i = 0; i < 1000; ++i) {
        list.append(i * 7 + 1);
        where.push_back(&list.at(i));
        if (i == 3) {
            EXPECT_EQ(list.chunkCount(), 1u) << "4 elements fit in the first chunk";
        }
        if (i == 4) {
            EXPECT_EQ(list.chunkCount(), 2u) << "the 5th element opens chunk 1";
        }
    }
    expectInvariants(list, 1000);
    EXPECT_EQ(list.chunkCount(), 250u);
    for (uint32_t i = 0; i < 1000; ++i)
        ASSERT_EQ(&list.at(i), where[i]) << "element " << i << " moved";
}

TEST(ChunkedList, ReserveAddsEmptyFullCapacityChunksAndKeepsElementsInPlace) {
    struct Case {
        uint32_t before; // elements appended first
        uint32_t reserve;
        size_t chunks; // chunks afterwards
    };
    const Case cases[] = {
        {0, 1, 1}, {0, 4, 1}, {0, 5, 2},     {0, 9, 3}, {5, 3, 2},
        {5, 8, 2}, {5, 9, 3}, {6, 400, 100}, {8, 8, 2}, {8, 12, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "append " << c.before << ", reserve " << c.reserve);
        IntList list(4);
        appendValues(list, 0, c.before);
        std::vector<const uint32_t*> where;
        for (uint32_t i = 0; i < c.before; ++i)
            where.push_back(&list.at(i));
        list.reserve(c.reserve);
        EXPECT_EQ(list.chunkCount(), c.chunks);
        expectInvariants(list, c.before);
        for (uint32_t i = 0; i < c.before; ++i)
            ASSERT_EQ(&list.at(i), where[i]) << "element " << i << " moved";
        // Appends after a reserve go into the reserved chunks, in order.
        const uint32_t more = c.reserve > c.before ? c.reserve - c.before : 0;
        appendValues(list, c.before, c.before + more);
        EXPECT_EQ(list.chunkCount(), c.chunks);
        expectInvariants(list, c.before + more);
        for (uint32_t i = 0; i < c.before; ++i)
            ASSERT_EQ(&list.at(i), where[i]) << "element " << i << " moved";
    }
}

TEST(ChunkedList, ClearReleasesAllChunksAndTheNextAppendStartsAgain) {
    IntList list(4);
    appendValues(list, 0, 10);
    list.reserve(40);
    list.clear();
    EXPECT_EQ(list.count(), 0u);
    EXPECT_EQ(list.chunkCount(), 0u);
    appendValues(list, 0, 1);
    EXPECT_EQ(list.chunkCount(), 1u);
    expectInvariants(list, 1);
    appendValues(list, 1, 6);
    expectInvariants(list, 6);
}

TEST(ChunkedList, AppendSpanAndCommitEqualAppends) {
    // Readers fill whole runs; the result must be what single appends give.
    for (uint32_t reserveFirst : {0u, 30u}) {
        SCOPED_TRACE(testing::Message() << "reserve " << reserveFirst);
        IntList list(8);
        list.reserve(reserveFirst);
        uint32_t n = 0;
        for (uint32_t want : {3u, 5u, 1u, 20u, 8u, 2u, 7u}) {
            uint32_t left = want;
            while (left > 0) {
                uint32_t got = 0;
                uint32_t* span = list.appendSpan(left, got);
                ASSERT_GT(got, 0u);
                ASSERT_LE(got, left);
                for (uint32_t s = 0; s < got; ++s)
                    span[s] = (n + s) * 7 + 1;
                list.commit(got);
                n += got;
                left -= got;
            }
            expectInvariants(list, n);
        }
        EXPECT_EQ(list.chunkCount(), reserveFirst > n ? 4u : size_t((n + 7) / 8));
    }
}

// Parts of a reading fill ranges of the reserved capacity in any order; once
// the count is set the list is what appends in order give, and setting a
// lower count lets the rest go.
TEST(ChunkedList, RangesOfTheReservedCapacityFilledInAnyOrderEqualAppends) {
    struct Case {
        const char* what;
        uint32_t before; // appended first
        std::vector<std::array<uint32_t, 2>> ranges;
        uint32_t count;
    };
    const Case cases[] = {
        {"one range over three chunks", 0, {{0, 20}}, 20},
        {"ranges backwards, edges inside chunks", 3, {{13, 21}, {9, 13}, {3, 9}}, 21},
        {"ranges on chunk edges", 8, {{16, 24}, {8, 16}}, 24},
        {"a shorter count keeps a prefix", 5, {{5, 30}}, 11},
        {"nothing added", 6, {}, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IntList list(8);
        appendValues(list, 0, c.before);
        list.reserve(32);
        for (const auto& r : c.ranges) {
            for (uint32_t pos = r[0]; pos < r[1];) {
                uint32_t got = 0;
                uint32_t* span = list.reservedSpan(pos, r[1] - pos, got);
                ASSERT_GT(got, 0u);
                ASSERT_LE(got, r[1] - pos);
                ASSERT_EQ(span, list.chunkData(pos / 8) + pos % 8);
                for (uint32_t s = 0; s < got; ++s)
                    span[s] = (pos + s) * 7 + 1;
                pos += got;
            }
        }
        list.setCount(c.count);
        expectInvariants(list, c.count);
        list.append((c.count) * 7 + 1);
        expectInvariants(list, c.count + 1);
    }
}

// A range walk gives exactly the elements and positions of the whole walk
// between its ends, whether it starts, stops or stays inside one chunk.
TEST(ChunkedList, ForRangeWalksThePositionsBetweenItsEndsInOrder) {
    IntList list(7);
    for (uint32_t i = 0; i < 30; ++i)
        list.append(1000 + i);
    struct Range {
        uint32_t begin, end;
    };
    for (const Range r : {Range{0, 30}, Range{0, 0}, Range{3, 5}, Range{6, 8}, Range{7, 14},
                          Range{5, 29}, Range{28, 30}, Range{14, 14}}) {
        SCOPED_TRACE(std::to_string(r.begin) + ".." + std::to_string(r.end));
        std::vector<uint32_t> seen, at;
        list.forRange(r.begin, r.end, [&](uint32_t v, uint32_t pos) {
            seen.push_back(v);
            at.push_back(pos);
        });
        ASSERT_EQ(seen.size(), r.end - r.begin);
        for (uint32_t i = 0; i < seen.size(); ++i) {
            EXPECT_EQ(at[i], r.begin + i);
            EXPECT_EQ(seen[i], list.at(r.begin + i));
        }
    }
}

// Truncating keeps the first elements where they were and every chunk with
// its capacity; the next append goes right after the kept ones.
TEST(ChunkedList, TruncateKeepsTheFirstElementsInPlace) {
    for (const uint32_t keep : {0u, 3u, 7u, 12u, 30u, 99u}) {
        SCOPED_TRACE(keep);
        IntList list(7);
        appendValues(list, 0, 30);
        const uint32_t* first = &list.at(0);
        list.truncate(keep);
        const uint32_t kept = keep < 30 ? keep : 30;
        expectInvariants(list, kept);
        EXPECT_EQ(list.chunkCount(), 5u);
        list.append(500);
        EXPECT_EQ(list.at(kept), 500u);
        EXPECT_EQ(&list.at(0), first);
    }
}

TEST(TriangleList, ChunkBoundaryAt208333) {
    CQvTriangleList list;
    ASSERT_EQ(list.chunkSize(), 208333);
    ASSERT_EQ(sizeof(CQvTriangle) * 208333, 9999984u);
    for (uint32_t i = 0; i < 208333; ++i)
        list.append(numbered(i));
    EXPECT_EQ(list.chunkCount(), 1u);
    const CQvTriangle* last = &list.at(208332);
    EXPECT_EQ(last, list.chunkData(0) + 208332);
    list.append(numbered(208333)); // the 208,334th
    EXPECT_EQ(list.chunkCount(), 2u);
    EXPECT_EQ(list.count(), 208334u);
    EXPECT_EQ(&list.at(208333), list.chunkData(1));
    EXPECT_EQ(list.chunkLength(0), 208333u);
    EXPECT_EQ(list.chunkLength(1), 1u);
    EXPECT_EQ(&list.at(208332), last);
    EXPECT_EQ(list.at(208332).v1[0], 208332.0f);
    EXPECT_EQ(list.at(208333).v1[0], 208333.0f);
}

TEST(TriangleList, ReserveCreatesWholeChunks) {
    struct Case {
        uint32_t reserve;
        size_t chunks;
    };
    for (Case c :
         {Case{1, 1}, Case{208333, 1}, Case{208334, 2}, Case{416666, 2}, Case{416667, 3}}) {
        SCOPED_TRACE(testing::Message() << "reserve " << c.reserve);
        CQvTriangleList list;
        list.reserve(c.reserve);
        EXPECT_EQ(list.count(), 0u);
        ASSERT_EQ(list.chunkCount(), c.chunks);
        for (size_t k = 0; k < c.chunks; ++k) {
            EXPECT_EQ(list.chunkCapacity(k), 208333u);
            EXPECT_EQ(list.chunkLength(k), 0u);
        }
        // Reserving less than what exists changes nothing.
        list.reserve(c.reserve - 1);
        EXPECT_EQ(list.chunkCount(), c.chunks);
    }
}
