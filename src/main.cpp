/*
 * Reads the command line into one CommandLine value and then either prints help or the version,
 * reports an error with exit code 2, prints a scan as JSON, or opens the window. Parsing is
 * complete before a machine is opened, so a wrong option stops the program early. For the window
 * the order matters: first the diagnostics sink, then the machine, the Qt message filter,
 * QApplication, the delegate that takes over the machine, and last the event loop. A machine that
 * cannot be opened ends the program before Qt starts.
 */
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>

#include "BuildSettings.h"
#include "Demo/HeadlessDemo.h"
#include "DemoWorld.h"
#include "Edition/Edition.h"
#include "Machine.h"
#include "MachineSettingsFactory.h"
#include "Platform/QtMessageFilter.h"
#include "Result.h"
#include "ScanCommand.h"
#include "System/Diagnostics.h"
#include "UlvaneAppDelegate.h"

namespace {

const char* const kUsage =
    "usage: ulvane-tessaro [--world DIR | --demo] [--edition KEY] [--diagnostics TO] [--scan]\n"
    "                      [--help] [--version]\n"
    "\n"
    "Without --world or --demo the program runs on this machine: its enclosures, disks and volumes.\n"
    "\n"
    "  --world DIR       run on the simulated machine in DIR (see ulvane-world)\n"
    "  --demo            build or refresh the demo machine in the data folder and run on it\n"
    "                    ($XDG_DATA_HOME, else $HOME/.local/share, then ulvane-tessaro/demo-world)\n"
    "  --edition KEY     the edition to behave as: Ulvane or Corvaline\n"
    "  --diagnostics TO  where the diagnostic lines go: stderr, syslog, or auto (the default:\n"
    "                    stderr when it is a terminal, else the system log)\n"
    "  --scan            print the devices found as JSON and exit, without opening a window\n"
    "  -h, --help        show this help and exit\n"
    "  --version         show the program's name and version and exit\n"
    "\n"
    "Qt's own options (-platform NAME, -style NAME, ...) are passed on to Qt.\n";

// Options of Qt itself, which QApplication takes out of the argument list.
bool isQtOption(const std::string& arg, bool& takesValue) {
    // Options are compared whole, so "-style fusion" is found here while "-style=fusion" is not
    // and ends as an unknown option. A new Qt option must go in the right list: in the wrong one,
    // its value would be read as an argument of its own, or the argument after it would be
    // swallowed.
    static const std::vector<std::string> withValue = {
        "-platform",        "-platformpluginpath", "-platformtheme", "-plugin",
        "-style",           "-stylesheet",         "-display",       "-geometry",
        "-qwindowgeometry", "-qwindowtitle",       "-qwindowicon",   "-session"};
    static const std::vector<std::string> flags = {"-reverse", "-widgetcount", "-nograb", "-dograb", "-sync"};
    for (const std::string& option : withValue) {
        if (arg == option) {
            takesValue = true;
            return true;
        }
    }
    for (const std::string& option : flags) {
        if (arg == option) {
            takesValue = false;
            return true;
        }
    }
    // takesValue is left as the caller set it when nothing matches.
    return false;
}

enum class Action { Run, Help, Version, Error };
enum class DiagnosticsTarget { Automatic, StandardError, SystemLog };

// The defaults describe a plain run on the live machine. After a successful parse world and demo
// are not both set, and error holds text only together with Action::Error.
struct CommandLine {
    Action action = Action::Run;
    std::string error;
    std::optional<std::string> world;
    bool demo = false;
    bool scan = false;
    std::string edition = BuildSettings::edition;
    DiagnosticsTarget diagnostics = DiagnosticsTarget::Automatic;
    // Set by scripts/run on a machine without a display: drive the demo and save screenshots here.
    std::optional<std::string> headlessDemoFolder;
};

// Starts from a fresh value, so options read before --help or --version are dropped.
CommandLine only(Action action) {
    CommandLine line;
    line.action = action;
    return line;
}

CommandLine failed(std::string error) {
    CommandLine line = only(Action::Error);
    line.error = std::move(error);
    return line;
}

// The first argument that settles the matter wins: "--help --bogus" shows the help, "--bogus
// --help" is an error. argv is only read here, because QApplication needs the whole list later.
CommandLine parseCommandLine(int argc, char** argv) {
    CommandLine line;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        bool takesValue = false;
        if (arg == "--help" || arg == "-h")
            return only(Action::Help);
        if (arg == "--version")
            return only(Action::Version);
        if (arg == "--world" || arg.rfind("--world=", 0) == 0) {
            // Only the two-word form moves i on to the value; the && keeps ++i from running for
            // "--world=DIR".
            if (arg == "--world" && ++i >= argc)
                return failed("option --world needs a folder");
            // The prefix "--world=" has 8 characters, so "--world=/tmp/w" gives "/tmp/w".
            line.world = arg == "--world" ? std::string(argv[i]) : arg.substr(8);
            if (line.world->empty())
                return failed("option --world needs a folder");
            continue;
        }
        if (arg == "--demo") {
            line.demo = true;
            continue;
        }
        if (arg == "--scan") {
            line.scan = true;
            continue;
        }
        if (arg == "--edition" || arg == "--headless-demo" || arg == "--diagnostics") {
            // The bounds test comes first, so argv[i] is read only when it exists; an empty value
            // counts as a missing one. These three options have no "=" form.
            if (++i >= argc || !*argv[i])
                return failed("option " + arg + " needs a value");
            const std::string value = argv[i];
            if (arg == "--edition") {
                if (!Edition::isKey(value))
                    return failed("unknown edition " + value + "; the keys are " + Edition::keyList());
                line.edition = value;
            } else if (arg == "--diagnostics") {
                if (value == "auto")
                    line.diagnostics = DiagnosticsTarget::Automatic;
                else if (value == "stderr")
                    line.diagnostics = DiagnosticsTarget::StandardError;
                else if (value == "syslog")
                    line.diagnostics = DiagnosticsTarget::SystemLog;
                else
                    return failed("unknown diagnostics target " + value + "; use stderr, syslog or auto");
            } else {
                // Only --headless-demo gets here, since the outer condition lets in three names
                // and two are handled above.
                line.headlessDemoFolder = value;
            }
            continue;
        }
        if (isQtOption(arg, takesValue)) {
            // The value is stepped over and not stored; Qt reads it from argv itself.
            if (takesValue && ++i >= argc)
                return failed("option " + arg + " needs a value");
            continue;
        }
        if (!arg.empty() && arg[0] == '-')
            return failed("unknown option: " + arg);
        return failed("unexpected argument: " + arg);
    }
    // Conflicts are tested after the loop so that the order of the two options does not matter.
    if (line.world && line.demo)
        return failed("--world and --demo cannot be used together");
    if (line.scan && line.demo)
        return failed("--scan works on --world DIR or the live machine");
    return line;
}

