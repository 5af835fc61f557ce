/* Portable unpacker for VORTANIX archives, for programs written in C.
 * Licence: zlib (see LICENSE); link it into any program, no credit required.
 *
 * C89, no allocation, no library calls: the caller supplies the archive with
 * its length, an output buffer with its capacity and a work area. Every read
 * of the archive is checked against its length, so a truncated or damaged
 * archive is refused with VX_ERR_FORMAT and never read past its end, and
 * nothing is written outside the output buffer and the work area.
 *
 * Works with 16-bit and 32-bit compilers alike: sizes are unsigned long,
 * results long, and where int has 16 bits the decoding loop uses no long.
 * It builds the code tree as the 16-bit assembler routines do, with sorted
 * queues, and decodes every code of up to 9 bits with one look-up in a table
 * of 512 entries. Compiled by bcc for the 8086, it decodes realistic data at
 * about 510 cycles per output byte by the 8088 cost model, and builds the
 * tree in about 920 000 cycles with every symbol (figures in
 * depack/README.md).
 *
 * In place: vx_unpack reads the table and the directory entry before it
 * writes the first output byte, then the stream strictly in order, a byte
 * when its first bit is needed (read-ahead: 0 bytes). So the archive may lie
 * over the output, its section's stream ending `vtx margins` bytes past the
 * output's end (see depack/README.md).
 */
#ifndef VX_UNPACK_H
#define VX_UNPACK_H

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes below 0. */
#define VX_ERR_FORMAT (-1L) /* damaged or truncated archive, or no such section */
#define VX_ERR_SPACE (-2L)  /* the section is longer than the output buffer */

/* The work area, 3744 bytes (2.9 times its former
 * 1296): vx_unpack rebuilds the code tree in it, then a table that decodes
 * every code of up to 9 bits at one look-up, which takes the place of the
 * queues that built the tree. The rest locates the directory for
 * vx_unpack_again. */
typedef struct vx_work {
    unsigned short slot[321][2]; /* the tree: the children of the inner node made in each slot */
    unsigned short root;
    unsigned short present;      /* symbols with a code */
    unsigned long directory;     /* the directory's offset in the archive */
    long sections;
    union {
        struct {
            unsigned short table[512]; /* what the next 9 bits of the stream decode to */
        } decode;
        struct {
            unsigned short queue[323][2]; /* leaves by weight, and the merged nodes */
            unsigned short picks[322];    /* 0, then the entries of the least weight, in slot order */
            unsigned short run_end[256];  /* per weight w: where the leaves of weight w + 1 end in the queue */
        } build;
    } u;
} vx_work;

/* Number of sections in the archive, or VX_ERR_FORMAT. */
long vx_section_count(const unsigned char *archive, unsigned long archive_len);

/* Decoded length of section `index`, or VX_ERR_FORMAT. */
long vx_section_size(const unsigned char *archive, unsigned long archive_len, unsigned index);

/* Unpacks section `index` into out[0 .. size-1] and returns its size, or a
 * VX_ERR_ code. On VX_ERR_FORMAT the output may hold part of the section. */
long vx_unpack(const unsigned char *archive, unsigned long archive_len, unsigned index,
               unsigned char *out, unsigned long out_cap, vx_work *work);

/* The same for another section of the same archive, using the code tree that
 * an earlier vx_unpack returning 0 or more left in `work` (untouched since):
 * the tree is the same for every section, and building it costs more than
 * decoding a short one. */
long vx_unpack_again(const unsigned char *archive, unsigned long archive_len, unsigned index,
                     unsigned char *out, unsigned long out_cap, vx_work *work);

#ifdef __cplusplus
}
#endif

#endif
