// ulvane-world: drives simulated machines ("worlds"). Each command acts only inside the world it is given.

#include "DemoWorld.h"
#include "FreeSpaceReport.h"
#include "LiveCapture.h"
#include "MachineSettingsFactory.h"
#include "World.h"
#include "WorldDiskUtility.h"
#include "WorldPlug.h"

#include <cstdio>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {
// A command that was understood but failed ends with 1, and a call that could not be understood
// ends with 2, so scripts can tell the two apart. Success is 0.
constexpr int exitFailure = 1;
constexpr int exitUsage = 2;

const char* const usageText =
    "usage: ulvane-world df --world DIR\n"
    "       ulvane-world plug FILE --world DIR\n"
    "       ulvane-world unplug NAME --world DIR\n"
    "       ulvane-world demo DIR [--login NAME]\n"
    "       ulvane-world capture DIR\n"
    "       ulvane-world diskutil --world DIR apfs create DEV NAME | eraseDisk JHFS+ NAME DEV | eject DEV\n";

// Returns the exit code as well as printing, so a caller can report and leave in one statement.
// The same goes for fail, which leaves out the usage text.
int usage(const std::string& problem) {
    std::cerr << "ulvane-world: " << problem << "\n" << usageText;
    return exitUsage;
}

int fail(const std::string& message) {
    std::cerr << "ulvane-world: " << message << "\n";
    return exitFailure;
}

// "--world DIR" comes right after the command (as the program passes it) or as the last two arguments.
std::optional<std::string> takeWorld(std::vector<std::string>& arguments) {
    // The pair is removed once read, so the caller is left with the command's own arguments:
    // "--world w eject disk2" yields "w" and leaves "eject disk2". When both positions hold a
    // pair, this one wins and the later one stays in the list.
    if (arguments.size() >= 2 && arguments[0] == "--world") {
        std::string world = arguments[1];
        arguments.erase(arguments.begin(), arguments.begin() + 2);
        return world;
    }
    // Testing the size first keeps the unsigned subtraction from wrapping on a short list. For
    // "a.plug --world w" this yields "w" and leaves "a.plug". A pair in the middle, as in "a
    // --world w b", matches neither test and counts as absent.
    if (arguments.size() >= 2 && arguments[arguments.size() - 2] == "--world") {
        std::string world = arguments.back();
        arguments.resize(arguments.size() - 2);
        return world;
    }
    return std::nullopt;
}

// Takes no WorldLock, unlike the commands that change the world.
int freeSpace(const World& world) {
    auto machine = world.loadMachine();
    if (!machine)
        return fail(machine.error());
    const FreeSpaceReport::Report report = FreeSpaceReport::measure(world, machine.value());
    std::cout << FreeSpaceReport::format(report.volumes) << std::flush;
    // Errors do not suppress the table: the volumes in the report are printed first, then each
    // error goes to stderr, and a single error is enough to make the exit code 1.
    for (const std::string& error : report.errors)
        std::cerr << "ulvane-world: df: " << error << "\n";
    return report.errors.empty() ? 0 : exitFailure;
}

int plug(const World& world, const std::string& file) {
    // Loaded before the lock is requested, so an unreadable plug file fails without touching the
    // lock.
    auto plugFile = WorldPlug::load(file);
    if (!plugFile)
        return fail(plugFile.error());
    // The lock object stays in scope until the function returns, so it covers the whole change
    // below.
    auto lock = WorldLock::acquire(world);
    if (!lock)
        return fail(lock.error());
    // The returned optional holds a message on failure and is empty on success, hence the
    // inverted-looking test.
    if (auto error = WorldPlug::plug(world, plugFile.value()))
        return fail(*error);
    return 0;
}

int unplug(const World& world, const std::string& name) {
    auto lock = WorldLock::acquire(world);
    if (!lock)
        return fail(lock.error());
    if (auto error = WorldPlug::unplug(world, name))
        return fail(*error);
    return 0;
}

int demo(std::vector<std::string> arguments) {
    std::string login;
    // The command word is already gone, so arguments[0] is the folder and --login must follow it:
    // "w --login ann" has three entries, while "--login ann w" is rejected.
    if (arguments.size() == 3 && arguments[1] == "--login")
        login = arguments[2];
    else if (arguments.size() != 1)
        return usage("demo takes a folder and optionally --login NAME");
    // Also reached by an explicit empty --login value. The live machine's login name is used
    // unless checkFolderName objects to it, in which case "demo" takes its place. A non-empty name
    // from the command line skips that check here.
    if (login.empty()) {
        login = MachineSettingsFactory::forLiveMachine().loginName;
        if (MachineDescription::checkFolderName(login))
            login = "demo";
    }
    if (auto error = DemoWorld::build(arguments[0], login))
        return fail(*error);
    std::cout << "The demo world is ready in " << arguments[0] << "\n";
    return 0;
}

int capture(const std::vector<std::string>& arguments) {
    if (arguments.size() != 1)
        return usage("capture takes one folder");
    if (auto error = LiveCapture::capture(arguments[0]))
        return fail(*error);
    std::cout << "The live machine is captured in " << arguments[0] << "\n";
    return 0;
}

int diskUtility(const World& world, const std::vector<std::string>& arguments) {
    // Parsing precedes locking, so a malformed command gets the usage text and exit code 2 without
    // waiting on or taking the lock.
    const auto command = WorldDiskUtility::parseCommand(arguments);
    if (!command)
        return usage(command.error());
    auto lock = WorldLock::acquire(world);
    if (!lock)
        return fail(lock.error());
    auto outcome = WorldDiskUtility::run(world, command.value());
    if (!outcome)
        return fail(outcome.error());
    std::cout << outcome.value() << std::flush;
    return 0;
}

int run(std::vector<std::string> arguments) {
    if (arguments.empty())
        return usage("no command given");
    const std::string command = arguments.front();
    arguments.erase(arguments.begin());
    if (command == "--help" || command == "-h") {
        std::cout << usageText;
        return 0;
    }
    // demo and capture take their folder as a plain argument, so they branch off before --world is
    // demanded and a World is opened.
    if (command == "demo")
        return demo(arguments);
    if (command == "capture")
        return capture(arguments);
    // Checked before --world, so a mistyped command is reported as unknown rather than as lacking
    // a folder. It also guarantees that only diskutil can reach the last line of this function; a
    // new world command must be added here as well as below.
    if (command != "df" && command != "plug" && command != "unplug" && command != "diskutil")
        return usage("unknown command \"" + command + "\"");

    // Strips the --world pair, so the argument counts below cover only what belongs to the
    // command: "plug a.plug --world w" arrives there with one argument.
    const auto worldFolder = takeWorld(arguments);
    if (!worldFolder)
        return usage(command + " needs --world DIR");
    auto world = World::open(*worldFolder);
    if (!world)
        return fail(world.error());
    if (command == "df")
        return arguments.empty() ? freeSpace(world.value()) : usage("df takes no other arguments");
    if (command == "plug")
        return arguments.size() == 1 ? plug(world.value(), arguments[0]) : usage("plug takes one plug file");
    if (command == "unplug")
        return arguments.size() == 1 ? unplug(world.value(), arguments[0])
                                     : usage("unplug takes one entry name");
    return diskUtility(world.value(), arguments);
}
} // namespace

int main(int argc, char** argv) {
    try {
        return run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& error) {
        // Every failure the commands foresee is a value; this is the last guard against the unforeseen
        // (memory exhaustion, say), so the tool still ends with a message rather than an abort.
        return fail(std::string("unexpected failure: ") + error.what());
    }
}
