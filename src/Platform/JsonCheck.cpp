/*
 * Checks JSON text event by event without building a document. The parser drives a handler that
 * keeps one Level per open object or array; those levels give the nesting depth, the keys seen so
 * far and the place named in messages. A callback that returns false stops the parse, and the
 * message it left in error_ becomes the result.
 */
#include "JsonCheck.h"

#include "System/TextEncoding.h"

#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {
using nlohmann::json;

class SyntaxChecker : public nlohmann::json_sax<json> {
public:
    explicit SyntaxChecker(int maxDepth) : maxDepth_(maxDepth) {}

    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t) override { return value(); }
    bool number_unsigned(number_unsigned_t) override { return value(); }
    bool number_float(number_float_t, const string_t&) override { return value(); }
    bool string(string_t&) override { return value(); }
    bool binary(binary_t&) override { return value(); }

    bool start_object(std::size_t) override { return open(true); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_array() override { return close(); }

    bool key(string_t& key) override {
        Level& level = levels_.back();
        // Keys are kept per level, so the same name may appear in different objects.
        if (!level.keys.insert(key).second) {
            error_ = "key \"" + TextEncoding::escapedForDisplay(key) + "\" given twice at " + pointer();
            return false;
        }
        level.token = key;
        return true;
    }

    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception& ex) override {
        std::string what = ex.what();
        // Keeps what follows the last ": " in the library's message; without one the byte position
        // stands alone.
        const auto colon = what.rfind(": ");
        error_ = "not valid JSON at byte " + std::to_string(position) +
                 (colon == std::string::npos ? std::string() : ": " + what.substr(colon + 2));
        return false;
    }

    const std::string& error() const { return error_; }

private:
    struct Level {
        bool object;
        std::set<std::string> keys;
        std::string token;
        std::size_t index = 0;
    };

    // Array elements are counted once complete, so index is that of the element being read; in an
    // object the token marks the place instead.
    bool value() {
        if (!levels_.empty() && !levels_.back().object)
            ++levels_.back().index;
        return true;
    }

    bool open(bool object) {
        // Checked before the push, so maxDepth levels may be open at once: with 2, "[[[" fails at
        // its third bracket, at /0/0.
        if (static_cast<int>(levels_.size()) >= maxDepth_) {
            error_ = "nested deeper than " + std::to_string(maxDepth_) + " levels at " + pointer();
            return false;
        }
        levels_.push_back({object, {}, {}, 0});
        return true;
    }

    bool close() {
        // The level goes first, so that value() counts the closed container as an element of its
        // parent.
        levels_.pop_back();
        return value();
    }

    std::string pointer() const {
        std::string text;
        for (const Level& level : levels_)
            text += "/" + (level.object ? TextEncoding::escapedForDisplay(level.token)
                                        : std::to_string(level.index));
        return text.empty() ? "/" : text;
    }

    int maxDepth_;
    std::vector<Level> levels_;
    std::string error_;
};
} // namespace

namespace JsonCheck {
Failure checkSyntax(std::string_view text, int maxDepth) {
    SyntaxChecker checker(maxDepth);
    if (json::sax_parse(text, &checker))
        return std::nullopt;
    if (checker.error().empty())
        return std::string("not valid JSON");
    return checker.error();
}
} // namespace JsonCheck
