#pragma once

// The demo window with what the duplicate, erase and eject workflow tests need besides: Slot-A "Media" is
// the source, Slot-B "Alpha" has 2 TB and Slot-C "Beta" 64 MiB.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "FileCopy/FileCopy.h"
#include "LogData/LogData.h"
#include "MachineDescription.h"
#include "Qt/MainWindowTestAccess.h"
#include "Qt/AlertFinder.h"
#include "Qt/QtTestApp.h"
#include "Qt/TestMachine.h"
#include "RegistryEditing.h"
#include "RegistrySnapshot.h"
#include "TempDir.h"
#include "TouchBar/TouchBarButton.h"
#include "Ulvane_MainWindows/MainWindow.h"
#include "Ulvane_MainWindows/Views/CopyActionViewController/CopyActionViewController.h"
#include "Ulvane_MainWindows/Views/DiskInfoViewController/DiskInfoViewController.h"
#include "Ulvane_MainWindows/Views/FileListViewController/FileListViewController.h"
#include "Ulvane_MainWindows/Views/TBDeviceViewController/TBDeviceViewController.h"
#include "WorldFixture.h"

#include "DemoWindowTest.h"

class WorkflowTest : public DemoWindowTest {
protected:
    void SetUp() override {
        DemoWindowTest::SetUp();
        ensureMachine();
    }

    std::string volumesRoot() const { return machine->settings.volumesRoot; }

    // Leaves only the notes and one 8 MiB video in Media, small enough for every destination.
    void trimMedia() {
        for (const char* folder : {"Photos", "Audio", "Video/Raw"})
            std::filesystem::remove_all(volume("Media") / folder);
        for (const char* file : {"Video/clip-2.mov", "Video/clip-3.mov"})
            std::filesystem::remove(volume("Media") / file);
    }

    // Runs the world's own disk utility, as a shell user would, and lets the machine see the result.
    void worldTool(const std::vector<std::string>& arguments) {
        auto commandLine = machine->settings.diskUtilityArguments;
        commandLine.insert(commandLine.end(), arguments.begin(), arguments.end());
        const auto result = machine->machine->runner().run(machine->settings.diskUtilityCommand, commandLine,
                                                           CommandRunner::StandardError::Capture);
        ASSERT_EQ(result.exitStatus, 0) << result.errorOutput;
        ASSERT_FALSE(machine->machine->reloadRegistry());
    }

    // A second volume "Extra" on the Slot-A disk, after Media, holding only-on-extra.txt.
    void addSecondSlotAVolume() {
        auto tree = RegistrySnapshot::load(world / "registry.json");
        ASSERT_TRUE(tree) << tree.error();
        IORegistryEntry* media = RegistryEditing::mediumOf(*tree.value()->root, "/dev/disk4s2");
        ASSERT_NE(media, nullptr);
        IORegistryEntry& disk4 =
            *RegistryEditing::entriesCalled(*tree.value()->root, RegistrySnapshot::pathOf(*media->parent()))
                 .front();
        IORegistryTable extra = media->properties;
        extra["BSD Name"] = IORegistryValue{std::string("disk4s3")};
        RegistryEditing::addChild(disk4, "Extra", "3", "IOMedia", extra);
        ASSERT_FALSE(RegistrySnapshot::save(*tree.value(), world / "registry.json"));
        auto machineFile = MachineDescription::load(world / "machine.json");
        ASSERT_TRUE(machineFile) << machineFile.error();
        machineFile.value().mounts.push_back({"/dev/disk4s3", "Volumes/Extra", 1 << 20});
        ASSERT_FALSE(MachineDescription::save(machineFile.value(), world / "machine.json"));
        writeFile(volume("Extra") / "only-on-extra.txt", "x");
        ASSERT_FALSE(machine->machine->reloadRegistry());
    }

    // The world's hot-plug tool: the program of the disk utility with its own command.
    void worldPlug(const std::filesystem::path& plugFile) {
        const auto result = machine->machine->runner().run(
            machine->settings.diskUtilityCommand, {"plug", plugFile.string(), "--world", world.string()},
            CommandRunner::StandardError::Capture);
        ASSERT_EQ(result.exitStatus, 0) << result.errorOutput;
        ASSERT_FALSE(machine->machine->reloadRegistry());
    }

    // Waits for the size count of the source to reach every entry that is not a folder, then paints the
    // destinations with it.
    void settleCount() {
        std::int64_t entries = 0;
        for (const auto& entry :
             std::filesystem::recursive_directory_iterator(volume(disk().Source().toStdString())))
            entries += !entry.is_directory() && entry.path().filename().string().front() != '.' ? 1 : 0;
        ASSERT_TRUE(processEventsUntil([&] { return window->filelistViewCtrl()->totalFiles() == entries; }));
        window->setTargetDiskInfoColor();
        drainQueue();
    }

    void click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
    void clickStart() { click(window->ActionViewCtrl()->StartBtn()); }
    // Presses the button of the alert now open, after checking its title.
    void answerAlert(const QString& title, const QString& button, QString* text = nullptr) {
        QMessageBox* box = waitForAlert(window.get());
        ASSERT_NE(box, nullptr) << "no alert " << title.toStdString();
        EXPECT_EQ(box->text(), title);
        if (text)
            *text = alertText(box);
        ASSERT_TRUE(pressAlertButton(box, button)) << button.toStdString();
    }

    void expectIdle() {
        EXPECT_FALSE(window->ActionViewCtrl()->isDuplicating());
        EXPECT_FALSE(window->ActionViewCtrl()->isErasing());
        EXPECT_EQ(window->ActionViewCtrl()->StartBtn()->text(), "Start");
        EXPECT_TRUE(window->ActionViewCtrl()->StartBtn()->isEnabled());
        EXPECT_EQ(inside(*window).theBarBtn_Copy()->title(), "Duplicate");
        EXPECT_EQ(window->currentLayout(), 1);
        EXPECT_TRUE(disk().SourcePopup()->isEnabled()) << "the disk panel is unlocked";
    }

    static std::vector<std::filesystem::path> regularFiles(const std::filesystem::path& root) {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
            if (entry.is_regular_file() && entry.path().filename().string().front() != '.')
                files.push_back(std::filesystem::relative(entry.path(), root));
        }
        return files;
    }

    // Every file of the source is on the destination with the same bytes.
    void expectCopies(const std::filesystem::path& source, const std::filesystem::path& destination) {
        const auto files = regularFiles(source);
        ASSERT_FALSE(files.empty());
        for (const auto& file : files) {
            ASSERT_TRUE(std::filesystem::is_regular_file(destination / file)) << (destination / file);
            EXPECT_TRUE(readFile(source / file) == readFile(destination / file)) << file;
        }
    }

    // The messages of the run's log, one per record, in file order.
    std::vector<std::string> logRecords() {
        const std::string text = readFile(window->logData()->logFilePath());
        static const std::regex stamp(R"((^|\n)\[\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\]: )");
        std::vector<std::string> records;
        std::vector<std::pair<std::size_t, std::size_t>> starts;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), stamp); it != std::sregex_iterator();
             ++it)
            starts.emplace_back(it->position() + it->length(1), it->position() + it->length());
        for (std::size_t i = 0; i < starts.size(); ++i) {
            const std::size_t end = i + 1 < starts.size() ? starts[i + 1].first : text.size();
            records.push_back(text.substr(starts[i].second, end - starts[i].second - 1));
        }
        return records;
    }

    static std::size_t countStarting(const std::vector<std::string>& records, const std::string& prefix) {
        std::size_t n = 0;
        for (const auto& record : records)
            n += record.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
};
