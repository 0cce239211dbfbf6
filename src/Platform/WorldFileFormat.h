#pragma once

#include "AtomicFile.h"
#include "Result.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

// What the world's JSON files (snapshot, machine description, plug file) have in common.
namespace WorldFileFormat {

// A document is a JSON object that names its format and version and holds no keys but the known ones;
// what names the document in the message ("the snapshot", "a plug file").
Failure checkHeader(const nlohmann::json& document, const std::string& what, std::string_view formatName,
                    int formatVersion, std::initializer_list<std::string_view> keys);

// Reads a file of at most maxSize bytes and parses it, naming the file in any error.
template <typename T>
Result<T> load(const std::filesystem::path& file, std::size_t maxSize, Result<T> (*parse)(std::string_view)) {
    auto text = AtomicFile::read(file, maxSize);
    if (!text)
        return Result<T>::failure(text.error());
    auto parsed = parse(text.value());
    if (!parsed)
        return Result<T>::failure(file.string() + ": " + parsed.error());
    return parsed;
}

} // namespace WorldFileFormat
