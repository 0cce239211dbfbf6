/*
 * Erases or ejects a prepared disk by asking the udisks2 daemon over the system D-Bus, so the
 * caller needs no write access to the device. For an erase, run() takes a lock, unmounts the
 * disk's volumes, checks that nothing else holds the disk, then has it formatted and mounted; an
 * eject skips the lock and the check and powers the drive off where it can. Device nodes are first
 * resolved to the daemon's object paths, which the later calls use. describe() puts the same steps
 * into words without calling the daemon, so a change to the order in run() has to be made there as
 * well.
 */
#include "UdisksDiskTool.h"

#include "DiskLock.h"

#include "DiskUtil/DiskSafety.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QVariantMap>

#include <cerrno>
#include <memory>
#include <fcntl.h>
#include <unistd.h>

namespace {
const QString kService = QStringLiteral("org.freedesktop.UDisks2");
const QString kPrefix = QStringLiteral("org.freedesktop.UDisks2.");
// Formatting a large disk takes a while; the daemon answers only when it is done.
constexpr int kTimeoutMs = 30 * 60 * 1000;

using Failure = std::optional<std::string>;

// Each proxy gets the limit of 30 minutes, 1,800,000 ms. With the usual D-Bus limit of about 25
// seconds, a long format would be reported as failed while the daemon was still working on it.
std::unique_ptr<QDBusInterface> objectInterface(const QString& path, const QString& name) {
    auto interface =
        std::make_unique<QDBusInterface>(kService, path, kPrefix + name, QDBusConnection::systemBus());
    interface->setTimeout(kTimeoutMs);
    return interface;
}

// Lets polkit ask the user through the desktop's agent where its rules want a password.
QVariantMap options(QVariantMap more = {}) {
    // Inserted last, so it replaces a value the caller may have put under the same key.
    more.insert(QStringLiteral("auth.no_user_interaction"), false);
    return more;
}

// A D-Bus error may come without a message; its name is then the only thing left to show.
std::string errorOf(const QDBusError& error) {
    return error.message().isEmpty() ? error.name().toStdString() : error.message().toStdString();
}

// Turns a device node into the daemon's object path. A valid reply can still hold an empty list,
// which means no match and is reported as a failure; of several matches the first is taken.
Result<QString> objectFor(const std::string& node) {
    auto manager =
        objectInterface(QStringLiteral("/org/freedesktop/UDisks2/Manager"), QStringLiteral("Manager"));
    QVariantMap spec{{QStringLiteral("path"), QString::fromStdString(node)}};
    QDBusReply<QList<QDBusObjectPath>> reply =
        manager->call(QStringLiteral("ResolveDevice"), spec, options());
    if (!reply.isValid())
        return Result<QString>::failure("udisks does not know " + node + ": " + errorOf(reply.error()));
    if (reply.value().isEmpty())
        return Result<QString>::failure("udisks does not know " + node + ".");
    return Result<QString>::success(reply.value().front().path());
}

// Returns nothing on success and a message otherwise. No force option is passed, so a volume in
// use stays mounted and its error is passed on.
Failure unmount(const MountEntry& mount) {
    auto object = objectFor(mount.source);
    if (!object)
        return object.error();
    auto filesystem = objectInterface(object.value(), QStringLiteral("Filesystem"));
    QDBusReply<void> reply = filesystem->call(QStringLiteral("Unmount"), options());
    if (!reply.isValid())
        return mount.mountPoint + " could not be unmounted: " + errorOf(reply.error());
    return std::nullopt;
}

// An ordinary user may not open the disk at all; the daemon then makes the same check itself.
Failure claimIfAllowed(const std::string& node) {
    // On a block device, O_EXCL fails with EBUSY while the disk or one of its partitions is
    // mounted or claimed. That is why this must run after the unmounts; before them, the disk's
    // own volumes would make it fail.
    const int fd = open(node.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
    if (fd >= 0) {
        // Closed at once, as this is only a test: a claim held any longer would turn away another
        // exclusive open, including one by the daemon.
        close(fd);
        return std::nullopt;
    }
    // Other errors, such as a missing permission, say nothing about use of the disk and count as
    // no objection.
    if (errno == EBUSY)
        return node + " is busy: a volume of it is still mounted or another program holds it.";
    return std::nullopt;
}

// No mount point is passed: the daemon chooses it and returns it, and the caller has to compare it
// with the expected one.
Result<QString> mount(const QString& object) {
    auto filesystem = objectInterface(object, QStringLiteral("Filesystem"));
    QDBusReply<QString> reply = filesystem->call(QStringLiteral("Mount"), options());
    if (!reply.isValid())
        return Result<QString>::failure("Mounting failed: " + errorOf(reply.error()));
    return Result<QString>::success(reply.value());
}

// Formats a whole disk or a single partition, then mounts the result. Both branches leave the
// object path of the new file system in volume, so mounting is shared. Errors from resolving a
// node are returned as they are, since nothing has been written by then; later ones go through
// failed(), which adds what state the disk was left in.
Result<std::string> erase(const LiveDiskTool::Prepared& prepared) {
    const auto& request = prepared.request;
    const FileSystemChoice& fileSystem = *prepared.fileSystem;
    // Without take-ownership, the top folder of a fresh ext4 volume would belong to root, and the
    // user could not write to it.
    const QVariantMap formatOptions =
        options({{QStringLiteral("label"), QString::fromStdString(request.name)},
                 {QStringLiteral("take-ownership"), true}});
    const QString type = QString::fromStdString(fileSystem.toolType);
    const auto failed = [&](DiskStep::Stage stage, const std::string& problem) {
        return Result<std::string>::failure(
            DiskPlan::eraseFailure(stage, prepared.disk.node, problem, fileSystem, request.name));
    };
    QString volume;
    if (request.form == DiskToolRequest::Form::eraseDisk) {
        auto disk = objectFor(prepared.disk.node);
        if (!disk)
            return Result<std::string>::failure(disk.error());
        auto block = objectInterface(disk.value(), QStringLiteral("Block"));
        QDBusReply<void> table = block->call(QStringLiteral("Format"), QStringLiteral("gpt"), options());
        if (!table.isValid())
            return failed(DiskStep::Stage::writingTable, "No new partition table: " + errorOf(table.error()));
        auto partitions = objectInterface(disk.value(), QStringLiteral("PartitionTable"));
        // Offset and size are wrapped as qulonglong because the method expects unsigned 64-bit
        // arguments and a plain 0 would be sent as a 32-bit integer. A size of 0 asks for all the
        // space there is.
        QDBusReply<QDBusObjectPath> created = partitions->call(
            QStringLiteral("CreatePartitionAndFormat"), QVariant::fromValue<qulonglong>(0),
            QVariant::fromValue<qulonglong>(0), QString::fromStdString(fileSystem.partitionType), QString(),
            options(), type, formatOptions);
        // The new table is already in place here, so the old volumes are gone and the stage has to
        // say so.
        if (!created.isValid())
            return failed(DiskStep::Stage::wiped,
                          "The partition could not be made: " + errorOf(created.error()));
        volume = created.value().path();
    } else {
        // Only the partition's own object is formatted, so the table and the other partitions stay
        // as they are.
        auto partition = objectFor(request.device);
        if (!partition)
            return Result<std::string>::failure(partition.error());
        auto block = objectInterface(partition.value(), QStringLiteral("Block"));
        QDBusReply<void> formatted = block->call(QStringLiteral("Format"), type, formatOptions);
        if (!formatted.isValid())
            return failed(DiskStep::Stage::writingTable,
                          "The partition could not be formatted: " + errorOf(formatted.error()));
        volume = partition.value();
    }
    auto mounted = mount(volume);
    if (!mounted)
        return failed(DiskStep::Stage::formatted, mounted.error());
    const std::string where = mounted.value().toStdString();
    // The daemon may choose another folder, for instance when the name is already taken. This
    // counts as a failure because the plan promised a certain path, but the volume is formatted
    // and stays mounted where the daemon put it.
    if (where != prepared.plan.mountPoint)
        return failed(DiskStep::Stage::formatted,
                      "It was mounted at " + where + ", not at " + prepared.plan.mountPoint + ".");
    return Result<std::string>::success("Erased " + request.device + " as " + fileSystem.name + " \"" +
                                        request.name + "\", mounted at " + where + ".");
}

// Expects the volumes to be unmounted already, as run() does before calling it. From then on the
// disk can be removed, so once its node is resolved each outcome is a success and only the wording
// differs.
Result<std::string> eject(const LiveDiskTool::Prepared& prepared) {
    auto disk = objectFor(prepared.disk.node);
    if (!disk)
        return Result<std::string>::failure(disk.error());
    auto block = objectInterface(disk.value(), QStringLiteral("Block"));
    // The path is "/" where the block device belongs to no drive, as with a loop device, and empty
    // if the property could not be read. Neither leaves anything to power off.
    const QString drivePath = block->property("Drive").value<QDBusObjectPath>().path();
    if (drivePath.isEmpty() || drivePath == QLatin1String("/"))
        return Result<std::string>::success("The volumes of " + prepared.disk.node +
                                            " are unmounted; the disk can now be removed.");
    auto drive = objectInterface(drivePath, QStringLiteral("Drive"));
    // An unreadable property converts to false and so also ends in the plain message.
    if (!drive->property("CanPowerOff").toBool())
        return Result<std::string>::success("The volumes of " + prepared.disk.node +
                                            " are unmounted; the disk can now be removed.");
    QDBusReply<void> off = drive->call(QStringLiteral("PowerOff"), options());
    // The volumes are already unmounted, so a failed power-off is only mentioned in the message.
    if (!off.isValid())
        return Result<std::string>::success("The volumes of " + prepared.disk.node +
                                            " are unmounted; the disk can now be removed (it could not be "
                                            "powered off: " +
                                            errorOf(off.error()) + ").");
    return Result<std::string>::success("Ejected " + prepared.disk.node + "; the drive is powered off.");
}
} // namespace

// The daemon need not be running: if the bus can start it on demand, the first call will do so. A
// plain check for the registered name would wrongly report it as absent on a system where nothing
// has used it yet.
bool UdisksDiskTool::available() {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    if (bus.interface()->isServiceRegistered(kService))
        return true;
    const QDBusReply<QStringList> activatable = bus.interface()->call(QStringLiteral("ListActivatableNames"));
    return activatable.isValid() && activatable.value().contains(kService);
}

// Stops at the first problem. Nothing has been written to the disk until erase() is reached, but
// volumes unmounted before a failure are not mounted again.
Result<std::string> UdisksDiskTool::run(const LiveDiskTool::Prepared& prepared) {
    const bool erasing = prepared.request.form != DiskToolRequest::Form::eject;
    // The caller may not open the node to lock it: a second erase of the disk through us is refused.
    std::optional<DiskLock> lock;
    if (erasing) {
        auto taken = DiskLock::onRuntimeFile(prepared.disk);
        if (!taken)
            return Result<std::string>::failure(taken.error() + " The disk was not erased.");
        // Moved into the variable outside this block so that it lives until run() returns; a local
        // one would be destroyed before the unmounts and the erase it has to cover.
        lock.emplace(std::move(taken.value()));
    }
    for (const auto& mount : DiskSafety::mountsOf(prepared.disk, prepared.state.mounts)) {
        if (auto problem = unmount(mount))
            return Result<std::string>::failure(
                *problem + " The disk was not " +
                (prepared.request.form == DiskToolRequest::Form::eject ? "ejected." : "erased."));
    }
    if (!erasing)
        return eject(prepared);
    if (auto problem = claimIfAllowed(prepared.disk.node))
        return Result<std::string>::failure(*problem + " The disk was not erased.");
    return erase(prepared);
}

// Builds its text from the prepared data alone, in the order run() works. For a disk with device
// number 8:16 the first line names ulvane-erase-8:16.lock.
std::string UdisksDiskTool::describe(const LiveDiskTool::Prepared& prepared) {
    const auto& request = prepared.request;
    std::string text;
    if (request.form != DiskToolRequest::Form::eject)
        text += "would lock $XDG_RUNTIME_DIR/ulvane-erase-" + std::to_string(prepared.disk.device.major) +
                ":" + std::to_string(prepared.disk.device.minor) + ".lock exclusively\n";
    for (const auto& mount : DiskSafety::mountsOf(prepared.disk, prepared.state.mounts))
        text += "would ask udisks2: Filesystem.Unmount " + mount.source + " (" + mount.mountPoint + ")\n";
    // An eject ends here, before fileSystem is dereferenced below, so it need not have one chosen.
    if (request.form == DiskToolRequest::Form::eject)
        return text + "would ask udisks2: Drive.PowerOff where the drive can be powered off\n";
    text += "would open " + prepared.disk.node + " exclusively (O_EXCL) where allowed\n";
    const std::string format =
        prepared.fileSystem->toolType + " label \"" + request.name + "\", take-ownership";
    if (request.form == DiskToolRequest::Form::eraseDisk)
        text += "would ask udisks2: Block.Format gpt " + prepared.disk.node +
                "\nwould ask udisks2: PartitionTable.CreatePartitionAndFormat whole disk, " + format + "\n";
    else
        text += "would ask udisks2: Block.Format " + request.device + " " + format + "\n";
    return text + "would ask udisks2: Filesystem.Mount, expected at " + prepared.plan.mountPoint + "\n";
}
