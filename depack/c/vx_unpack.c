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
#define FEW 40        /* up to this many entries are sorted by insertion */

/* Table entries. A literal: its code's length (0..9) in the high byte, the
 * byte in the low byte. Symbol 256 + n: LONGER + length, and n. A code
 * longer than 9 bits: NODE + the node reached after its first 9. */
#define LONGER 0x20u
#define NODE 0x8000u

/* Node references in the tree: an inner node is NODE + twice its slot; a
 * leaf is twice its table entry less the length, plus one: 2 * symbol + 1
 * for a literal, 2 * (LONGER << 8 | n) + 1 for symbol 256 + n. Half a
 * reference plus the depth's bits is then the node's table entry. */
#define RUN_LEAF (2 * ((LONGER << 8) - SYM_RUN)) /* read as 2 * symbol + 1, moved on by this */

/* ---- the archive's table and directory ---------------------------------- */

typedef struct reader {
    const unsigned char *archive;
    unsigned long length;
    unsigned long pos;
} reader;

#define TABLE_MOST 642 /* bytes of the longest packed table: two per entry */

static unsigned long read_word_at(const reader *r, unsigned long at, int *bad)
{
    if (at >= r->length || r->length - at < 2) {
        *bad = 1;
        return 0;
    }
    return (unsigned long)r->archive[at] << 8 | r->archive[at + 1];
}

/* Walks the packed table. With a work area, gives every present symbol the
 * next slot, its leaf and its weight, and counts the leaves of each weight
 * for the tree build. Returns the number of present symbols, or -1. */
static int read_table(reader *r, vx_work *work)
{
    register const unsigned char *at = r->archive;
    register unsigned short *slot = 0;
    const unsigned char *end = at + (r->length < TABLE_MOST ? (unsigned)r->length : TABLE_MOST);
    unsigned short *counts = 0;
    unsigned leaf = 1, last, value; /* leaves: 2 * symbol + 1 */
    int present = 0;
    if (work != 0) {
        counts = work->u.build.run_end;
        for (slot = counts; slot != work->u.build.run_end + 256; slot += 4) slot[0] = slot[1] = slot[2] = slot[3] = 0;
        slot = work->slot[0];
    }
    do {
        if (at == end) return -1;
        if (*at >= 0xE0) { /* a repeat */
            last = leaf + ((*at++ & 0x1Fu) << 1);
            if (at == end || last >= 2 * SYMBOLS) return -1;
            value = *at++;
            if (value != 0) {
                if (slot == 0)
                    present += (int)((last - leaf) >> 1) + 1;
                else {
                    counts[value] = (unsigned short)(counts[value] + ((last - leaf) >> 1) + 1);
                    for (; leaf <= last; leaf += 2) {
                        slot[0] = (unsigned short)leaf;
                        slot[1] = (unsigned short)value;
                        slot += 2;
                    }
                }
            }
            leaf = last;
            continue;
        }
        if (*at != 0) { /* one weight */
            if (slot != 0) {
                slot[0] = (unsigned short)leaf;
                ++counts[slot[1] = *at];
                slot += 2;
            } else
                ++present; /* counted by slot with a work area */
        }
        ++at;
    } while ((leaf += 2) < 2 * SYMBOLS);
    r->pos = (unsigned)(at - r->archive);
    if (slot == 0) return present;
    present = (int)((slot - work->slot[0]) >> 1);
    /* the run symbols, last in slot order, take references of their own */
    counts = work->slot[0];
    while (slot != counts && slot[-2] > 2 * SYM_RUN) {
        slot -= 2;
        *slot = (unsigned short)(*slot + RUN_LEAF);
    }
    return present;
}

/* ---- the code tree --------------------------------------------------------- */

#define MARK 0x8000u /* in a live slot's queue entry word: the slot is being sorted */

/* The queues while the tree is built. */
typedef struct merger {
    unsigned short (*slot)[2];  /* live: node and queue entry; dead: the children of its node */
    unsigned short (*queue)[2]; /* weight, and slot (| MOVED) */
    unsigned short *picks;      /* slots of the least weight, in slot order */
    unsigned short *run_end;    /* at w - 1, for leaf weight w: the end of its run in the queue */
    unsigned short *leaf;       /* the leaf queue's front */
    unsigned short *merged;     /* the merged queue's front */
} merger;

