// vtx: list, test, extract and examine archives that vortanix wrote. The
// subcommands do the work; main only builds the command line, runs it and
// turns every failure into one message on standard error and exit status 1.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "failure.h"
#include "messages.h"
#include "wildcards.h"

namespace {

// Help in the order of a manual page: usage, what the command does, its
// arguments and options, then examples and exit status. A subcommand's
// description starts with its one-line summary, which is all that the
// list of subcommands shows.
struct ManualFormatter : CLI::Formatter {
    std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override {
        if (mode == CLI::AppFormatMode::Sub) return make_subcommand(app);
        std::string text = make_usage(app, name) + "\n" + app->get_description() + "\n";
        text += make_positionals(app) + make_groups(app, mode) + make_subcommands(app, mode);
        return text + "\n" + make_footer(app);
    }
    std::string make_subcommand(const CLI::App* sub) const override {
        const std::string& description = sub->get_description();
        std::stringstream out;
        CLI::detail::format_help(out, sub->get_name(), description.substr(0, description.find('\n')), column_width_);
        return out.str();
    }
};

const char* const description =
    "vtx works on archives that vortanix has written: it lists what is inside,\n"
    "tests every section with the checked decoder, extracts sections or the\n"
    "original files, draws a report of where the bits go, and rewrites the\n"
    "include file for other assemblers and for C.";

const char* const footer =
    "Run `vtx COMMAND --help' for the options of one command.\n"
    "\n"
    "-q (--quiet), before or after the command, silences what vtx says about the\n"
    "work it did: test's ok lines, extract's list of files, pack's summary and\n"
    "progress. The output a command is run for (list's table, an include file,\n"
    "margins or archive written to standard output) and every error still appear.\n"
    "\n"
    "Exit status: 0 when the command did all it was asked, 1 after any error;\n"
    "every error is one line `vtx: ...' on standard error.";

// "vtx: message", then where to find help: for the subcommand that failed to
// parse, if any.
int usage_error(const CLI::App& app, const CLI::ParseError& error) {
    std::string where = "vtx";
    for (const CLI::App* sub : app.get_subcommands()) where += " " + sub->get_name();
    print_error(error.what());
    std::fprintf(stderr, "Try `%s --help' for more information.\n", where.c_str());
    return 1;
}

// CLI11 reads an unknown first word as a stray argument; say what it is.
void check_command_word(const CLI::App& app, const std::vector<std::string>& args) {
    if (args.empty() || args[0].starts_with('-')) return;
    std::string names;
    for (const CLI::App* sub : app.get_subcommands({})) {
        if (sub->get_name() == args[0]) return;
        names += (names.empty() ? "" : ", ") + sub->get_name();
    }
    throw Failure("unknown command " + quoted(args[0]) + "; the commands are " + names);
}

// The arguments after the program's name. The Windows shell hands patterns
// such as *.VTX on unexpanded, so there vtx matches them itself, as vortanix
// does; a POSIX shell has expanded them already.
std::vector<std::string> arguments(int argc, char** argv) {
#ifdef _WIN32
    return expand_wildcards(argc, argv);
#else
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
#endif
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{description, "vtx"};
    app.set_version_flag("--version", std::string(VTX_VERSION));
    app.require_subcommand(1);
    app.add_flag_callback("-q,--quiet", [] { set_quiet(true); }, "say nothing but errors (see below)");
    // Every subcommand inherits this, so that an option it does not know (-q
    // after the command) goes on to the main program.
    app.fallthrough();
    app.footer(footer);
    auto formatter = std::make_shared<ManualFormatter>();
    formatter->column_width(26);
    formatter->label("TEXT", "");
    app.formatter(formatter);
#define VTX_ADD_COMMAND(name) add_##name##_command(app);
    VTX_COMMANDS(VTX_ADD_COMMAND)
#undef VTX_ADD_COMMAND

    try {
        std::vector<std::string> args = arguments(argc, argv);
        check_command_word(app, args);
        // CLI11 takes the arguments last first.
        std::reverse(args.begin(), args.end());
        app.parse(args);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion&) {
        std::printf("vtx %s\n", VTX_VERSION);
        return 0;
    } catch (const CLI::ParseError& e) {
        return usage_error(app, e);
    } catch (const Failure& e) {
        print_error(e.what());
        return 1;
    } catch (const std::exception& e) {
        print_error(e.what());
        return 1;
    }
    return 0;
}
