// Large blocks for document texts and a transform's output texts: whole huge
// pages on a huge page's boundary, kept in a process-wide store for the next
// reads once their text is gone.
//
// Why keep them: glibc serves a large aligned request by mapping it, and its
// rule for raising the mapping threshold never admits the next request of
// the same size (the alignment is added to it). So under the default heap
// settings every read of a large document mapped fresh pages, zeroed them in
// the kernel and unmapped them again, and with threads beside it each
// unmapping interrupted them all. Kept here, a block goes back to the C
// allocator only when the store is over its limit.
#ifndef VOXPRT_FOUNDATION_TEXT_BLOCK_STORE_H
#define VOXPRT_FOUNDATION_TEXT_BLOCK_STORE_H

#include <cstddef>

// Requests of at least this many bytes are worth a block; smaller texts go
// to the C allocator, whose own reuse serves them well.
constexpr std::size_t kVoxPrtTextBlockFrom = 4u << 20;
// Blocks are whole multiples of this, on its boundary.
constexpr std::size_t kVoxPrtTextBlockUnit = 2u << 20;

// A block of at least bytes bytes; capacity gets its size (a multiple of
// kVoxPrtTextBlockUnit). Its bytes are not cleared. Null when memory cannot
// be had (or the allocation-failure hook fails the allocation a fresh block
// needs). Any thread.
char* VoxPrtLXMLTakeTextBlock(std::size_t bytes, std::size_t& capacity) noexcept;
// The largest kept block, for a text whose length is not known yet (it is
// copied while its end is looked for); null when the store keeps none.
// Taken as VoxPrtLXMLTakeTextBlock takes it. Any thread.
char* VoxPrtLXMLTakeLargestTextBlock(std::size_t& capacity) noexcept;
// Gives back a block that either take returned, with its
// capacity: kept for a later take while the store is within its limit,
// freed otherwise. Any thread.
void VoxPrtLXMLGiveTextBlock(char* block, std::size_t capacity) noexcept;

// The store's limit, set by VoxSetRecordCacheLimit as the record chunks'
// store's is (limitSet false: back to the default rule, bytes unused). By
// default it keeps 4 MiB, or the last block taken, or every block in use
// when the last one was taken, whichever is most: reading documents of one
// size again and again, on any number of threads, maps nothing afresh.
void VoxPrtLXMLSetTextBlockLimit(std::size_t bytes, bool limitSet) noexcept;
void VoxPrtLXMLReleaseTextBlocks() noexcept;
// Bytes of blocks kept now; for tests.
std::size_t VoxPrtLXMLKeptTextBlockBytes() noexcept;

#endif