/* Sorts slots through a mark in each one's queue entry word: the marked
 * slots are read back in order. */
static void sort_many(unsigned short *slot, unsigned short *slots, unsigned short *end)
{
    register unsigned short *p, *s;
    unsigned low = *slots, high = *slots, i;
    for (p = slots; p != end; ++p) {
        i = *p;
        slot[2 * i + 1] |= MARK;
        if (i < low) low = i;
        if (i > high) high = i;
    }
    for (p = slots, s = slot + 2 * low, i = low; i <= high; ++i, s += 2)
        if (s[1] & MARK) {
            s[1] = (unsigned short)(s[1] & ~MARK);
            *p++ = (unsigned short)i;
        }
}

/* Sorts the leaves into the queue by weight (and within a weight by slot);
 * each slot's weight word becomes its queue entry. */
static void queue_leaves(merger *m, unsigned count)
{
    register unsigned short *p, *q;
    unsigned short *run_end = m->run_end, *slots = m->slot[0], *end = m->slot[count], (*queue)[2] = m->queue;
    /* read_table has counted the leaves of each weight, and no leaf weighs
     * 0: entry w - 1 becomes where the run of weight w starts, then, as the
     * run is filled, where it ends */
    run_end[0] = 1;
    for (p = run_end + 1, q = run_end + 255; p != q; p += 2) { /* 254 entries, two at a time */
        p[0] = (unsigned short)(p[0] + p[-1]);
        p[1] = (unsigned short)(p[1] + p[0]);
    }
    for (p = slots; p != end; p += 2) {
        q = run_end + (p[1] - 1);
        q = queue[(*q)++];
        q[0] = p[1];
        q[1] = (unsigned short)((unsigned)((char *)p - (char *)slots) >> 2); /* its slot */
        p[1] = (unsigned short)((unsigned)((char *)q - (char *)queue) >> 2);
    }
    queue[0][0] = QUEUE_END; /* the merged queue, empty */
    queue[count + 1][0] = QUEUE_END;
    m->leaf = queue[1];
    m->merged = queue[0];
}

/* Merges the two lightest entries until one is left; returns the root. A and
 * B are the first entries of least weight from the head on; the head entry
 * moves into A's slot, the head slot takes the new node's children, and the
 * new node takes B's slot and the merged queue's end.
 *
 * When the picks are used up, the entries of the next weight, the lighter
 * queue front's, are gathered in slot order. That is done in line, at one
 * place that both picks go to and come back from: under bcc a call and the
 * merger's fields through a pointer cost more than the gathering itself. */
