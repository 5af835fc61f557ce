/* The 32-bit unpackers linked natively with gcc -m32, called through their
 * cdecl prototypes as a C program for a DOS extender would call them -- each
 * archive's first section through vx_unpack32 (vx_unpack32f), the others
 * through the second entry on the same work area -- and the C unpacker built for the
 * same 32-bit target, the same two ways: every section of the corpus, with guard bytes around the
 * output and the work area.
 *
 * usage: native32 CORPUS_DIR   (prints "N passed, N failed") */
#include "vx_unpack.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Each entry returns the section's length, or -1 when it refuses the index. */
typedef long unpack_fn(const void *archive, unsigned index, void *out, void *work);
/* The _again entries are called only on a work area that an earlier call on the same archive has
   already used. */
unpack_fn vx_unpack32, vx_unpack32_again, vx_unpack32f, vx_unpack32f_again;

/* Bytes of 0xA5 placed before and after each output buffer and work area; any change to them shows
   a write outside the buffer. */
#define GUARD 64
#define READ_AHEAD 4 /* the most any routine reads past the archive */

/* Work is the size in bytes of the work area each routine is given, not counting guards. */
static const struct routine {
    const char *name;
    unpack_fn *first, *again;
    size_t work;
} routines[] = {{"unpack32", vx_unpack32, vx_unpack32_again, 3948},
                {"unpack32f", vx_unpack32f, vx_unpack32f_again, 5684}};
#define ROUTINES (sizeof routines / sizeof routines[0])

/* Reads a whole file, exiting with status 2 if it cannot; the buffer has READ_AHEAD extra bytes
   past the data and belongs to the caller. */
static unsigned char *load(const char *dir, const char *name, long *size)
{
    char path[1024];
    FILE *f;
    unsigned char *data;
    snprintf(path, sizeof path, "%s/%s", dir, name);
    f = fopen(path, "rb");
    if (!f) {
        fprintf(stderr, "cannot open %s\n", path);
        exit(2);
    }
    fseek(f, 0, SEEK_END);
    *size = ftell(f);
    fseek(f, 0, SEEK_SET);
    /* calloc makes the READ_AHEAD bytes zero, so reading past the end sees zeros, and an empty
       file still gets a buffer. */
    data = calloc((size_t)*size + READ_AHEAD, 1);
    if (!data || fread(data, 1, (size_t)*size, f) != (size_t)*size) exit(2);
    fclose(f);
    return data;
}

/* Checks the GUARD bytes just before and just after an inner region of `inner` bytes. */
static int guards_intact(const unsigned char *block, size_t inner)
{
    size_t i;
    for (i = 0; i < GUARD; ++i)
        if (block[i] != 0xA5 || block[GUARD + inner + i] != 0xA5) return 0;
    return 1;
}

/* One unpacker on one section; 1 when it gave exactly `expected`. */
static int check(const char *what, const char *name, unsigned index, long result, const unsigned char *out,
                 const unsigned char *expected, long size, const unsigned char *work_block, size_t work)
{
    /* Passes only if the returned length, the contents and the output guards all match; work_block
       is NULL for the C unpacker, whose work struct carries no guards. */
    if (result == size && memcmp(out + GUARD, expected, (size_t)size) == 0 &&
        guards_intact(out, (size_t)size) && (!work_block || guards_intact(work_block, work)))
        return 1;
    printf("FAIL %s %s section %u: result %ld, expected %ld\n", what, name, index, result, size);
    return 0;
}

