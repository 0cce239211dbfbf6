#include "PrivateBus.h"

#include <stdexcept>

namespace {
// Tabs separate fields and a backslash escapes the next character: a, a real tab, then b\tc gives
// the two fields "a" and "b<tab>c", the second holding a real tab. A lone backslash at the end of
// the line is kept.
std::vector<std::string> splitFields(const std::string& line) {
    // Starts with one field, so even an empty line yields a record whose front() is valid.
    std::vector<std::string> fields(1);
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\t') {
            fields.emplace_back();
        } else if (line[i] == '\\' && i + 1 < line.size()) {
            const char escaped = line[++i];
            fields.back() += escaped == 't' ? '\t' : escaped == 'n' ? '\n' : escaped;
        } else {
            fields.back() += line[i];
        }
    }
    return fields;
}
} // namespace

PrivateBus::PrivateBus() {
    // The configuration must be on disk before the daemon starts, as its path goes on the command
    // line. The folder is declared before the daemon and so outlives it at destruction.
    writeFile(dir_ / "bus.conf",
              "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig>\n"
              "  <type>session</type>\n"
              "  <listen>unix:path=" +
                  (dir_ / "bus").string() +
                  "</listen>\n"
                  "  <auth>EXTERNAL</auth>\n"
                  "  <policy context=\"default\">\n"
                  "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                  "    <allow eavesdrop=\"true\"/>\n"
                  "    <allow own=\"*\"/>\n"
                  "  </policy>\n"
                  "</busconfig>\n");
    daemon_ = std::make_unique<BackgroundProcess>(
        "/usr/bin/dbus-daemon", std::vector<std::string>{"--config-file=" + (dir_ / "bus.conf").string(),
                                                         "--nofork", "--nopidfile", "--print-address"});
    // The address is printed once the daemon listens.
    if (!daemon_->readOutputUntil("\n"))
        throw std::runtime_error("dbus-daemon did not start: " + daemon_->errorOutput());
    // Cuts the address at the line break, since the output may hold more than the first line.
    address_ = daemon_->output().substr(0, daemon_->output().find('\n'));
}

DesktopStandIn::DesktopStandIn(const PrivateBus& bus, Service service, Answers answers,
                               const std::vector<std::string>& capabilities)
    : process_("/usr/bin/python3", [&] {
          // The arguments are put together inside the initializer because constructing process_
          // needs the complete list. The script reads the service and the address by position, and
          // the options follow.
          std::vector<std::string> arguments{std::string(ULVANE_SUPPORT_DIR) + "/desktop-stand-ins.py",
                                             service == Service::login1 ? "login1" : "notifications",
                                             bus.address()};
          if (answers == Answers::never)
              arguments.emplace_back("--never-answer");
          for (const auto& capability : capabilities)
              arguments.insert(arguments.end(), {"--capability", capability});
          return arguments;
      }()) {
    if (!process_.readOutputUntil("ready\n"))
        throw std::runtime_error("the stand-in did not start: " + process_.errorOutput());
}

std::vector<DesktopStandIn::Record> DesktopStandIn::parsed() const {
    std::vector<Record> out;
    const std::string& text = process_.output();
    // The constructor returns only once the ready line has been read, so this line break is there
    // to be found.
    std::size_t start = text.find('\n') + 1; // after "ready"
    // Takes complete lines only; a record still being written stays out until its line break
    // arrives.
    for (auto end = text.find('\n', start); end != std::string::npos; end = text.find('\n', start)) {
        out.push_back(splitFields(text.substr(start, end - start)));
        start = end + 1;
    }
    return out;
}

std::vector<DesktopStandIn::Record> DesktopStandIn::records() {
    process_.readAvailable();
    return parsed();
}

std::optional<DesktopStandIn::Record> DesktopStandIn::waitForRecord(const std::string& name,
                                                                    std::size_t count) {
    std::optional<Record> found;
    // The predicate ignores the text it is handed because parsed() reads the same process output.
    // Counting restarts at the first record on each check, so records from before the call count
    // too. The count begins at 1, and 0 matches nothing.
    process_.readOutputUntil([&](const std::string&) {
        std::size_t seen = 0;
        for (auto& record : parsed()) {
            if (record.front() == name && ++seen == count) {
                // parsed() returned a fresh list, so moving a record out of it loses nothing.
                found = std::move(record);
                return true;
            }
        }
        return false;
    });
    return found;
}