static unsigned build_tree(vx_work *work, unsigned count)
{
    merger m;
    register unsigned short *p, *pick; /* p: A's slot, then B's, then the new queue entry */
    unsigned short *head = work->slot[0], *last = work->slot[count - 1], *end;
    unsigned short *made, *u_start, *u_end, *x_top;
    unsigned least, twice, weight, slot;
    int for_b = 0; /* the picks ran out between A and B */
    m.slot = work->slot;
    m.queue = work->u.build.queue;
    m.picks = work->u.build.picks + 1;
    work->u.build.picks[0] = 0; /* stops the sorts by insertion */
    m.run_end = work->u.build.run_end;
    queue_leaves(&m, count);
    made = m.queue[0];
    if (head == last) return *head;
    goto gather;
    for (;;) {
    merge: /* jumped to straight: under bcc, continue goes through a second jump */
        p = m.slot[*pick];
        if (p != head) { /* A's node goes to the head slot, the head entry to A's */
            weight = *p;
            *p = *head;
            *head = (unsigned short)weight;
            p = m.queue[p[1] = head[1]];
            p[1] = (unsigned short)(*pick | MOVED);
        }
        if (++pick == end) { /* B is the first of the next weight */
            weight = least;
            for_b = 1;
            goto gather;
        }
        p = made;
        *p = (unsigned short)twice; /* A and B of one weight, the usual case */
    weighed: /* p: the new entry of the merged queue, its weight written */
        made = p + 2;
        p = m.slot[p[1] = *pick++]; /* B's slot, the new entry's */
        (head += 2)[-1] = *p; /* B's node, the head slot's second child; the head moves on */
        /* B's slot takes the new node: its reference (made in the slot that
         * was the head, whose number is the count of merges before it, as is
         * its place in the merged queue) and that place */
        *p = (unsigned short)(NODE + 2 * (p[1] = (unsigned short)(((unsigned)((char *)made - (char *)m.queue) >> 2) - 1)));
        if (pick != end) goto merge;
    gather:
        p = made;
        *p = QUEUE_END;
        p = m.leaf;
        pick = m.merged;
        /* two entries over HEAVIEST / 2 outweigh all the rest together, so
         * they meet only in the last merge, whose weight may wrap but is
         * never QUEUE_END (twice a weight is even, other sums stop at
         * HEAVIEST): it is only told from the queues' ends */
        twice = 2 * (least = *p < *pick ? *p : *pick);
        if (*p != least) {
            if (pick[2] != least) {
                /* a merged node with no leaf and no other merged node left
                 * is the root, unless it is the B that a pick waits for; it
                 * lies in the last slot. Finding it here keeps a test of the
                 * last slot out of every merge. */
                if ((*p & pick[2]) == QUEUE_END && !for_b) return *last;
                m.merged = pick + 2;
                slot = pick[1];
                goto alone;
            }
        } else if (p[2] != least && *pick != least) {
            m.leaf = p + 2;
            slot = p[1];
            goto alone;
        }
        /* X: the merged nodes of this weight and the run's moved leaves */
        for (pick = m.picks, p = m.merged; *p == least; p += 2, ++pick) *pick = (unsigned short)(p[1] & ~MOVED);
        m.merged = p;
        for (p = m.leaf; *p == least && p[1] >= MOVED; p += 2, ++pick) *pick = (unsigned short)(p[1] & ~MOVED);
        u_start = p;
        u_end = *p == least ? m.queue[m.run_end[least - 1]] : p;
        end = pick;
        if ((unsigned)((char *)pick - (char *)m.picks) <= 2 * FEW) {
            /* by insertion; m.picks[-1] is 0, no greater than any slot */
            for (p = m.picks + 1; p < end; ++p)
                if (p[-1] > *p) {
                    slot = *p;
                    pick = p;
                    do {
                        pick[0] = pick[-1];
                        --pick;
                    } while (pick[-1] > slot);
                    *pick = (unsigned short)slot;
                }
            pick = end;
        } else
            sort_many(m.slot[0], m.picks, pick);
        /* U, the unmoved leaves in slot order, merged in from the end: a
         * stretch of U down to the greatest slot left in X, then a stretch
         * of X down to the next of U, and once X is used up the rest of U.
         * The word before U, the slot of an entry already gathered or of the
         * merged queue's end, becomes 0 to stop a stretch of U. */
        end = (unsigned short *)((char *)pick + ((unsigned)((char *)u_end - (char *)u_start) >> 1));
        m.leaf = u_end;
        u_start[-1] = 0;
        x_top = pick;
        p = u_end;
        pick = end;
        while (x_top != m.picks) {
            slot = x_top[-1]; /* over 0: only the head can be in slot 0, and it never moves there */
            while (p[-1] > slot) {
                p -= 2;
                *--pick = p[1];
            }
            if (p == u_start) break;
            u_end = p;
            slot = p[-1];
            p = x_top;
            do *--pick = *--p;
            while (p[-1] > slot);
            x_top = p;
            p = u_end;
        }
        while (p != u_start) {
            p -= 2;
            *--pick = p[1];
        }
        pick = m.picks;
    picked:
        if (!for_b) goto merge;
        for_b = 0;
        p = made;
        *p = (unsigned short)(least < HEAVIEST - weight ? weight + least : HEAVIEST);
        goto weighed;
    alone: /* an entry alone of its weight is picked where it lies */
        pick = m.picks;
        *pick = (unsigned short)(slot & ~MOVED);
        end = pick + 1;
        goto picked;
    }
}

/* ---- the decoding tables ------------------------------------------------- */

#define OPEN 0x4000u /* while the table is filled: an inner node still to be split */

/* The table a level of the tree at a time: its first 2^d entries hold the
 * codes of d bits. Going a level down, an open entry c splits into its
 * children at c and c + 2^d, and a final one is copied to c + 2^d. A node's
 * entry at depth d (bits: d << 8) is bits + half its reference: for a leaf
 * its final entry, for an inner node an open one, bits + OPEN + its slot;
 * at depth 9 an inner node's entry is its reference, NODE + twice its slot,
 * the node that the code's 10th bit starts from. */
