# Warnings beyond -Wall -Wextra for the code that ships (the engine, the
# programs and the C unpacker). They are clean there today; the tests are left
# out because GoogleTest's own macros trip -Wshadow.
set(VORTANIX_STRICT_WARNINGS -Wshadow -Wconversion)

# Adds the strict warnings to each named target that exists.
function(vortanix_strict_warnings)
  foreach(target IN LISTS ARGN)
    if(TARGET ${target})
      target_compile_options(${target} PRIVATE ${VORTANIX_STRICT_WARNINGS})
    endif()
  endforeach()
endfunction()
