#pragma once

// Big blocks that fill with fresh memory (a long track's points, its packed blob) take one page
// fault per 4 KiB page, and on virtual machines that back memory lazily each fault is slow. Where
// the kernel allows it, such a block is marked for huge pages, so that it fills with a few 2 MiB
// faults instead.

#include <cstddef>

namespace fq {

// Marks the pages of a block of at least two huge pages for huge pages; smaller blocks are left
// alone. The range is rounded outwards to whole pages: a block this big is normally a mapping of
// its own, and advising only part of it would split the mapping so that realloc could no longer
// move or grow it without copying. (Where the block sits in the heap instead, the advice merely
// reaches its neighbours.) Call it again after the block moved or grew.
void adviseHugePages(const void *data, size_t bytes);

} // namespace fq