static void fill_table(vx_work *work)
{
    register unsigned short *p, *q;
    unsigned short *table = work->u.decode.table, *end, *slots = work->slot[0], *node;
    unsigned bits = 0, half, open = OPEN, child;
    table[0] = (unsigned short)(work->root >> 1);
    for (half = 1; half != 1u << (TABLE_BITS - 1); half <<= 1) {
        bits += 0x100;
        for (p = table, q = table + half, end = q; p != end; ++p, ++q) {
            if ((*q = *p) >= OPEN) { /* a final entry stays copied; an open one splits */
                node = slots + 2 * (*p - open);
                *q = (unsigned short)(bits + (node[1] >> 1));
                *p = (unsigned short)(bits + (node[0] >> 1));
            }
        }
        open += 0x100;
    }
    bits += 0x100;
    for (p = table, q = table + half, end = q; p != end; ++p, ++q) {
        if ((*q = *p) >= OPEN) {
            node = slots + 2 * (*p - open);
            child = node[1];
            *q = (unsigned short)(child & 1 ? bits + (child >> 1) : child);
            child = *node;
            *p = (unsigned short)(child & 1 ? bits + (child >> 1) : child);
        }
    }
}

/* Each byte with its bits in reverse order: a field is sent first bit first,
 * the stream fills each byte from bit 0. */
static const unsigned char reversed[256] = {
    0x00, 0x80, 0x40, 0xC0, 0x20, 0xA0, 0x60, 0xE0, 0x10, 0x90, 0x50, 0xD0, 0x30, 0xB0, 0x70, 0xF0,
    0x08, 0x88, 0x48, 0xC8, 0x28, 0xA8, 0x68, 0xE8, 0x18, 0x98, 0x58, 0xD8, 0x38, 0xB8, 0x78, 0xF8,
    0x04, 0x84, 0x44, 0xC4, 0x24, 0xA4, 0x64, 0xE4, 0x14, 0x94, 0x54, 0xD4, 0x34, 0xB4, 0x74, 0xF4,
    0x0C, 0x8C, 0x4C, 0xCC, 0x2C, 0xAC, 0x6C, 0xEC, 0x1C, 0x9C, 0x5C, 0xDC, 0x3C, 0xBC, 0x7C, 0xFC,
    0x02, 0x82, 0x42, 0xC2, 0x22, 0xA2, 0x62, 0xE2, 0x12, 0x92, 0x52, 0xD2, 0x32, 0xB2, 0x72, 0xF2,
    0x0A, 0x8A, 0x4A, 0xCA, 0x2A, 0xAA, 0x6A, 0xEA, 0x1A, 0x9A, 0x5A, 0xDA, 0x3A, 0xBA, 0x7A, 0xFA,
    0x06, 0x86, 0x46, 0xC6, 0x26, 0xA6, 0x66, 0xE6, 0x16, 0x96, 0x56, 0xD6, 0x36, 0xB6, 0x76, 0xF6,
    0x0E, 0x8E, 0x4E, 0xCE, 0x2E, 0xAE, 0x6E, 0xEE, 0x1E, 0x9E, 0x5E, 0xDE, 0x3E, 0xBE, 0x7E, 0xFE,
    0x01, 0x81, 0x41, 0xC1, 0x21, 0xA1, 0x61, 0xE1, 0x11, 0x91, 0x51, 0xD1, 0x31, 0xB1, 0x71, 0xF1,
    0x09, 0x89, 0x49, 0xC9, 0x29, 0xA9, 0x69, 0xE9, 0x19, 0x99, 0x59, 0xD9, 0x39, 0xB9, 0x79, 0xF9,
    0x05, 0x85, 0x45, 0xC5, 0x25, 0xA5, 0x65, 0xE5, 0x15, 0x95, 0x55, 0xD5, 0x35, 0xB5, 0x75, 0xF5,
    0x0D, 0x8D, 0x4D, 0xCD, 0x2D, 0xAD, 0x6D, 0xED, 0x1D, 0x9D, 0x5D, 0xDD, 0x3D, 0xBD, 0x7D, 0xFD,
    0x03, 0x83, 0x43, 0xC3, 0x23, 0xA3, 0x63, 0xE3, 0x13, 0x93, 0x53, 0xD3, 0x33, 0xB3, 0x73, 0xF3,
    0x0B, 0x8B, 0x4B, 0xCB, 0x2B, 0xAB, 0x6B, 0xEB, 0x1B, 0x9B, 0x5B, 0xDB, 0x3B, 0xBB, 0x7B, 0xFB,
    0x07, 0x87, 0x47, 0xC7, 0x27, 0xA7, 0x67, 0xE7, 0x17, 0x97, 0x57, 0xD7, 0x37, 0xB7, 0x77, 0xF7,
    0x0F, 0x8F, 0x4F, 0xCF, 0x2F, 0xAF, 0x6F, 0xEF, 0x1F, 0x9F, 0x5F, 0xDF, 0x3F, 0xBF, 0x7F, 0xFF
};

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
    unsigned char *end = out + size;
    const unsigned char *copy, *stop, *limit = s->end;
    unsigned bits = 0, have = 0, entry, length, symbol, count, made, value;
    unsigned width = 4, widest = 15;   /* the source field's width, and the most it holds */
    unsigned low = 4, low_mask = 15; /* its bits after the first 8, or all of them */

