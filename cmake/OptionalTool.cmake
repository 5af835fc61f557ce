# Tests that need a tool the machine may lack (an assembler, an emulator, a
# browser, Wine) are always registered. Without the tool, a stand-in test of
# the same name reports itself skipped to ctest and names the Debian package
# that brings the tool, so that nothing drops out of the suite unseen.
#
#   vortanix_skip_test(<test name> <what is missing> <Debian package>)
#
# Call it where the real test would have been added.
function(vortanix_skip_test name missing package)
  set(reason "${missing}; install the Debian package ${package} (or run scripts/setup-debian.sh)")
  message(STATUS "${name}: skipped, ${reason}")
  add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -E echo "SKIPPED: ${reason}")
  set_tests_properties(${name} PROPERTIES SKIP_REGULAR_EXPRESSION "SKIPPED: ")
endfunction()
