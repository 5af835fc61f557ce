# What `cmake --install` puts where, and the packages CPack makes from it:
# a .tar.gz and a Debian package on Linux, a zip on Windows.
include(GNUInstallDirs)

set(VORTANIX_DEPACK_BIN ${PROJECT_BINARY_DIR}/depack)
if(WIN32)
  # The zip unpacks to one folder: the programs, the documents and depack/.
  set(bin_dir .)
  set(doc_dir .)
  set(depack_dir depack)
else()
  set(bin_dir ${CMAKE_INSTALL_BINDIR})
  set(doc_dir ${CMAKE_INSTALL_DOCDIR})
  set(depack_dir ${CMAKE_INSTALL_DATADIR}/vortanix/depack)
endif()

install(TARGETS vortanix RUNTIME DESTINATION ${bin_dir})
if(TARGET vtx)
  install(TARGETS vtx RUNTIME DESTINATION ${bin_dir})
endif()
install(FILES README.md LICENSE DESTINATION ${doc_dir})

# The unpackers' sources keep the folders they have in the source tree, the
# FASM converter included; what the build assembled from them (flat .bin for
# incbin, ELF and OMF objects for linkers) goes together into bin/, and the
# FASM sources it generated go into fasm/, beside the converter. The FASM
# binaries are left out: the tests hold them equal to the NASM ones, and the
# package is then the same whether or not fasm was installed.
# Whatever variant depack/ gains comes along.
install(DIRECTORY depack/ DESTINATION ${depack_dir}
        FILES_MATCHING PATTERN "*.asm" PATTERN "*.inc" PATTERN "*.c" PATTERN "*.h" PATTERN "*.md" PATTERN "*.py")
install(FILES LICENSE DESTINATION ${depack_dir})
if(TARGET vx_unpack_asm)
  install(DIRECTORY ${VORTANIX_DEPACK_BIN}/ DESTINATION ${depack_dir}/bin
          FILES_MATCHING PATTERN "*.bin" PATTERN "*.o" PATTERN "*.obj"
          PATTERN "*-fasm.bin" EXCLUDE PATTERN CMakeFiles EXCLUDE PATTERN fasm EXCLUDE)
endif()
if(TARGET vx_unpack_fasm_sources)
  install(DIRECTORY ${VORTANIX_DEPACK_BIN}/fasm/ DESTINATION ${depack_dir}/fasm FILES_MATCHING PATTERN "*.asm")
endif()

# Manual pages carry the version; they name the folders they were installed to.
if(NOT WIN32)
  foreach(page vortanix vtx)
    configure_file(doc/${page}.1.in ${PROJECT_BINARY_DIR}/doc/${page}.1 @ONLY)
  endforeach()
  install(FILES ${PROJECT_BINARY_DIR}/doc/vortanix.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  if(TARGET vtx)
    install(FILES ${PROJECT_BINARY_DIR}/doc/vtx.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endif()

set(CPACK_PACKAGE_NAME vortanix)
set(CPACK_PACKAGE_VENDOR "The VORTANIX authors")
set(CPACK_PACKAGE_CONTACT "The VORTANIX authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "packer for the data files of DOS demos, intros and games")
set(CPACK_PACKAGE_DESCRIPTION
    "vortanix packs up to 256 files into one archive of independently decodable sections and writes an assembler include file of EQU lines; small unpackers (8086 real mode, 386 flat mode, portable C) get the files back inside the program. vtx lists, tests and extracts archives and reports where the bits go.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_SYSTEM_NAME win64)
  else()
    set(CPACK_SYSTEM_NAME win32)
  endif()
else()
  set(CPACK_GENERATOR TGZ DEB)
  set(CPACK_SYSTEM_NAME linux-${CMAKE_SYSTEM_PROCESSOR})
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION devel)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME})
include(CPack)
