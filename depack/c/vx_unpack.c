/* Portable unpacker for VORTANIX archives (see vx_unpack.h).
 * Licence: zlib (see LICENSE); link it into any program, no credit required.
 *
 * An archive starts with the scaled symbol weights, packed as plain bytes and
 * repeat pairs. From them the code tree is rebuilt with the writer's own merge
 * list: its tie-breaks depend on where entries sit in that list, so the tree
 * must come from the same moves, not just any prefix code of the same
 * lengths. The list's moves are kept, but its lightest entries are found
 * without searching it:
 * - The least weight never falls, and while some weight w is the least, the
 *   entries of weight w neither change slot nor gain members: the head entry
 *   that moves is heavier than the pick whose slot it takes, and a merged
 *   node is heavier than both its children. So when w becomes the least, its
 *   entries are put in slot order once, as the next picks.
 * - They come from two queues: the leaves, sorted once by weight (and within
 *   a weight by symbol, so by first slot), and the merged nodes, which are
 *   made in order of weight. Both share one array; the merged queue grows
 *   into the room that the leaves have given up.
 * - A leaf moves only from the head, the lowest live slot, so the moved
 *   leaves of a weight come first in its run and the rest still lie in slot
 *   order. The moved ones and the merged nodes are sorted by slot (by
 *   insertion when few, else through a map of the slots) and merged with
 *   the rest.
 * The tree then fills a table of 512 entries, one for each value of the next
 * 9 bits, that tells the symbol and its code's length, or for a longer code
 * the node that its 10th bit starts from.
 *
 * Weights are 16-bit and a merged weight stops at 65534 (65535 marks the
 * queues' ends). The weights of all entries add up to at most 321 * 255 =
 * 81855, so an entry that reaches 65534 outweighs all the others together:
 * no comparison changes.
 *
 * Node references: a leaf is 2 * symbol + 1, an inner node 2 * slot.
 *
 * Where int has 16 bits, the decoding loop needs no long: counts of bytes are
 * unsigned and the stream's end is a pointer.
 */
#include "vx_unpack.h"

#define SYMBOLS 321
#define SYM_RUN 256
#define MATCH_BIAS 254 /* a match symbol s copies s - 254 bytes */
#define RUN_BITS 5
#define TABLE_BITS 9
#define HEAVIEST 0xFFFEu /* a merged weight stops here */
#define QUEUE_END 0xFFFFu
#define MOVED 0x8000u /* in a queue entry's slot: the entry has moved from the head */
#define FEW 8         /* up to this many entries are sorted by insertion */

/* Table entries. A literal: its code's length (0..9) in the high byte, the
 * byte in the low byte. Symbol 256 + n: LONGER + length, and n. A code
 * longer than 9 bits: NODE + the node reached after its first 9. */
#define LONGER 0x20u
#define NODE 0x8000u

/* ---- the archive's table and directory ---------------------------------- */

typedef struct reader {
    const unsigned char *archive;
    unsigned long length;
    unsigned long pos;
    int overrun;
} reader;

static unsigned read_byte(reader *r)
{
    if (r->pos >= r->length) {
        r->overrun = 1;
        return 0;
    }
    return r->archive[r->pos++];
}

static unsigned long read_word_at(const reader *r, unsigned long at, int *bad)
{
    if (at >= r->length || r->length - at < 2) {
        *bad = 1;
        return 0;
    }
    return (unsigned long)r->archive[at] << 8 | r->archive[at + 1];
}

/* Walks the packed table. With a work area, gives every present symbol the
 * next slot: its leaf and its weight. Returns the number of present
 * symbols, or -1. */
static int read_table(reader *r, vx_work *work)
{
    unsigned symbol = 0;
    int present = 0;
    while (symbol < SYMBOLS) {
        unsigned value = read_byte(r);
        unsigned count = 1;
        if (value >= 0xE0) {
            count = (value & 0x1F) + 1;
            value = read_byte(r);
        }
        if (r->overrun || symbol + count > SYMBOLS) return -1;
        for (; count > 0; --count, ++symbol) {
            if (value == 0) continue;
            if (work != 0) {
                work->slot[present][0] = (unsigned short)(2 * symbol + 1);
                work->slot[present][1] = (unsigned short)value;
            }
            ++present;
        }
    }
    return present;
}

