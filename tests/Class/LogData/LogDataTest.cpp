/*
 * Checks how run logs get their names, how stamped records are appended and what happens when a
 * record cannot be written. A fixed clock handed to LogData makes names and stamps predictable,
 * and a temporary folder takes the place of the documents folder. A log has no path until
 * initLogFile or useLogFilePath gives it one. Failed writes are not thrown but kept for
 * writeFailure, which the tests read after the records were sent.
 */
#include "LogData/LogData.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <thread>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {
MachineSettings settingsWithDocuments(const fs::path& documents) {
    MachineSettings settings;
    settings.documentsFolder = documents.string();
    return settings;
}

// 31 January 2024, 14:25:01 in the machine's local time zone.
std::chrono::system_clock::time_point sampleTime() {
    std::tm local{};
    // Years in std::tm count from 1900 and months from 0, so January is month 0.
    local.tm_year = 2024 - 1900;
    local.tm_mon = 0;
    local.tm_mday = 31;
    local.tm_hour = 14;
    local.tm_min = 25;
    local.tm_sec = 1;
    // With -1 mktime itself finds out whether daylight saving time applies, so the time turns back
    // into 14:25:01 in whatever zone the test runs.
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local));
}
} // namespace

TEST(LogDataTest, NamesTheFileFromTheClockAndWritesStampedRecords) {
    TempDir tmp;
    LogData log(settingsWithDocuments(tmp.path()), sampleTime);
    EXPECT_EQ(log.logFilePath(), "");

    log.initLogFile();
    EXPECT_EQ(log.logFile(), "20240131-142501-Log.txt");
    EXPECT_EQ(log.logFilePath(), (tmp / "20240131-142501-Log.txt").string());
    EXPECT_FALSE(fs::exists(log.logFilePath())) << "taking a name creates no file";

    log.ToLogFile("\n\n");
    log.ToLogFile("Duplicating /a\nsecond line");
    log.ToLogFile("");
    // Each call writes one stamp, the text as it is and one line end. So "\n\n" ends in three line
    // ends, the second line of a text gets no stamp, and an empty text still makes a record.
    EXPECT_EQ(readFile(log.logFilePath()), "[2024/01/31 14:25:01]: \n\n\n"
                                           "[2024/01/31 14:25:01]: Duplicating /a\nsecond line\n"
                                           "[2024/01/31 14:25:01]: \n");

    // A second run in the same second appends to the same file.
    log.updataLogFileName();
    log.ToLogFile("Finish !!!");
    // The "]: \n" before the new stamp is the end of the earlier empty record, which shows that
    // the file was appended to and not cut to zero.
    EXPECT_TRUE(readFile(log.logFilePath()).ends_with("]: \n[2024/01/31 14:25:01]: Finish !!!\n"));
}

TEST(LogDataTest, RealClockGivesTheDocumentedPatterns) {
    TempDir tmp;
    LogData log(settingsWithDocuments(tmp.path()));
    log.initLogFile();
    log.ToLogFile("x");
    EXPECT_TRUE(std::regex_match(log.logFile(), std::regex(R"(\d{8}-\d{6}-Log\.txt)"))) << log.logFile();
    EXPECT_TRUE(std::regex_match(readFile(log.logFilePath()),
                                 std::regex(R"(\[\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\]: x\n)")));
}

TEST(LogDataTest, RecordsThatCannotBeWrittenAreDroppedAndTheFirstFailureKept) {
    TempDir tmp;
    LogData unnamed(settingsWithDocuments(tmp.path()), sampleTime);
    unnamed.ToLogFile("before any name");
    EXPECT_TRUE(fs::is_empty(tmp.path()));
    EXPECT_EQ(unnamed.writeFailure(), std::nullopt) << "no log was asked for";

    LogData missingFolder(settingsWithDocuments(tmp / "no such folder"), sampleTime);
    missingFolder.initLogFile();
    missingFolder.ToLogFile("dropped");
    EXPECT_FALSE(fs::exists(tmp / "no such folder"));
    EXPECT_EQ(missingFolder.writeFailure(), "No such file or directory");

    // A documents "folder" that is a file cannot take a log, not even for the superuser.
    writeFile(tmp / "not a folder", "");
    LogData unwritable(settingsWithDocuments(tmp / "not a folder"), sampleTime);
    unwritable.initLogFile();
    unwritable.ToLogFile("dropped");
    EXPECT_EQ(readFile(tmp / "not a folder"), "");
    EXPECT_FALSE(fs::exists(unwritable.logFilePath()));
    EXPECT_EQ(unwritable.writeFailure(), "Not a directory");

    // Neither a FIFO nobody reads nor a device holds the writer up or takes a record.
    LogData log(settingsWithDocuments(tmp.path()), sampleTime);
    // Opening a FIFO for writing normally blocks until somebody reads it, so a writer that did not
    // guard against that would hang this test.
    ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0644), 0);
    for (const std::string& special : {(tmp / "fifo").string(), std::string("/dev/full")}) {
        log.useLogFilePath(special);
        log.ToLogFile("dropped");
        log.ToLogFile("dropped too");
        EXPECT_EQ(log.writeFailure(), "not a regular file") << special;
    }
    // A new file starts without a failure.
    log.useLogFilePath((tmp / "run-Log.txt").string());
    log.ToLogFile("kept");
    EXPECT_EQ(log.writeFailure(), std::nullopt);
}

TEST(LogDataTest, DeletedFileIsCreatedAgainWithTheLaterRecordsOnly) {
    TempDir tmp;
    LogData log(settingsWithDocuments(tmp.path()), sampleTime);
    log.initLogFile();
    log.ToLogFile("first");
    // The record after the removal must find its file by path again; a handle kept open would go
    // on writing to the deleted file.
    fs::remove(log.logFilePath());
    log.ToLogFile("second");
    EXPECT_EQ(readFile(log.logFilePath()), "[2024/01/31 14:25:01]: second\n");
}

TEST(LogDataTest, RecordsFromTwoThreadsStayWhole) {
    TempDir tmp;
    LogData log(settingsWithDocuments(tmp.path()), sampleTime);
    log.initLogFile();
    // Two lengths and two letters make a mixed, cut or joined record differ from both expected
    // lines.
    const std::string worker(3000, 'w');
    const std::string main(5000, 'm');
    constexpr int perThread = 400;
    std::thread other([&] {
        for (int i = 0; i < perThread; ++i)
            log.ToLogFile(worker);
    });
    for (int i = 0; i < perThread; ++i)
        log.ToLogFile(main);
    // Both threads must be done before the file is read, or the counts below could miss records
    // still on their way.
    other.join();

    std::istringstream lines(readFile(log.logFilePath()));
    std::string line;
    int workerLines = 0, mainLines = 0;
    while (std::getline(lines, line)) {
        // This has to hold before the last letter may decide which thread the line is counted for.
        ASSERT_TRUE(line == "[2024/01/31 14:25:01]: " + worker || line == "[2024/01/31 14:25:01]: " + main)
            << "a record was split or mixed: " << line.substr(0, 80);
        (line.back() == 'w' ? workerLines : mainLines)++;
    }
    EXPECT_EQ(workerLines, perThread);
    EXPECT_EQ(mainLines, perThread);
}