// Picks the world folder, then the demo, then the live machine. Each way ends in a Result, so main
// has one place to report a failure.
Result<std::unique_ptr<Machine>> chooseMachine(const CommandLine& line) {
    if (line.world)
        return Machine::openWorld(*line.world);
    if (line.demo) {
        const std::filesystem::path folder = DemoWorld::defaultFolder();
        // With an error_code, create_directories reports a failure through it instead of throwing
        // a filesystem_error.
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        // A Failure that tests true holds the reason. The login name comes from the live machine's
        // settings, even though the demo then runs on a simulated one.
        if (const Failure failure =
                DemoWorld::build(folder, MachineSettingsFactory::forLiveMachine().loginName))
            return Result<std::unique_ptr<Machine>>::failure(*failure);
        return Machine::openWorld(folder);
    }
    return Result<std::unique_ptr<Machine>>::success(Machine::live());
}

} // namespace

int main(int argc, char** argv) {
    const CommandLine line = parseCommandLine(argc, argv);
    switch (line.action) {
    case Action::Help:
        std::fputs(kUsage, stdout);
        return 0;
    case Action::Version:
        std::printf("%s %s\n", BuildSettings::productName, BuildSettings::version);
        return 0;
    case Action::Error:
        std::fprintf(stderr, "ulvane-tessaro: %s\nTry 'ulvane-tessaro --help' for more information.\n",
                     line.error.c_str());
        return 2;
    case Action::Run:
        break;
    }

    // A scan leaves before QApplication exists, so it needs no display.
    if (line.scan) {
        const auto world = line.world ? std::optional<std::filesystem::path>(*line.world) : std::nullopt;
        return runScanCommand(world, line.edition, std::cout, std::cerr);
    }

    // A program started from a desktop menu has no one reading its standard error.
    const bool toSystemLog = line.diagnostics == DiagnosticsTarget::SystemLog ||
                             (line.diagnostics == DiagnosticsTarget::Automatic && !::isatty(STDERR_FILENO));
    // With auto, "2>log" also selects the system log, because a file is not a terminal. The sink
    // is set before the machine is opened so that diagnostics from the opening go there too.
    if (toSystemLog)
        Diagnostics::setSink(Diagnostics::systemLogSink("ulvane-tessaro"));

    // Opened before Qt, so a bad folder is reported even where no display is available.
    Result<std::unique_ptr<Machine>> machine = chooseMachine(line);
    if (!machine) {
        std::fprintf(stderr, "ulvane-tessaro: %s\n", machine.error().c_str());
        return 2;
    }

    // Installed before QApplication so that messages from its construction pass through the filter
    // as well.
    QtMessageFilter::install();
    // QApplication keeps a reference to argc and takes its own options out of argv, which is why
    // the parsing above had to come first.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(BuildSettings::productName));
    QApplication::setApplicationVersion(QString::fromUtf8(BuildSettings::version));
    // Ties the window to the installed desktop entry (the app id on Wayland); on X11 the window's
    // class is the application name, which the entry's StartupWMClass names.
    QGuiApplication::setDesktopFileName(QString::fromUtf8(BuildSettings::appID));
    // The delegate owns the machine from here on. It is declared after app and so is destroyed
    // before it, as widgets must be.
    UlvaneAppDelegate delegate(line.edition, std::move(machine.value()));
    delegate.applicationDidFinishLaunching();

    // Declared outside the if block because the demo must live on while app.exec() runs. It is
    // also destroyed before the delegate whose window it was given.
    std::unique_ptr<HeadlessDemo> headless;
    if (line.headlessDemoFolder) {
        // The code passed to exit() becomes the result of app.exec() and so of the program: 0 or
        // 1. exit() has no effect before the event loop runs, so the callback must not come from
        // within start() itself.
        headless = std::make_unique<HeadlessDemo>(
            delegate.mainWindow(), *line.headlessDemoFolder, [](bool succeeded, const QString& message) {
                std::fprintf(succeeded ? stdout : stderr, "%s\n", message.toLocal8Bit().constData());
                QCoreApplication::exit(succeeded ? 0 : 1);
            });
        headless->start();
    }
    return app.exec();
}