/* ---- the code tree --------------------------------------------------------- */

/* The queues and the picks of the least weight while the tree is built. */
typedef struct merger {
    unsigned short (*queue)[2]; /* weight, and slot (| MOVED) */
    unsigned short *picks;      /* slots of the least weight, in slot order */
    unsigned short *run_end;    /* per leaf weight: the end of its run in the queue */
    unsigned char *mark;        /* a byte per slot, for sorting many picks */
    unsigned leaf_front, merged_front, merged_end;
    unsigned picked, gathered; /* picks used and picks made */
    unsigned least;
} merger;

/* Sorts slots by insertion. */
static void sort_few(unsigned short *slots, unsigned count)
{
    unsigned i, j, s;
    for (i = 1; i < count; ++i) {
        s = slots[i];
        for (j = i; j > 0 && slots[j - 1] > s; --j) slots[j] = slots[j - 1];
        slots[j] = (unsigned short)s;
    }
}

/* Sorts slots through the map of slots: marked, then read back in order. */
static void sort_many(unsigned short *slots, unsigned count, unsigned char *mark)
{
    unsigned i, low = slots[0], high = slots[0], s;
    for (i = 0; i < count; ++i) {
        s = slots[i];
        mark[s] = 1;
        if (s < low) low = s;
        if (s > high) high = s;
    }
    for (i = 0, s = low; s <= high; ++s)
        if (mark[s]) {
            mark[s] = 0;
            slots[i++] = (unsigned short)s;
        }
}

/* The picks of the last weight are used up: puts the entries of the next
 * weight, the lighter queue front's, in slot order. */
static void gather(merger *m)
{
    unsigned short(*queue)[2] = m->queue;
    unsigned short *picks = m->picks;
    unsigned least, leaf = m->leaf_front, merged = m->merged_front, u_end, moved = 0, n, x;
    least = queue[leaf][0] < queue[merged][0] ? queue[leaf][0] : queue[merged][0];
    /* X: the run's moved leaves, then the merged nodes of this weight */
    for (; queue[leaf][0] == least && (queue[leaf][1] & MOVED) != 0; ++leaf)
        picks[moved++] = (unsigned short)(queue[leaf][1] & ~MOVED);
    u_end = queue[leaf][0] == least ? m->run_end[least] : leaf;
    for (x = moved; queue[merged][0] == least; ++merged) picks[x++] = (unsigned short)(queue[merged][1] & ~MOVED);
    m->merged_front = merged;
    if (x <= FEW)
        sort_few(picks, x);
    else
        sort_many(picks, x, m->mark);
    /* U, the unmoved leaves in slot order, merged in from the end */
    n = x + (u_end - leaf);
    m->gathered = n;
    m->leaf_front = u_end;
    while (u_end > leaf) {
        if (x > 0 && picks[x - 1] > queue[u_end - 1][1])
            picks[--n] = picks[--x];
        else
            picks[--n] = queue[--u_end][1];
    }
    m->picked = 0;
    m->least = least;
}

/* The slot of the next entry of least weight. */
static unsigned take(merger *m)
{
    if (m->picked == m->gathered) gather(m);
    return m->picks[m->picked++];
}

/* Sorts the leaves into the queue by weight; each slot's weight word becomes
 * its queue entry. */
static void queue_leaves(vx_work *work, merger *m, unsigned count)
{
    unsigned short *run_end = m->run_end;
    unsigned i, at, weight, entry;
    for (i = 0; i < 256; ++i) run_end[i] = 0;
    for (i = 0; i < count; ++i) ++run_end[work->slot[i][1]];
    for (at = 1, i = 1; i < 256; ++i) {
        weight = run_end[i];
        run_end[i] = (unsigned short)at;
        at += weight;
    }
    for (i = 0; i < count; ++i) {
        weight = work->slot[i][1];
        entry = run_end[weight]++;
        m->queue[entry][0] = (unsigned short)weight;
        m->queue[entry][1] = (unsigned short)i;
        work->slot[i][1] = (unsigned short)entry;
    }
    m->queue[0][0] = QUEUE_END; /* the merged queue, empty */
    m->queue[count + 1][0] = QUEUE_END;
    for (i = 0; i <= SYMBOLS; ++i) m->mark[i] = 0;
    m->leaf_front = 1;
    m->merged_front = m->merged_end = 0;
    m->picked = m->gathered = 0;
}