#define FETCH                                                                  \
    if (from == limit) {                                                       \
        s->at = from;                                                          \
        if (!more_stream(s)) return VX_ERR_FORMAT;                             \
        limit = s->end;                                                        \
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

next: /* each token */
    {
        entry = table[bits & ((1u << TABLE_BITS) - 1)];
        length = entry >> 8;
        if (length <= have) { /* a literal, its code in hand */
            TAKE(length);
            *to++ = (unsigned char)entry;
            if (to != end) goto next;
            return (long)size;
        }
        if (length < LONGER) { /* a literal whose code goes on in the next byte */
            if (length > TABLE_BITS) return VX_ERR_FORMAT;
            FETCH;
            goto next;
        }
        if ((entry & NODE) == 0) {
            length -= LONGER;
            if (length > TABLE_BITS) return VX_ERR_FORMAT;
            if (length > have) {
                FETCH;
                goto next;
            }
            TAKE(length);
            symbol = entry & 0xFF;
        } else {
            /* longer than the table: its first 9 bits, then bit by bit */
            if (have < TABLE_BITS) {
                FETCH;
                goto next;
            }
            TAKE(TABLE_BITS);
            symbol = entry;
            while ((symbol & 1) == 0) {
                symbol ^= NODE;
                if (symbol >= 2 * SYMBOLS) return VX_ERR_FORMAT;
                NEED(1);
                symbol = work->slot[symbol >> 1][bits & 1];
                TAKE(1);
            }
            symbol >>= 1; /* a leaf's entry, less its length */
            if (symbol < SYM_RUN) {
                *to++ = (unsigned char)symbol;
                if (to != end) goto next;
                return (long)size;
            }
            symbol -= LONGER << 8; /* past 64 if it was no run symbol */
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
            if (made - 3 > widest) {
                do {
                    widest = widest << 1 | 1;
                    ++width;
                } while (made - 3 > widest);
                low = width > 8 ? width - 8 : width;
                low_mask = (1u << low) - 1;
            }
            value = 0;
            if (width > 8) { /* the field's first 8 bits */
                NEED(8);
                value = (unsigned)reversed[bits & 0xFF] << low;
                TAKE(8);
            }
            NEED(low);
            value |= (unsigned)reversed[bits & low_mask] >> (8 - low);
            TAKE(low);
            if (value > made - count || count > (unsigned)(end - to)) return VX_ERR_FORMAT;
            /* the stream's pointer serves the copy */
            copy = from;
            from = out + value;
            stop = to + count;
            do *to++ = *from++;
            while (to != stop);
            from = copy;
        }
        if (to != end) goto next;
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
    if (present > 0) fill_table(work);
    return unpack_section(&r, index, out, out_cap, work);
}

long vx_unpack_again(const unsigned char *archive, unsigned long archive_len, unsigned index, unsigned char *out,
                     unsigned long out_cap, vx_work *work)
{
    reader r;
    r.archive = archive;
    r.length = archive_len;
    r.pos = 0;
    return unpack_section(&r, index, out, out_cap, work);
}