int main(int argc, char **argv)
{
    /* Static, so both start zeroed; c_shared carries state from each call to the next, one archive
       after another. */
    static vx_work c_work, c_shared;
    char line[256], name[200], file[256];
    unsigned count, i;
    int passed = 0, failed = 0;
    FILE *manifest;
    if (argc != 2) return 2;
    snprintf(file, sizeof file, "%s/manifest.txt", argv[1]);
    manifest = fopen(file, "r");
    if (!manifest) return 2;
    /* Each manifest line is a name and a section count; reading stops at the first line that does
       not parse, and %199s fits name. */
    while (fgets(line, sizeof line, manifest) && sscanf(line, "%199s %u", name, &count) == 2) {
        long arc_size, size;
        unsigned char *archive, *expected, *out, *work, *shared_work;
        const struct routine *r;
        long result;
        snprintf(file, sizeof file, "%s.arc", name);
        archive = load(argv[1], file, &arc_size);
        for (r = routines; r < routines + ROUTINES; ++r) {
            /* One work area for the whole archive, used by the section-by-section calls below. */
            shared_work = malloc(r->work + 2 * GUARD);
            memset(shared_work, 0xA5, r->work + 2 * GUARD);
            /* Runs one past the last index so that the refusal can be checked. */
            for (i = 0; i <= count; ++i) {
                /* Only the guard space: a refused call is checked only for its result. */
                out = malloc(2 * GUARD);
                work = malloc(r->work + 2 * GUARD);
                memset(work, 0xA5, r->work + 2 * GUARD);
                if (i == count) { /* one past the last section: refused */
                    result = r->first(archive, i, out + GUARD, work + GUARD);
                    if (result == -1) ++passed; else { ++failed; printf("FAIL %s %s: section %u accepted\n", r->name, name, i); }
                    free(out);
                    free(work);
                    continue;
                }
                snprintf(file, sizeof file, "%s.%u", name, i);
                expected = load(argv[1], file, &size);
                out = realloc(out, (size_t)size + 2 * GUARD);
                memset(out, 0xA5, (size_t)size + 2 * GUARD);
                /* First entry on a fresh work area. */
                result = r->first(archive, i, out + GUARD, work + GUARD);
                if (check(r->name, name, i, result, out, expected, size, work, r->work)) ++passed; else ++failed;
                /* Refills the pattern so the second call's output and guards are judged on their
                   own. */
                memset(out, 0xA5, (size_t)size + 2 * GUARD);
                /* Section 0 goes through the first entry and each later one through the second, in
                   index order, so each _again call meets the work area left by the call just
                   before it. */
                result = i == 0 ? r->first(archive, i, out + GUARD, shared_work + GUARD)
                                : r->again(archive, i, out + GUARD, shared_work + GUARD);
                if (check(r->name, name, i, result, out, expected, size, shared_work, r->work)) ++passed; else ++failed;
                free(out);
                free(work);
                free(expected);
            }
            free(shared_work);
        }
        /* The C unpacker is also given the archive and output sizes, and is tried only on existing
           sections. */
        for (i = 0; i < count; ++i) {
            snprintf(file, sizeof file, "%s.%u", name, i);
            expected = load(argv[1], file, &size);
            out = malloc((size_t)size + 2 * GUARD);
            memset(out, 0xA5, (size_t)size + 2 * GUARD);
            result = vx_unpack(archive, (unsigned long)arc_size, i, out + GUARD, (unsigned long)size, &c_work);
            if (check("C", name, i, result, out, expected, size, NULL, 0)) ++passed; else ++failed;
            memset(out, 0xA5, (size_t)size + 2 * GUARD);
            result = i == 0 ? vx_unpack(archive, (unsigned long)arc_size, i, out + GUARD, (unsigned long)size, &c_shared)
                            : vx_unpack_again(archive, (unsigned long)arc_size, i, out + GUARD, (unsigned long)size,
                                              &c_shared);
            if (check("C again", name, i, result, out, expected, size, NULL, 0)) ++passed; else ++failed;
            free(out);
            free(expected);
        }
        free(archive);
    }
    fclose(manifest);
    printf("%d passed, %d failed\n", passed, failed);
    /* Exit status 0 only when nothing failed and at least one check ran. */
    return failed != 0 || passed == 0;
}
