#include "Edition.h"

std::optional<std::string> Edition::editionLine(std::string_view edition) {
    if (edition == corvaline)
        return "for Corvaline";
    return std::nullopt;
}

bool Edition::showsBannerWindow(std::string_view edition) {
    return edition == corvaline;
}
