# Shared part of the mingw-w64 toolchain files; VORTANIX_MINGW_TRIPLET names
# the target. The -posix compilers are the ones whose C++ library has threads.
set(CMAKE_C_COMPILER ${VORTANIX_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VORTANIX_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VORTANIX_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VORTANIX_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static, so that the executables need no MinGW runtime DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
