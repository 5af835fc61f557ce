// Which program the end-to-end tests run, and what they keep of each run.
//
// By default they run the vortanix built beside them. scripts/wine-tests.sh
// runs the same table against the Windows build instead, by setting
//   VORTANIX_TEST_RUNNER  a program that runs the next one (Wine's loader)
//   VORTANIX_TEST_EXE     the program to run (vortanix.exe)
// and, for both builds, VORTANIX_TEST_RECORD, a folder where every run leaves
// its exit status, its console output and its files, so that the two hosts'
// results can be compared byte for byte.
#pragma once

#include <string>
#include <vector>

#include "run_tool.h"

// The command that starts program (empty: the program under test) before its
// arguments. The environment replaces only the program under test, not a
// test's own program.
std::vector<std::string> program_command(const std::string& program);

// Adjusts a finished run for the host it ran on (a Windows console ends its
// lines in CR LF, which count as LF here) and records it when asked to.
void finish_run(const Sandbox& box, RunResult& result);
