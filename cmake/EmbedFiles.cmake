# Text files that a program carries inside it (the report page, the lists of
# reserved words) stay files of their own in the source tree, where they can
# be read, edited and checked as what they are; at build time this turns them
# into one header of character arrays. It runs CMake itself in script mode, so
# it needs no other tool and works the same in a cross build.
#
#   vortanix_embed_files(<header> <file>...)
#
# writes <header> with, for each file, `inline constexpr char <id>[]' holding
# its bytes and a final NUL, and `<id>_size', the bytes without it; <id> is the
# file's name made a C identifier (page.css gives page_css). Rebuilt whenever a
# file changes; add <header> to a target's sources so that it is made first.
set(VORTANIX_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_files.cmake)

function(vortanix_embed_files header)
  string(REPLACE ";" "|" inputs "${ARGN}")
  add_custom_command(OUTPUT ${header}
                     COMMAND ${CMAKE_COMMAND} -DOUTPUT=${header} -DINPUTS=${inputs} -P ${VORTANIX_EMBED_SCRIPT}
                     DEPENDS ${ARGN} ${VORTANIX_EMBED_SCRIPT}
                     COMMENT "Embedding ${ARGN}"
                     VERBATIM)
endfunction()
