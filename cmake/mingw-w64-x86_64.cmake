# Cross-builds static Windows executables (x86_64) with Debian's mingw-w64
# (apt package g++-mingw-w64-x86-64-posix): cmake --preset win64
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VORTANIX_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
