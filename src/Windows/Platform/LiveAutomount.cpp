/*
 * Each scan becomes a list of volumes, counted in pending_, that are mounted on a later turn of
 * the event loop by one of two paths. The daemon path chains two asynchronous D-Bus calls; the
 * root path runs a child process on mountLane_ and queues its outcome back. Both end in
 * finished(), which takes an empty failure as success, so an error without text needs some words
 * put in its place. The lane's job touches neither pending_ nor foldersInUse_ itself, which is why
 * they carry no lock.
 */
#include "LiveAutomount.h"

#include "LinuxDevices.h"
#include "LiveFileSystems.h"
#include "Machine.h"
#include "MountFolder.h"

#include "DiskUtil/DiskJobClaims.h"
#include "System/Diagnostics.h"
#include "System/PosixCommandRunner.h"
#include "ThunderboltDevice/DVSScanDevice.h"
#include "Ulvane_MainWindows/MainWindow.h"

#include <chrono>
#include <cstdlib>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QTimer>
#include <QVariantMap>

#include <unistd.h>

namespace {
const QString kService = QStringLiteral("org.freedesktop.UDisks2");
const QString kPrefix = QStringLiteral("org.freedesktop.UDisks2.");
constexpr int kResolveTimeoutMs = 25 * 1000;
// The desktop's polkit agent may be waiting for the user's password.
constexpr int kMountTimeoutMs = 10 * 60 * 1000;
// The mount program as root: no password to wait for.
constexpr std::chrono::milliseconds kMountTimeLimit = std::chrono::minutes(1);

bool udisksAnswers() {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    if (bus.interface()->isServiceRegistered(kService))
        return true;
    // A daemon that is installed but not running is not registered, yet the first call sent to it
    // makes the bus start it, so it counts as answering. An error reply counts as no daemon.
    const QDBusReply<QStringList> activatable = bus.interface()->call(QStringLiteral("ListActivatableNames"));
    return activatable.isValid() && activatable.value().contains(kService);
}

// Lets polkit ask the user through the desktop's agent where its rules want a password.
QVariantMap options() {
    return {{QStringLiteral("auth.no_user_interaction"), false}};
}

// The error's name stands in for a missing message, because an empty text would pass for success
// in finished().
std::string errorOf(const QDBusError& error) {
    return error.message().isEmpty() ? error.name().toStdString() : error.message().toStdString();
}

// What a program wrote on its error output, as one line: mount's reason, then its hint.
std::string oneLine(const QByteArray& text) {
    QStringList lines;
    for (const QByteArray& line : text.split('\n')) {
        // Blank lines are dropped: "bad option\n  see dmesg\n" becomes "bad option see dmesg".
        // Output of nothing but blanks gives an empty string, which mountAsRoot replaces with the
        // exit status.
        if (!line.trimmed().isEmpty())
            lines << QString::fromLocal8Bit(line.trimmed());
    }
    return lines.join(QLatin1Char(' ')).toStdString();
}
} // namespace

std::unique_ptr<LiveAutomount> LiveAutomount::forMachine(const Machine& machine) {
    const char* setting = std::getenv("ULVANE_AUTOMOUNT");
    // The variable is tested for null before a string is made of it, as it may be unset. Only the
    // exact text "no" turns mounting off; "NO" or "0" leaves it on.
    if (machine.worldFolder() || (setting && std::string(setting) == "no"))
        return nullptr;
    return std::make_unique<LiveAutomount>(machine.settings(), machine.diskJobs());
}

// The claims are kept by reference and must outlive this object.
LiveAutomount::LiveAutomount(MachineSettings settings, const DiskJobClaims& jobClaims, QObject* parent)
    : QObject(parent), settings_(std::move(settings)), jobClaims_(jobClaims),
      automounter_(LiveFileSystems::procFilesystems(), [](const std::string& program) {
          return LiveFileSystems::findProgram(program).has_value();
      }) {}

LiveAutomount::~LiveAutomount() = default;

void LiveAutomount::serve(MainWindowServices& services) {
    // The callback holds a bare pointer to this object, so it must not be called once the object
    // is gone.
    services.disksScanned = [this](const DVSScanDevice& scanner) { disksScanned(scanner); };
}

void LiveAutomount::disksScanned(const DVSScanDevice& scanner) {
    const LinuxDevices devices = LinuxDevices::read(settings_.mountInfoFile);
    const std::set<std::string> disks = VolumeAutomounter::makerDisks(scanner, devices);
    std::set<std::string> busy;
    for (const std::string& name : disks) {
        // The set of disks holds names while claims and busy go by node, hence the lookup. A name
        // without a block device in this reading is passed over.
        if (const LinuxBlockDevice* disk = devices.blockDevice(name); disk && jobClaims_.claimed(disk->node))
            busy.insert(disk->node);
    }
    const auto volumes = automounter_.volumesToMount(disks, devices, busy);
    if (volumes.empty())
        return;
    // Counted before the timer fires, so that pending() already includes these volumes when this
    // method returns.
    pending_ += volumes.size();
    // Started from the event loop, once the caller is done: at start-up the mount table's watcher is in
    // place by then, so that no mount happens before it has read the table.
    QTimer::singleShot(0, this, [this, volumes] {
        // Asked once per batch, so the volumes of one scan all take the same path.
        const bool throughDaemon = udisksAnswers();
        for (const VolumeAutomounter::Volume& volume : volumes) {
            if (throughDaemon)
                mountThroughDaemon(volume);
            else if (geteuid() == 0)
                mountAsRoot(volume);
            else
                finished(volume.node,
                         "no disk daemon (udisks2) answers, and without one only root can mount.");
        }
    });
}

