#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>

#include "BuildSettings.h"
#include "UlvaneAppDelegate.h"

namespace {

const char* const kUsage = "usage: ulvane-tessaro [--help] [--version]\n"
                           "\n"
                           "  -h, --help     show this help and exit\n"
                           "  --version      show the program's name and version and exit\n"
                           "\n"
                           "Qt's own options (-platform NAME, -style NAME, ...) are passed on to Qt.\n";

// Options of Qt itself, which QApplication takes out of the argument list.
bool isQtOption(const std::string& arg, bool& takesValue) {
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
    return false;
}

enum class Action { Run, Help, Version, Error };

struct CommandLine {
    Action action = Action::Run;
    std::string error;
};

CommandLine parseCommandLine(int argc, char** argv) {
    CommandLine line;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        bool takesValue = false;
        if (arg == "--help" || arg == "-h")
            return CommandLine{Action::Help, {}};
        if (arg == "--version")
            return CommandLine{Action::Version, {}};
        if (isQtOption(arg, takesValue)) {
            if (takesValue && ++i >= argc)
                return CommandLine{Action::Error, "option " + arg + " needs a value"};
            continue;
        }
        if (!arg.empty() && arg[0] == '-')
            return CommandLine{Action::Error, "unknown option: " + arg};
        return CommandLine{Action::Error, "unexpected argument: " + arg};
    }
    return line;
}

MachineSettings liveMachineSettings() {
    MachineSettings settings;
    if (const passwd* entry = getpwuid(getuid()))
        settings.loginName = entry->pw_name;
    settings.documentsFolder = settings.homeFolder() + "/Documents";
    return settings;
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
        std::fprintf(stderr, "ulvane-tessaro: %s\n%s", line.error.c_str(), kUsage);
        return 2;
    case Action::Run:
        break;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(BuildSettings::productName));
    QApplication::setApplicationVersion(QString::fromUtf8(BuildSettings::version));
    UlvaneAppDelegate delegate(BuildSettings::edition, liveMachineSettings());
    delegate.applicationDidFinishLaunching();
    return app.exec();
}
