/* Licence: zlib (see LICENSE); link it into any program, no credit required.
 *
 * The 16-bit assembler unpacker, called from 16-bit DOS C compilers (Turbo C,
 * Borland C, Microsoft C, Watcom C): link vx16.obj, built from vx16c.asm with
 * `nasm -f obj`.
 *
 * Every pointer is far in every memory model, so the archive may be 64 KiB or
 * longer and the output may lie anywhere. The work area must lie in the stack
 * segment: a local array always does, a static one where DS = SS (every
 * model's default data group); one elsewhere is refused with -1.
 *
 * Returns the number of bytes written (0..65535), or -1 when the archive is
 * damaged, the section does not exist, the output would wrap its segment
 * ((output offset mod 16) + length above 65535), or the work area is not in
 * the stack segment.
 *
 * vx_unpack16 picks the entry that suits the memory model: near calls for the
 * small and compact models, far calls for medium, large and huge. The far
 * entries can be called from any model.
 */
#ifndef VX16_H
#define VX16_H

#define VX_UNPACK16_WORK 4755 /* bytes of work area */

#if defined(__WATCOMC__)
#define VX16_FAR __far
#define VX16_NEAR __near
#define VX16_CDECL __cdecl
#elif defined(_MSC_VER)
#define VX16_FAR _far
#define VX16_NEAR _near
#define VX16_CDECL _cdecl
#else /* Turbo C, Borland C */
#define VX16_FAR far
#define VX16_NEAR near
#define VX16_CDECL cdecl
#endif

#ifdef __cplusplus
extern "C" {
#endif

long VX16_CDECL VX16_FAR vx_unpack16_far(const void VX16_FAR *archive, unsigned index, void VX16_FAR *out,
                                         void VX16_FAR *work);
long VX16_CDECL VX16_NEAR vx_unpack16_near(const void VX16_FAR *archive, unsigned index, void VX16_FAR *out,
                                           void VX16_FAR *work);

/* Another section of the same archive with the tree that an earlier call
 * returning 0 or more left in the same work area, untouched since. */
long VX16_CDECL VX16_FAR vx_unpack16_again_far(const void VX16_FAR *archive, unsigned index, void VX16_FAR *out,
                                               void VX16_FAR *work);
long VX16_CDECL VX16_NEAR vx_unpack16_again_near(const void VX16_FAR *archive, unsigned index,
                                                 void VX16_FAR *out, void VX16_FAR *work);

#ifdef __cplusplus
}
#endif

#if defined(__MEDIUM__) || defined(__LARGE__) || defined(__HUGE__) || defined(M_I86MM) || defined(M_I86LM) || \
    defined(M_I86HM)
#define vx_unpack16 vx_unpack16_far
#define vx_unpack16_again vx_unpack16_again_far
#else
#define vx_unpack16 vx_unpack16_near
#define vx_unpack16_again vx_unpack16_again_near
#endif

#endif
