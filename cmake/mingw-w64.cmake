# Shared part of the mingw-w64 toolchain files; VORTANIX_MINGW_TRIPLET names
# the target. The -posix compilers are the ones whose C++ library has threads.
set(CMAKE_C_COMPILER ${VORTANIX_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VORTANIX_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VORTANIX_MINGW_TRIPLET}-windres)

# vtx uses two header-only libraries, CLI11 and nlohmann-json, installed as
# Debian packages for the build machine. Having no compiled code, they serve
# the Windows build as well; they are offered through a folder that links to
# them alone, so that no other header of the build machine (glibc's above all)
# can reach a Windows compile.
set(VORTANIX_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
foreach(shared usr/include/CLI usr/include/nlohmann usr/share/cmake/nlohmann_json)
  if(IS_DIRECTORY /${shared} AND NOT IS_SYMLINK ${VORTANIX_HOST_HEADERS}/${shared})
    cmake_path(GET shared PARENT_PATH parent)
    file(MAKE_DIRECTORY ${VORTANIX_HOST_HEADERS}/${parent})
    file(CREATE_LINK /${shared} ${VORTANIX_HOST_HEADERS}/${shared} SYMBOLIC)
  endif()
endforeach()

set(CMAKE_FIND_ROOT_PATH /usr/${VORTANIX_MINGW_TRIPLET} ${VORTANIX_HOST_HEADERS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static, so that the executables need no MinGW runtime DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
