#!/usr/bin/env python3
"""Stand-ins for logind's inhibitor and the desktop's notification service on a test's private bus.

Usage: desktop-stand-ins.py login1|notifications ADDRESS [--never-answer] [--capability NAME]...

Prints "ready" once it owns its name, then one record per call and per released lock, fields separated
by tabs (backslash, tab and newline escaped as \\\\, \\t and \\n):
  Inhibit WHAT WHO WHY MODE          answered with the write end of a pipe: the lock
  Released N                         the Nth lock's descriptor was closed by everyone holding it
  GetCapabilities
  Notify APP REPLACES ICON SUMMARY BODY DESKTOP-ENTRY
With --never-answer a call is recorded and never answered.
"""
import argparse
import os

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib


def record(*fields):
    def escaped(value):
        return str(value).replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")
    print("\t".join(escaped(field) for field in fields), flush=True)


class Login1(dbus.service.Object):
    def __init__(self, bus, answer):
        super().__init__(bus, "/org/freedesktop/login1")
        self.answer = answer
        self.locks = 0

    @dbus.service.method("org.freedesktop.login1.Manager", in_signature="ssss", out_signature="h",
                         async_callbacks=("reply", "error"))
    def Inhibit(self, what, who, why, mode, reply, error):
        record("Inhibit", what, who, why, mode)
        if not self.answer:
            return
        self.locks += 1
        number = self.locks
        read_end, write_end = os.pipe()

        def closed(fd, condition):
            record("Released", number)
            os.close(fd)
            return False

        GLib.io_add_watch(read_end, GLib.PRIORITY_DEFAULT, GLib.IO_HUP | GLib.IO_ERR, closed)
        lock = dbus.types.UnixFd(write_end)
        os.close(write_end)
        reply(lock)


class Notifications(dbus.service.Object):
    def __init__(self, bus, answer, capabilities):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.answer = answer
        self.capabilities = capabilities
        self.sent = 0

    @dbus.service.method("org.freedesktop.Notifications", in_signature="", out_signature="as",
                         async_callbacks=("reply", "error"))
    def GetCapabilities(self, reply, error):
        record("GetCapabilities")
        if self.answer:
            reply(dbus.Array(self.capabilities, signature="s"))

    @dbus.service.method("org.freedesktop.Notifications", in_signature="susssasa{sv}i", out_signature="u",
                         async_callbacks=("reply", "error"))
    def Notify(self, app, replaces, icon, summary, body, actions, hints, expiry, reply, error):
        record("Notify", app, replaces, icon, summary, body, hints.get("desktop-entry", ""))
        if self.answer:
            self.sent += 1
            reply(dbus.UInt32(self.sent))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("service", choices=["login1", "notifications"])
    parser.add_argument("address")
    parser.add_argument("--never-answer", action="store_true")
    parser.add_argument("--capability", action="append", default=[])
    options = parser.parse_args()

    DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(options.address)
    answer = not options.never_answer
    if options.service == "login1":
        name = dbus.service.BusName("org.freedesktop.login1", bus)
        service = Login1(bus, answer)
    else:
        name = dbus.service.BusName("org.freedesktop.Notifications", bus)
        service = Notifications(bus, answer, options.capability)
    record("ready")
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
