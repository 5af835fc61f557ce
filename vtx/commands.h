// The subcommands of vtx. Each lives in its own file cmd_<name>.cpp, which
// defines add_<name>_command: it adds the subcommand, its options and its help
// to the program and sets what it runs. Adding a subcommand is adding its file
// and one line below; --help lists them in this order.
#pragma once

namespace CLI {
class App;
}

// The last paragraph of every subcommand's help.
inline constexpr const char* exit_status_help =
    "Exit status: 0 when the command did all it was asked, 1 after any error,\n"
    "which is reported as one line `vtx: ...' on standard error.";

#define VTX_COMMANDS(X) \
    X(list)             \
    X(test)             \
    X(extract)          \
    X(report)           \
    X(include)          \
    X(margins)          \
    X(pack)

#define VTX_DECLARE_COMMAND(name) void add_##name##_command(CLI::App& vtx);
VTX_COMMANDS(VTX_DECLARE_COMMAND)
#undef VTX_DECLARE_COMMAND