/* Merges the two lightest entries until one is left; returns the root. A and
 * B are the first entries of least weight from the head on; the head entry
 * moves into A's slot, the head slot takes the new node's children, and the
 * new node takes B's slot. */
static unsigned build_tree(vx_work *work, unsigned count)
{
    merger m;
    unsigned head, freed, a, b, a_node, a_weight, sum, entry;
    m.queue = work->u.build.queue;
    m.picks = work->u.build.picks;
    m.run_end = work->u.build.run_end;
    m.mark = work->u.build.mark;
    queue_leaves(work, &m, count);
    for (head = 0; head + 1 < count;) {
        a = take(&m);
        a_weight = m.least;
        a_node = work->slot[a][0];
        if (a != head) {
            work->slot[a][0] = work->slot[head][0];
            entry = work->slot[head][1];
            work->slot[a][1] = (unsigned short)entry;
            m.queue[entry][1] = (unsigned short)(a | MOVED);
        }
        freed = head++;
        b = take(&m);
        sum = m.least >= HEAVIEST - a_weight ? HEAVIEST : a_weight + m.least;
        work->slot[freed][0] = (unsigned short)a_node;
        work->slot[freed][1] = work->slot[b][0];
        entry = m.merged_end++;
        m.queue[entry][0] = (unsigned short)sum;
        m.queue[entry][1] = (unsigned short)b;
        m.queue[m.merged_end][0] = QUEUE_END;
        work->slot[b][0] = (unsigned short)(2 * freed);
        work->slot[b][1] = (unsigned short)entry;
    }
    return work->slot[head][0];
}

/* ---- the decoding tables ------------------------------------------------- */

static unsigned leaf_entry(unsigned symbol, unsigned length)
{
    return symbol < SYM_RUN ? length << 8 | symbol : (LONGER | length) << 8 | (symbol - SYM_RUN);
}

/* Every code of up to 9 bits fills the entries whose low bits it is; a node
 * at depth 9 fills its one entry. A walk down the tree, the right children
 * kept on a stack. */
static void fill_table(vx_work *work)
{
    unsigned short *table = work->u.decode.table;
    unsigned short stack[TABLE_BITS + 1][3]; /* node, code, depth */
    unsigned depth = 0, code = 0, node = work->root, entry, top = 0, step;
    for (;;) {
        while ((node & 1) == 0 && depth < TABLE_BITS) {
            stack[top][0] = work->slot[node >> 1][1];
            stack[top][1] = (unsigned short)(code | 1u << depth);
            stack[top][2] = (unsigned short)(depth + 1);
            ++top;
            node = work->slot[node >> 1][0];
            ++depth;
        }
        entry = node & 1 ? leaf_entry(node >> 1, depth) : NODE | node;
        for (step = 1u << depth; code < 1u << TABLE_BITS; code += step) table[code] = (unsigned short)entry;
        if (top == 0) break;
        --top;
        node = stack[top][0];
        code = stack[top][1];
        depth = stack[top][2];
    }
}

/* Each byte with its bits in reverse order: a field is sent first bit first,
 * the stream fills each byte from bit 0. */
static void fill_reversed(vx_work *work)
{
    unsigned char *reversed = work->u.decode.reversed;
    unsigned i;
    reversed[0] = 0;
    for (i = 1; i < 256; ++i) reversed[i] = (unsigned char)(reversed[i >> 1] >> 1 | (i & 1) << 7);
}

/* ---- decoding -------------------------------------------------------------- */

/* The stream is read a byte when its first bit is needed, into bits, whose
 * `have` low bits are the next ones (the rest 0). A code is looked up with
 * the bits in hand; when it is longer, the next byte is fetched and it is
 * looked up again. */