// ResolveDevice turns the node into the daemon's object, then Mount is called on that object. Both
// watchers are children of this object, which is also the context of their connections, so a reply
// that comes after its destruction calls nothing.
void LiveAutomount::mountThroughDaemon(const VolumeAutomounter::Volume& volume) {
    QDBusConnection bus = QDBusConnection::systemBus();
    QDBusMessage resolve =
        QDBusMessage::createMethodCall(kService, QStringLiteral("/org/freedesktop/UDisks2/Manager"),
                                       kPrefix + QStringLiteral("Manager"), QStringLiteral("ResolveDevice"));
    resolve << QVariantMap{{QStringLiteral("path"), QString::fromStdString(volume.node)}} << options();
    auto* resolving = new QDBusPendingCallWatcher(bus.asyncCall(resolve, kResolveTimeoutMs), this);
    // Copied because the replies arrive after the caller's volume may be gone.
    const std::string node = volume.node;
    connect(resolving, &QDBusPendingCallWatcher::finished, this, [this, node](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusPendingReply<QList<QDBusObjectPath>> objects = *call;
        if (objects.isError())
            return finished(node, "udisks does not know it: " + errorOf(objects.error()));
        // A valid reply can still hold no object, and front() below needs at least one. Where
        // several match, the first is used.
        if (objects.value().isEmpty())
            return finished(node, "udisks does not know it.");
        QDBusMessage mount =
            QDBusMessage::createMethodCall(kService, objects.value().front().path(),
                                           kPrefix + QStringLiteral("Filesystem"), QStringLiteral("Mount"));
        mount << options();
        auto* mounting =
            new QDBusPendingCallWatcher(QDBusConnection::systemBus().asyncCall(mount, kMountTimeoutMs), this);
        connect(
            mounting, &QDBusPendingCallWatcher::finished, this, [this, node](QDBusPendingCallWatcher* done) {
                done->deleteLater();
                const QDBusPendingReply<QString> where = *done;
                // Mounted meanwhile by someone else (the desktop itself) is as good.
                const bool mounted = !where.isError() ||
                                     where.error().name() == kPrefix + QStringLiteral("Error.AlreadyMounted");
                finished(node, mounted ? std::string() : errorOf(where.error()));
            });
    });
}

void LiveAutomount::mountAsRoot(const VolumeAutomounter::Volume& volume) {
    const auto program = LiveFileSystems::findProgram("mount");
    if (!program)
        return finished(volume.node, "the mount program is not installed.");
    auto folder = MountFolder::make(settings_.volumesRoot, volume.label, foldersInUse_);
    if (!folder)
        return finished(volume.node, folder.error());
    const MountFolder::Made made = folder.value();
    // Entered before the job is queued: with two volumes labelled "Backup" in one batch, the
    // second call to make() runs before the first mount is done and has to be told of its folder.
    foldersInUse_.insert(made.path);
    // With nosuid and nodev, set-user-ID programs and device nodes on the disk have no effect. An
    // exfat volume gives: mount -t exfat -o nosuid,nodev /dev/sdb1 followed by the folder.
    const std::vector<std::string> arguments{"-t",           volume.mountType, "-o",
                                             "nosuid,nodev", volume.node,      made.path};
    // The mount runs on the lane through posix_spawn (no fork of this many-threaded process); its outcome
    // comes back to the event loop.
    mountLane_.submit([this, program = *program, arguments, made, what = volume.node + " at " + made.path] {
        PosixCommandRunner runner;
        const CommandResult result =
            runner.run(program, arguments, CommandRunner::StandardError::Capture, {kMountTimeLimit});
        std::string failure;
        if (!result.started)
            failure = "the mount program could not be started.";
        else if (result.timedOut)
            failure = "mount did not finish within a minute.";
        else if (result.exitStatus != 0)
            failure = oneLine(QByteArray::fromStdString(result.errorOutput));
        // A silent failure must not stay empty, or it would be taken for a mount and the folder
        // kept. Status 32 without output reads "mount ended with status 32."
        if (result.started && !result.timedOut && result.exitStatus != 0 && failure.empty())
            failure = "mount ended with status " + std::to_string(result.exitStatus) + ".";
        // Queued to this object's thread, where the folder set and the count are kept.
        QMetaObject::invokeMethod(
            this,
            [this, made, what, failure] {
                // The path is released after success and failure alike.
                foldersInUse_.erase(made.path);
                // Nothing is left behind for a mount that did not happen.
                if (!failure.empty() && made.created)
                    rmdir(made.path.c_str());
                finished(what, failure);
            },
            Qt::QueuedConnection);
    });
}

void LiveAutomount::finished(const std::string& what, const std::string& failure) {
    // Must run once for each volume counted: pending_ is unsigned, and one call too many would
    // wrap it from 0 to a huge number.
    --pending_;
    if (!failure.empty())
        Diagnostics::log("Could not mount " + what + ": " + failure);
}
