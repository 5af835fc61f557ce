/* The 32-bit unpacker linked natively with gcc -m32, called through its cdecl
 * prototypes as a C program for a DOS extender would call them -- each
 * archive's first section through vx_unpack32, the others through
 * vx_unpack32_again on the same work area -- and the C unpacker built for the
 * same 32-bit target, the same two ways: every section of the corpus, with guard bytes around the
 * output and the work area.
 *
 * usage: native32 CORPUS_DIR   (prints "N passed, N failed") */
#include "vx_unpack.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

long vx_unpack32(const void *archive, unsigned index, void *out, void *work);
long vx_unpack32_again(const void *archive, unsigned index, void *out, void *work);

#define WORK32 3948
#define GUARD 64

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
    data = malloc((size_t)*size + 1);
    if (!data || fread(data, 1, (size_t)*size, f) != (size_t)*size) exit(2);
    fclose(f);
    return data;
}

static int guards_intact(const unsigned char *block, size_t inner)
{
    size_t i;
    for (i = 0; i < GUARD; ++i)
        if (block[i] != 0xA5 || block[GUARD + inner + i] != 0xA5) return 0;
    return 1;
}

/* One unpacker on one section; 1 when it gave exactly `expected`. */
static int check(const char *what, const char *name, unsigned index, long result, const unsigned char *out,
                 const unsigned char *expected, long size, const unsigned char *work_block)
{
    if (result == size && memcmp(out + GUARD, expected, (size_t)size) == 0 &&
        guards_intact(out, (size_t)size) && (!work_block || guards_intact(work_block, WORK32)))
        return 1;
    printf("FAIL %s %s section %u: result %ld, expected %ld\n", what, name, index, result, size);
    return 0;
}

int main(int argc, char **argv)
{
    static vx_work c_work, c_shared;
    char line[256], name[200], file[256];
    unsigned count, i;
    int passed = 0, failed = 0;
    FILE *manifest;
    if (argc != 2) return 2;
    snprintf(file, sizeof file, "%s/manifest.txt", argv[1]);
    manifest = fopen(file, "r");
    if (!manifest) return 2;
    while (fgets(line, sizeof line, manifest) && sscanf(line, "%199s %u", name, &count) == 2) {
        long arc_size, size;
        unsigned char *archive, *expected, *out, *work, *shared_work;
        snprintf(file, sizeof file, "%s.arc", name);
        archive = load(argv[1], file, &arc_size);
        shared_work = malloc(WORK32 + 2 * GUARD);
        memset(shared_work, 0xA5, WORK32 + 2 * GUARD);
        for (i = 0; i <= count; ++i) {
            long result;
            if (i == count) { /* one past the last section: refused */
                out = malloc(2 * GUARD);
                work = malloc(WORK32 + 2 * GUARD);
                memset(work, 0xA5, WORK32 + 2 * GUARD);
                result = vx_unpack32(archive, i, out + GUARD, work + GUARD);
                if (result == -1) ++passed; else { ++failed; printf("FAIL %s: section %u accepted\n", name, i); }
                free(out);
                free(work);
                continue;
            }
            snprintf(file, sizeof file, "%s.%u", name, i);
            expected = load(argv[1], file, &size);
            out = malloc((size_t)size + 2 * GUARD);
            work = malloc(WORK32 + 2 * GUARD);
            memset(out, 0xA5, (size_t)size + 2 * GUARD);
            memset(work, 0xA5, WORK32 + 2 * GUARD);
            result = vx_unpack32(archive, i, out + GUARD, work + GUARD);
            if (check("asm", name, i, result, out, expected, size, work)) ++passed; else ++failed;
            memset(out, 0xA5, (size_t)size + 2 * GUARD);
            result = i == 0 ? vx_unpack32(archive, i, out + GUARD, shared_work + GUARD)
                            : vx_unpack32_again(archive, i, out + GUARD, shared_work + GUARD);
            if (check("asm again", name, i, result, out, expected, size, shared_work)) ++passed; else ++failed;
            memset(out, 0xA5, (size_t)size + 2 * GUARD);
            result = vx_unpack(archive, (unsigned long)arc_size, i, out + GUARD, (unsigned long)size, &c_work);
            if (check("C", name, i, result, out, expected, size, NULL)) ++passed; else ++failed;
            memset(out, 0xA5, (size_t)size + 2 * GUARD);
            result = i == 0 ? vx_unpack(archive, (unsigned long)arc_size, i, out + GUARD, (unsigned long)size, &c_shared)
                            : vx_unpack_again(archive, (unsigned long)arc_size, i, out + GUARD, (unsigned long)size,
                                              &c_shared);
            if (check("C again", name, i, result, out, expected, size, NULL)) ++passed; else ++failed;
            free(out);
            free(work);
            free(expected);
        }
        free(shared_work);
        free(archive);
    }
    fclose(manifest);
    printf("%d passed, %d failed\n", passed, failed);
    return failed != 0 || passed == 0;
}