typedef struct stream {
    const unsigned char *at, *end; /* end: as far as `at` may go before `rest` is consulted */
    unsigned long rest;            /* bytes of the archive past end */
} stream;

/* Moves the stream's end on by up to 16 KiB; 0 at the archive's end. */
static int more_stream(stream *s)
{
    unsigned step;
    if (s->rest == 0) return 0;
    step = s->rest > 0x4000 ? 0x4000 : (unsigned)s->rest;
    s->end += step;
    s->rest -= step;
    return 1;
}

/* Decodes tokens until `size` bytes are made. Every token is checked before
 * it writes: a run needs a byte before it, a copy only reads bytes already
 * made, and no token may pass the end. */
static long decode_section(stream *s, const vx_work *work, unsigned char *out, unsigned size)
{
    register unsigned char *to = out;
    register const unsigned char *from = s->at;
    const unsigned short *table = work->u.decode.table;
    const unsigned char *reversed = work->u.decode.reversed;
    unsigned char *end = out + size;
    const unsigned char *copy;
    unsigned bits = 0, have = 0, entry, length, symbol, count, made, value;
    unsigned width = 4, widest = 15; /* the source field's width, and the most it holds */

#define FETCH                                                                  \
    if (from == s->end) {                                                      \
        s->at = from;                                                          \
        if (!more_stream(s)) return VX_ERR_FORMAT;                             \
    }                                                                          \
    bits |= (unsigned)*from++ << have;                                         \
    have += 8
#define NEED(n)          \
    while (have < (n)) { \
        FETCH;           \
    }
#define TAKE(n)     \
    bits >>= (n);   \
    have -= (n)

    for (;;) {
        entry = table[bits & ((1u << TABLE_BITS) - 1)];
        length = entry >> 8;
        if (length <= have) { /* a literal, its code in hand */
            TAKE(length);
            *to++ = (unsigned char)entry;
            if (to == end) break;
            continue;
        }
        if (length < LONGER) { /* a literal whose code goes on in the next byte */
            if (length > TABLE_BITS) return VX_ERR_FORMAT;
            FETCH;
            continue;
        }
        if ((entry & NODE) == 0) {
            length -= LONGER;
            if (length > TABLE_BITS) return VX_ERR_FORMAT;
            if (length > have) {
                FETCH;
                continue;
            }
            TAKE(length);
            symbol = entry & 0xFF;
        } else {
            /* longer than the table: its first 9 bits, then bit by bit */
            if (have < TABLE_BITS) {
                FETCH;
                continue;
            }
            TAKE(TABLE_BITS);
            symbol = entry & ~NODE;
            while ((symbol & 1) == 0) {
                if (symbol >= 2 * SYMBOLS) return VX_ERR_FORMAT;
                NEED(1);
                symbol = work->slot[symbol >> 1][bits & 1];
                TAKE(1);
            }
            if (symbol >= 2 * SYMBOLS) return VX_ERR_FORMAT;
            symbol >>= 1;
            if (symbol < SYM_RUN) {
                *to++ = (unsigned char)symbol;
                if (to == end) break;
                continue;
            }
            symbol -= SYM_RUN;
        }
        if (symbol == 0) {
            /* a run of the last byte, 2..33 times */
            if (to == out) return VX_ERR_FORMAT;
            NEED(RUN_BITS);
            count = (reversed[bits & 31] >> 3) + 2;
            TAKE(RUN_BITS);
            if (count > (unsigned)(end - to)) return VX_ERR_FORMAT;
            value = to[-1];
            do *to++ = (unsigned char)value;
            while (--count != 0);
        } else {
            /* a copy of symbol + 2 bytes from a position in what is made;
             * the field widens as the section grows: 4 bits up to 18 bytes
             * made, 5 up to 34, 6 up to 66, ... */
            if (symbol > SYMBOLS - 1 - SYM_RUN) return VX_ERR_FORMAT;
            count = symbol + 2;
            made = (unsigned)(to - out);
            if (made < count) return VX_ERR_FORMAT;
            while (made - 3 > widest) {
                widest = widest << 1 | 1;
                ++width;
            }
            value = 0;
            length = width;
            if (length > 8) {
                NEED(8);
                value = reversed[bits & 0xFF];
                TAKE(8);
                length -= 8;
            }
            NEED(length);
            value = value << length | reversed[bits & ((1u << length) - 1)] >> (8 - length);
            TAKE(length);
            if (made - value < count || count > (unsigned)(end - to) || value > made) return VX_ERR_FORMAT;
            copy = out + value;
            do *to++ = *copy++;
            while (--count != 0);
        }
        if (to == end) break;
    }
#undef FETCH
#undef NEED
#undef TAKE
    return (long)size;
}

