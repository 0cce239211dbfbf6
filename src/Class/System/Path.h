#pragma once

#include <string>
#include <utility>
#include <vector>

// A path as text, taken apart by its components: "/a/bc" does not lie inside "/a/b". Nothing here asks
// the file system; links and ".." are the caller's to deal with.
class Path {
public:
    explicit Path(std::string text) : text_(std::move(text)) {}

    const std::string& text() const { return text_; }
    // True when this path is folder itself or lies somewhere under it. "/", and a folder written with a
    // trailing slash, hold every path that begins with them.
    bool hasAncestor(const Path& folder) const;
    // The text before the last slash ("" where there is none, or where the slash is the first
    // character) and the last component.
    std::pair<std::string, std::string> splitLast() const;
    // The components in order; empty ones and "." are left out, ".." is kept for the caller to refuse.
    std::vector<std::string> components() const;

private:
    std::string text_;
};
