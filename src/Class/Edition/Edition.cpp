/*
 * Compares edition keys exactly, so an unknown key or one in another case gets neither an edition
 * line nor the banner window.
 */
#include "Edition.h"

#include <algorithm>
#include <iterator>

bool Edition::isKey(std::string_view text) {
    return std::find(std::begin(keys), std::end(keys), text) != std::end(keys);
}

std::string Edition::keyList() {
    std::string list;
    // The separator depends on the list already holding text, so none leads.
    for (std::string_view key : keys)
        list += (list.empty() ? "" : ", ") + std::string(key);
    return list;
}

std::optional<std::string> Edition::editionLine(std::string_view edition) {
    if (edition == corvaline)
        return "for Corvaline";
    return std::nullopt;
}

bool Edition::showsBannerWindow(std::string_view edition) {
    return edition == corvaline;
}
