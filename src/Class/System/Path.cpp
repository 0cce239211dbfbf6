/*
 * Compares and splits paths purely as strings, with the slash as the only separator.
 */
#include "Path.h"

bool Path::hasAncestor(const Path& folder) const {
    const std::string& outer = folder.text_;
    if (text_.compare(0, outer.size(), outer) != 0)
        return false;
    // For the folder "/a/b", the path "/a/bc" has a "c" at index 4 and is refused, while "/a/b/c"
    // has the slash there. The size test comes first, so the index is in range.
    return text_.size() == outer.size() || text_[outer.size()] == '/' || outer.ends_with('/');
}

std::pair<std::string, std::string> Path::splitLast() const {
    const auto slash = text_.rfind('/');
    if (slash == std::string::npos)
        return {{}, text_};
    return {text_.substr(0, slash), text_.substr(slash + 1)};
}

std::vector<std::string> Path::components() const {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text_.size()) {
        auto end = text_.find('/', start);
        if (end == std::string::npos)
            end = text_.size();
        std::string component = text_.substr(start, end - start);
        start = end + 1;
        if (!component.empty() && component != ".")
            parts.push_back(std::move(component));
    }
    return parts;
}