/* ---- entries -------------------------------------------------------------- */

/* Reads the table (into work when given) and the directory's first word.
 * Returns the number of sections, or VX_ERR_FORMAT. */
static long open_archive(reader *r, const unsigned char *archive, unsigned long archive_len, vx_work *work,
                         int *present, unsigned long *directory)
{
    int bad = 0;
    long total;
    r->archive = archive;
    r->length = archive_len;
    r->pos = 0;
    r->overrun = 0;
    *present = read_table(r, work);
    if (*present < 0) return VX_ERR_FORMAT;
    /* the pad byte and the header word are skipped unread */
    *directory = (r->pos + 3) & ~1UL;
    /* the first stream follows the directory, so its offset counts the entries */
    total = (long)(read_word_at(r, *directory, &bad) / 4);
    return bad ? VX_ERR_FORMAT : total;
}

/* Size of section `index`, leaving the reader at its stream; or VX_ERR_FORMAT. */
static long find_section(reader *r, unsigned long directory, long total, unsigned index)
{
    unsigned long entry = directory + 4UL * index, offset, size;
    int bad = 0;
    if (total < 0 || (unsigned long)index >= (unsigned long)total) return VX_ERR_FORMAT;
    offset = read_word_at(r, entry, &bad);
    size = read_word_at(r, entry + 2, &bad);
    r->pos = directory + offset;
    return bad ? VX_ERR_FORMAT : (long)size;
}

long vx_section_count(const unsigned char *archive, unsigned long archive_len)
{
    reader r;
    int present;
    unsigned long directory;
    return open_archive(&r, archive, archive_len, 0, &present, &directory);
}

long vx_section_size(const unsigned char *archive, unsigned long archive_len, unsigned index)
{
    reader r;
    int present;
    unsigned long directory;
    long total = open_archive(&r, archive, archive_len, 0, &present, &directory);
    return find_section(&r, directory, total, index);
}

/* Finds and decodes a section with the tables and directory held in work. */
static long unpack_section(reader *r, unsigned index, unsigned char *out, unsigned long out_cap,
                           const vx_work *work)
{
    stream s;
    long size = find_section(r, work->directory, work->sections, index);
    if (size < 0) return VX_ERR_FORMAT;
    if ((unsigned long)size > out_cap) return VX_ERR_SPACE;
    if (size == 0) return 0;
    if (work->present == 0) return VX_ERR_FORMAT;
    s.at = s.end = r->archive + (r->pos < r->length ? r->pos : r->length);
    s.rest = r->pos < r->length ? r->length - r->pos : 0;
    return decode_section(&s, work, out, (unsigned)size);
}

long vx_unpack(const unsigned char *archive, unsigned long archive_len, unsigned index, unsigned char *out,
               unsigned long out_cap, vx_work *work)
{
    reader r;
    int present;
    unsigned long directory;
    long sections = open_archive(&r, archive, archive_len, work, &present, &directory);
    if (sections < 0) return VX_ERR_FORMAT;
    work->present = (unsigned short)present;
    work->directory = directory;
    work->sections = sections;
    work->root = (unsigned short)(present > 0 ? build_tree(work, (unsigned)present) : 0);
    if (present > 0) {
        fill_table(work);
        fill_reversed(work);
    }
    return unpack_section(&r, index, out, out_cap, work);
}

long vx_unpack_again(const unsigned char *archive, unsigned long archive_len, unsigned index, unsigned char *out,
                     unsigned long out_cap, vx_work *work)
{
    reader r;
    r.archive = archive;
    r.length = archive_len;
    r.pos = 0;
    r.overrun = 0;
    return unpack_section(&r, index, out, out_cap, work);
}
