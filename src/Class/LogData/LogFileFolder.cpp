/*
 * Lists, checks, removes and reads log files by path, keeping no state between calls. Disk errors
 * come back as a shorter or empty list, false, a message or an absent value rather than as
 * exceptions.
 */
#include "LogFileFolder.h"

#include "System/TextEncoding.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include <unistd.h>

bool LogFileFolder::isLogFileName(std::string_view name) {
    return !name.starts_with('.') && name.find("Log.txt") != std::string_view::npos;
}

std::vector<std::string> LogFileFolder::logFileNames(const std::string& folder, bool newestFirst) {
    std::vector<std::string> names;
    std::error_code error;
    // An error while advancing ends the loop and keeps the names gathered so far.
    for (auto it = std::filesystem::directory_iterator(folder, error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        auto name = it->path().filename().string();
        if (isLogFileName(name))
            names.push_back(std::move(name));
    }
    if (newestFirst)
        std::sort(names.begin(), names.end(), std::greater<>());
    return names;
}

bool LogFileFolder::mayDelete(const std::string& path) {
    std::error_code error;
    // The link itself is examined, so a dangling link still counts as present.
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, error)))
        return false;
    auto folder = std::filesystem::path(path).parent_path();
    if (folder.empty())
        folder = ".";
    // Removing an entry changes its folder, so the file's own permissions are not asked about.
    return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

std::optional<std::string> LogFileFolder::removeLogFile(const std::string& path) {
    std::error_code error;
    // Never recursive: a folder that merely carries a log-like name keeps whatever it holds.
    std::filesystem::remove(path, error);
    // A path that is already gone sets no error and so counts as removed.
    if (error)
        return error.message();
    return std::nullopt;
}

std::optional<std::string> LogFileFolder::readLogText(const std::string& path, std::stop_token stop) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text;
    char buffer[1 << 16];
    // The last, partial read fails but still delivers bytes: a 70000-byte file arrives as 65536
    // and then 4464.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        if (stop.stop_requested())
            return std::nullopt;
        text.append(buffer, static_cast<std::size_t>(in.gcount()));
    }
    // Checked over the whole text, because a character may be split between two chunks.
    if (in.bad() || !TextEncoding::isValidUtf8(text))
        return std::nullopt;
    return text;
}
