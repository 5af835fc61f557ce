/* Portable unpacker for VORTANIX archives (see vx_unpack.h).
 * Licence: zlib (see LICENSE); link it into any program, no credit required.
 *
 * An archive starts with the scaled symbol weights, packed as plain bytes and
 * repeat pairs. From them the code tree is rebuilt with the writer's own merge
 * procedure: its tie-breaks depend on where entries sit in the merge list, so
 * the list moves below are the ones the writer makes, not just any prefix
 * code of the same lengths. The tree lives in the slots that the merge list
 * gives up at its head, one slot per merge, so the work area is one slot per
 * symbol.
 *
 * Weights are 16-bit and a merged weight saturates at 65535. The weights of
 * all entries add up to at most 321 * 255 = 81855, so an entry that reaches
 * 65535 outweighs all the others together: no comparison changes.
 *
 * Node references: a leaf is 2 * symbol + 1, an inner node 2 * slot.
 */
#include "vx_unpack.h"

#define SYMBOLS 321
#define SYM_RUN 256
#define MATCH_BIAS 254 /* a match symbol s copies s - 254 bytes */
#define RUN_BITS 5

typedef struct reader {
    const unsigned char *archive;
    unsigned long length;
    unsigned long pos;
    unsigned bits; /* unread bits of the current byte above a marker bit */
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

/* Bits come from bit 0 of each byte upward; a byte is fetched only when its
 * first bit is needed, so a well-formed stream is never read past its end. */
static unsigned read_bit(reader *r)
{
    unsigned bit;
    if (r->bits <= 1) r->bits = read_byte(r) | 0x100;
    bit = r->bits & 1;
    r->bits >>= 1;
    return bit;
}

/* Fields are sent most significant bit first. */
static unsigned long read_field(reader *r, unsigned width)
{
    unsigned long value = 0;
    while (width-- > 0) value = value << 1 | read_bit(r);
    return value;
}

/* Walks the packed table. With a work area, appends (leaf, weight) for every
 * present symbol. Returns the number of present symbols, or -1. */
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

/* First slot of least weight among count slots from head; the one nearest
 * the head wins a tie. */
static unsigned lightest(const vx_work *work, unsigned head, unsigned count)
{
    unsigned best = head, i;
    for (i = head + 1; i < head + count; ++i)
        if (work->slot[i][1] < work->slot[best][1]) best = i;
    return best;
}

/* Merges the two lightest entries until one is left; returns the root. */
static unsigned build_tree(vx_work *work, unsigned count)
{
    unsigned head = 0;
    while (count > 1) {
        unsigned a = lightest(work, head, count), b;
        unsigned short a_node = work->slot[a][0];
        unsigned long weight = work->slot[a][1];
        /* the head entry fills A's place, and the freed head slot takes the
         * new inner node's children */
        work->slot[a][0] = work->slot[head][0];
        work->slot[a][1] = work->slot[head][1];
        ++head;
        --count;
        b = lightest(work, head, count);
        weight += work->slot[b][1];
        work->slot[head - 1][0] = a_node;
        work->slot[head - 1][1] = work->slot[b][0];
        work->slot[b][0] = (unsigned short)(2 * (head - 1));
        work->slot[b][1] = (unsigned short)(weight > 0xFFFFUL ? 0xFFFFUL : weight);
    }
    return work->slot[head][0];
}

/* Returns SYMBOLS when the walk leaves the tree or the archive: neither
 * happens with a tree built here, but the second entry trusts a work area
 * that the caller kept. */
static unsigned decode_symbol(reader *r, const vx_work *work, unsigned node)
{
    while ((node & 1) == 0) {
        if (node >> 1 >= SYMBOLS || r->overrun) return SYMBOLS;
        node = work->slot[node >> 1][read_bit(r)];
    }
    return node >> 1 < SYMBOLS ? node >> 1 : SYMBOLS;
}

/* Decodes tokens until `size` bytes are made. Every token is checked before
 * it writes: a run needs a byte before it, a copy only reads bytes already
 * made, and no token may pass the end. */
static long decode_section(reader *r, const vx_work *work, unsigned root, unsigned char *out,
                           unsigned long size)
{
    unsigned long made = 0, threshold = 16;
    unsigned width = 4;
    while (made < size) {
        unsigned symbol = decode_symbol(r, work, root);
        if (symbol >= SYMBOLS) return VX_ERR_FORMAT;
        if (symbol < SYM_RUN) {
            out[made++] = (unsigned char)symbol;
        } else if (symbol == SYM_RUN) {
            unsigned long count = read_field(r, RUN_BITS) + 2;
            unsigned char value;
            if (made == 0 || count > size - made) return VX_ERR_FORMAT;
            value = out[made - 1];
            while (count-- > 0) out[made++] = value;
        } else {
            unsigned long count = symbol - MATCH_BIAS, source;
            /* the field widens as the section grows: 4 bits up to 18 bytes
             * made, 5 up to 34, 6 up to 66, ... */
            while (threshold + 3 <= made) {
                threshold *= 2;
                ++width;
            }
            source = read_field(r, width);
            if (source > made || made - source < count || count > size - made)
                return VX_ERR_FORMAT;
            while (count-- > 0) out[made++] = out[source++];
        }
        if (r->overrun) return VX_ERR_FORMAT;
    }
    return (long)size;
}

/* Reads the table (into work when given) and the directory's first word.
 * Returns the number of sections, or VX_ERR_FORMAT. */
static long open_archive(reader *r, const unsigned char *archive, unsigned long archive_len,
                         vx_work *work, int *present, unsigned long *directory)
{
    int bad = 0;
    long total;
    r->archive = archive;
    r->length = archive_len;
    r->pos = 0;
    r->bits = 0;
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

/* Finds and decodes a section with the tree and directory held in work. */
static long unpack_section(reader *r, unsigned index, unsigned char *out, unsigned long out_cap,
                           const vx_work *work)
{
    long size = find_section(r, work->directory, work->sections, index);
    if (size < 0) return VX_ERR_FORMAT;
    if ((unsigned long)size > out_cap) return VX_ERR_SPACE;
    if (size == 0) return 0;
    if (work->present == 0) return VX_ERR_FORMAT;
    return decode_section(r, work, work->root, out, (unsigned long)size);
}

long vx_unpack(const unsigned char *archive, unsigned long archive_len, unsigned index,
               unsigned char *out, unsigned long out_cap, vx_work *work)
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
    return unpack_section(&r, index, out, out_cap, work);
}

long vx_unpack_again(const unsigned char *archive, unsigned long archive_len, unsigned index,
                     unsigned char *out, unsigned long out_cap, vx_work *work)
{
    reader r;
    r.archive = archive;
    r.length = archive_len;
    r.pos = 0;
    r.bits = 0;
    r.overrun = 0;
    return unpack_section(&r, index, out, out_cap, work);
}
