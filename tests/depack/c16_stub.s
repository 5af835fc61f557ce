! The C unpacker's entries at fixed offsets of its 8086 build (bcc, ld86),
! so that the emulator calls it as a 16-bit C program would: near cdecl,
! arguments pushed right to left. ld86 wants a start symbol named _main.
.text
export	_main
_main:
	br	_vx_unpack		! offset 0
	br	_vx_unpack_again	! offset 3
