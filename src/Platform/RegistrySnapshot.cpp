#include "RegistrySnapshot.h"

#include "AtomicFile.h"
#include "JsonCheck.h"
#include "WorldFileFormat.h"

#include "System/TextEncoding.h"

#include <set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

using nlohmann::json;
// Written with the keys in the order they are described, so that the files read well.
using nlohmann::ordered_json;

namespace {
constexpr const char* formatName = "ulvane-registry-snapshot";
constexpr int formatVersion = 1;
constexpr std::size_t maxNameLength = 127;

using TreeResult = Result<std::unique_ptr<IORegistryTree>>;

// The parent path must not be empty, since its last character is read without a test. The root
// path already ends in a slash, so "IOService:/" and "A" give "IOService:/A", while "IOService:/A"
// and "B" give "IOService:/A/B".
std::string childPath(const std::string& parentPath, const std::string& component) {
    return parentPath.back() == '/' ? parentPath + component : parentPath + "/" + component;
}

// Reads the entries of the DOM into a tree; every message names the entry by its path.
class Reader {
public:
    explicit Reader(std::string parentPath = "IOService:/") : parentPath_(std::move(parentPath)) {}

    Failure readValue(const json& value, const std::string& where, int tableDepth, IORegistryValue& out) {
        if (!value.is_object() || value.size() != 1)
            return where + ": a value must be an object with exactly one of the keys text, number, boolean, "
                           "data, table";
        const std::string& type = value.begin().key();
        const json& content = value.begin().value();
        if (type == "text") {
            if (!content.is_string())
                return where + ": a text value must be a JSON string";
            out.value = content.get<std::string>();
        } else if (type == "number") {
            if (content.is_number_unsigned() && content.get<std::uint64_t>() > INT64_MAX)
                return where + ": number out of the 64-bit signed range";
            if (!content.is_number_integer())
                return where + ": a number value must be a JSON integer";
            out.value = content.get<std::int64_t>();
        } else if (type == "boolean") {
            if (!content.is_boolean())
                return where + ": a boolean value must be true or false";
            out.value = content.get<bool>();
        } else if (type == "data") {
            if (!content.is_string())
                return where + ": a data value must be a string of hexadecimal digits";
            const auto& digits = content.get_ref<const std::string&>();
            if (digits.size() % 2 != 0)
                return where + ": a data value needs an even number of hexadecimal digits";
            IORegistryData bytes;
            for (std::size_t i = 0; i < digits.size(); i += 2) {
                const int high = TextEncoding::hexValue(digits[i]);
                const int low = TextEncoding::hexValue(digits[i + 1]);
                if (high < 0 || low < 0)
                    return where + ": a data value may hold hexadecimal digits only";
                bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
            }
            out.value = std::move(bytes);
        } else if (type == "table") {
            if (!content.is_object())
                return where + ": a table value must be a JSON object";
            if (tableDepth >= RegistrySnapshot::maxTableDepth)
                return where + ": tables nested deeper than " +
                       std::to_string(RegistrySnapshot::maxTableDepth) + " levels";
            IORegistryTable table;
            for (const auto& [key, inner] : content.items()) {
                IORegistryValue innerValue;
                if (auto error = readValue(inner, where + " key " + TextEncoding::quotedForDisplay(key),
                                           tableDepth + 1, innerValue))
                    return error;
                table.emplace(key, std::move(innerValue));
            }
            out.value = std::move(table);
        } else {
            return where + ": unknown value type " + TextEncoding::quotedForDisplay(type) +
                   " (expected text, number, boolean, data or table)";
        }
        return std::nullopt;
    }

    // depth 0 is the root of the whole tree; a fragment starts below its parent at depth 1.
    Failure readEntry(const json& node, const std::string& path, int depth, IORegistryEntry& entry) {
        if (!node.is_object())
            return "entry " + TextEncoding::boundedForDisplay(path) + ": an entry must be a JSON object";
        if (depth > RegistrySnapshot::maxEntryDepth)
            return "entry " + TextEncoding::boundedForDisplay(path) + ": entries nested deeper than " +
                   std::to_string(RegistrySnapshot::maxEntryDepth) + " levels";
        // The name and location are read first because the entry's real path is built from them.
        // Until then messages use the path passed in, which counts positions: the third child of
        // the root is "IOService:/children[2]".
        const auto name = node.find("name");
        if (name == node.end() || !name->is_string())
            return "entry " + TextEncoding::boundedForDisplay(path) + ": missing \"name\" (a string)";
        entry.name = name->get<std::string>();
        const auto location = node.find("location");
        if (location != node.end()) {
            if (!location->is_string())
                return "entry " + TextEncoding::boundedForDisplay(path) + ": \"location\" must be a string";
            entry.location = location->get<std::string>();
        }
        const std::string here =
            depth == 0 ? std::string("IOService:/") : childPath(parentPath_, entry.pathComponent());
        for (const auto& [key, ignored] : node.items()) {
            if (key != "name" && key != "location" && key != "class" && key != "properties" &&
                key != "children")
                return "entry " + TextEncoding::boundedForDisplay(here) + ": unknown key " +
                       TextEncoding::quotedForDisplay(key);
        }
        const auto className = node.find("class");
        if (className == node.end() || !className->is_string())
            return "entry " + TextEncoding::boundedForDisplay(here) + ": missing \"class\" (a string)";
        entry.className = className->get<std::string>();
        const auto properties = node.find("properties");
        if (properties != node.end()) {
            if (!properties->is_object())
                return "entry " + TextEncoding::boundedForDisplay(here) +
                       ": \"properties\" must be a JSON object";
            for (const auto& [key, value] : properties->items()) {
                IORegistryValue property;
                if (auto error = readValue(value,
                                           "entry " + TextEncoding::boundedForDisplay(here) + ": property " +
                                               TextEncoding::quotedForDisplay(key),
                                           0, property))
                    return error;
                entry.properties.emplace(key, std::move(property));
            }
        }
        const auto children = node.find("children");
        if (children == node.end())
            return std::nullopt;
        if (!children->is_array())
            return "entry " + TextEncoding::boundedForDisplay(here) + ": \"children\" must be a JSON array";
        for (std::size_t i = 0; i < children->size(); ++i) {
            auto child = std::make_unique<IORegistryEntry>();
            // The recursive call takes its parent path from parentPath_, so that has to be this
            // entry's path while the child is read. The old value is put back before the error is
            // looked at, leaving the Reader's state unchanged on either outcome.
            const std::string saved = parentPath_;
            parentPath_ = here;
            auto error = readEntry((*children)[i], childPath(here, "children[" + std::to_string(i) + "]"),
                                   depth + 1, *child);
            parentPath_ = saved;
            if (error)
                return error;
            entry.addChild(std::move(child));
        }
        return std::nullopt;
    }

private:
    std::string parentPath_;
};

ordered_json valueToJson(const IORegistryValue& value) {
    return std::visit(
        [](const auto& content) -> ordered_json {
            using T = std::decay_t<decltype(content)>;
            if constexpr (std::is_same_v<T, std::string>) {
                return {{"text", content}};
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                return {{"number", content}};
            } else if constexpr (std::is_same_v<T, bool>) {
                return {{"boolean", content}};
            } else if constexpr (std::is_same_v<T, IORegistryData>) {
                std::string digits;
                for (std::uint8_t byte : content) {
                    digits += TextEncoding::hexDigit(byte >> 4);
                    digits += TextEncoding::hexDigit(byte);
                }
                return {{"data", digits}};
            } else {
                ordered_json table = ordered_json::object();
                for (const auto& [key, inner] : content)
                    table[key] = valueToJson(inner);
                return {{"table", table}};
            }
        },
        value.value);
}

// An empty location, property table or child list is left out, and readEntry takes the missing key
// to mean the same. Name and class are written even when empty, because readEntry requires both
// keys.
ordered_json entryToJson(const IORegistryEntry& entry) {
    ordered_json node = ordered_json::object();
    node["name"] = entry.name;
    if (!entry.location.empty())
        node["location"] = entry.location;
    node["class"] = entry.className;
    if (!entry.properties.empty()) {
        ordered_json properties = ordered_json::object();
        for (const auto& [key, value] : entry.properties)
            properties[key] = valueToJson(value);
        node["properties"] = properties;
    }
    if (!entry.children().empty()) {
        ordered_json children = ordered_json::array();
        for (const auto& child : entry.children())
            children.push_back(entryToJson(*child));
        node["children"] = children;
    }
    return node;
}

Failure checkText(const std::string& where, const std::string& text) {
    if (!TextEncoding::isValidUtf8(text))
        return where + ": not valid UTF-8";
    return std::nullopt;
}

// Numbers, booleans and data pass as they are; only text, table keys and nesting can break a rule.
// The depth is counted as in Reader, so a tree built in memory meets the same table limit.
Failure checkValue(const std::string& where, const IORegistryValue& value, int tableDepth) {
    if (const auto* text = value.text())
        return checkText(where, *text);
    const auto* table = value.table();
    if (!table)
        return std::nullopt;
    if (tableDepth >= RegistrySnapshot::maxTableDepth)
        return where + ": tables nested deeper than " + std::to_string(RegistrySnapshot::maxTableDepth) +
               " levels";
    for (const auto& [key, inner] : *table) {
        const std::string innerWhere = where + " key " + TextEncoding::quotedForDisplay(key);
        if (auto error = checkText(innerWhere, key))
            return error;
        if (auto error = checkValue(innerWhere, inner, tableDepth + 1))
            return error;
    }
    return std::nullopt;
}

// A superclass need not have a row of its own: the walk up ends at the first class that is not a
// key of superclassOf, and that class is the top of its chain.
Failure checkClasses(const IORegistryTree& tree) {
    for (const auto& [className, superclass] : tree.superclassOf) {
        if (className.empty() || superclass.empty())
            return std::string("class hierarchy: class names must not be empty");
        if (auto error = checkText("class hierarchy: class " + TextEncoding::quotedForDisplay(className),
                                   className + superclass))
            return error;
        // The set starts with the class itself, so a loop shows as a failed insert. With A under B
        // and B under A, the walk from A adds B, comes back to A and stops there; without the set
        // it would never end.
        std::set<std::string> seen{className};
        for (auto up = tree.superclassOf.find(superclass); up != tree.superclassOf.end();
             up = tree.superclassOf.find(up->second)) {
            if (!seen.insert(up->first).second)
                return "class hierarchy: class " + TextEncoding::quotedForDisplay(className) +
                       " is its own ancestor";
        }
    }
    return std::nullopt;
}

// A class counts as known from either side of a row. The scan over the superclasses is needed for
// top classes, which appear only as values: with the single row B to A, both A and B are known.
bool knownClass(const IORegistryTree& tree, const std::string& className) {
    if (tree.superclassOf.count(className))
        return true;
    for (const auto& [ignored, superclass] : tree.superclassOf) {
        if (superclass == className)
            return true;
    }
    return false;
}

Failure checkEntry(const IORegistryTree& tree, const IORegistryEntry& entry, const std::string& path) {
    const std::string where = "entry " + TextEncoding::boundedForDisplay(path);
    if (entry.name.empty())
        return where + ": the name is empty";
    if (entry.name.size() > maxNameLength)
        return where + ": the name is longer than " + std::to_string(maxNameLength) + " bytes";
    // find() cuts a path at each slash, and "@" separates name from location in a path component,
    // so either one inside a name would make paths ambiguous.
    if (entry.name.find_first_of("/@") != std::string::npos)
        return where + ": the name must not contain \"/\" or \"@\"";
    if (entry.location.find('/') != std::string::npos)
        return where + ": the location must not contain \"/\"";
    if (auto error = checkText(where + ": name", entry.name + entry.location))
        return error;
    if (entry.className.empty())
        return where + ": the class is empty";
    if (!knownClass(tree, entry.className))
        return where + ": class " + TextEncoding::quotedForDisplay(entry.className) +
               " is not in the class hierarchy";
    for (const auto& [key, value] : entry.properties) {
        const std::string propertyWhere = where + ": property " + TextEncoding::quotedForDisplay(key);
        if (auto error = checkText(propertyWhere, key))
            return error;
        if (auto error = checkValue(propertyWhere, value, 0))
            return error;
    }
    // Siblings are compared by name and location together, so "port@1" and "port@2" may stand side
    // by side, but two of "port@1" may not: find() stops at the first match and could never reach
    // the second.
    std::set<std::string> components;
    for (const auto& child : entry.children()) {
        if (!components.insert(child->pathComponent()).second)
            return where + ": two children are named " +
                   TextEncoding::quotedForDisplay(child->pathComponent());
    }
    return std::nullopt;
}
} // namespace

TreeResult RegistrySnapshot::parse(std::string_view text) {
    // An entry level takes two JSON levels, its object and the "children" array; a table level
    // also takes two, the value object and the table itself. The bound is 2 * 128 + 2 * 16 + 8 =
    // 296, where the 8 leaves room for the objects around them.
    if (auto error = JsonCheck::checkSyntax(text, 2 * maxEntryDepth + 2 * maxTableDepth + 8))
        return TreeResult::failure(*error);
    const json document = json::parse(text, nullptr, false);
    if (document.is_discarded())
        return TreeResult::failure("not valid JSON");
    if (auto error = WorldFileFormat::checkHeader(document, "the snapshot", formatName, formatVersion,
                                                  {"format", "version", "classes", "root"}))
        return TreeResult::failure(*error);

    auto tree = std::make_unique<IORegistryTree>();
    const auto classes = document.find("classes");
    if (classes == document.end() || !classes->is_object())
        return TreeResult::failure("missing \"classes\" (an object from class name to superclass name)");
    for (const auto& [className, superclass] : classes->items()) {
        if (!superclass.is_string())
            return TreeResult::failure("class hierarchy: the superclass of " +
                                       TextEncoding::quotedForDisplay(className) + " must be a string");
        tree->superclassOf.emplace(className, superclass.get<std::string>());
    }
    const auto root = document.find("root");
    if (root == document.end())
        return TreeResult::failure("missing \"root\" (the root entry)");
    tree->root = std::make_unique<IORegistryEntry>();
    Reader reader;
    if (auto error = reader.readEntry(*root, "IOService:/", 0, *tree->root))
        return TreeResult::failure(*error);
    if (auto error = check(*tree))
        return TreeResult::failure(*error);
    return TreeResult::success(std::move(tree));
}

Result<std::unique_ptr<IORegistryEntry>> RegistrySnapshot::parseEntry(std::string_view text,
                                                                      const std::string& parentPath) {
    using R = Result<std::unique_ptr<IORegistryEntry>>;
    if (auto error = JsonCheck::checkSyntax(text, 2 * maxEntryDepth + 2 * maxTableDepth + 8))
        return R::failure(*error);
    const json node = json::parse(text, nullptr, false);
    if (node.is_discarded())
        return R::failure("not valid JSON");
    auto entry = std::make_unique<IORegistryEntry>();
    Reader reader(parentPath);
    // "?" holds the place of the name until it is read, so an early error below "IOService:/A"
    // names "IOService:/A/?". Depth starts at 1 wherever the parent lies, and check() is not
    // called, so the name rules, duplicate siblings and the depth in the whole tree are not tested
    // here.
    if (auto error = reader.readEntry(node, childPath(parentPath, "?"), 1, *entry))
        return R::failure(*error);
    return R::success(std::move(entry));
}

// The result is compact, on a single line. dump() keeps its default strict handling here, so text
// that is not valid UTF-8 makes it throw, whereas format() puts in replacement characters.
std::string RegistrySnapshot::formatEntry(const IORegistryEntry& entry) {
    return entryToJson(entry).dump();
}

TreeResult RegistrySnapshot::load(const std::filesystem::path& file) {
    return WorldFileFormat::load(file, maxFileSize, &RegistrySnapshot::parse);
}

std::string RegistrySnapshot::format(const IORegistryTree& tree) {
    ordered_json classes = ordered_json::object();
    for (const auto& [className, superclass] : tree.superclassOf)
        classes[className] = superclass;
    ordered_json document = {{"format", formatName}, {"version", formatVersion}, {"classes", classes}};
    if (tree.root)
        document["root"] = entryToJson(*tree.root);
    return document.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}

Failure RegistrySnapshot::save(const IORegistryTree& tree, const std::filesystem::path& file) {
    // The check has to come before formatting: format() would replace invalid UTF-8 without a word
    // and write duplicate or unnamed entries as they are. On failure the file is not touched.
    if (auto error = check(tree))
        return "refusing to write " + file.string() + ": " + *error;
    return AtomicFile::write(file, format(tree));
}

Failure RegistrySnapshot::check(const IORegistryTree& tree) {
    if (!tree.root)
        return std::string("the tree has no root entry");
    if (auto error = checkClasses(tree))
        return error;
    struct Pending {
        const IORegistryEntry* entry;
        std::string path;
        int depth;
    };
    std::vector<Pending> pending{{tree.root.get(), "IOService:/", 0}};
    while (!pending.empty()) {
        Pending next = std::move(pending.back());
        pending.pop_back();
        // Depth 128 passes. The children of such an entry are still pushed with 129 and refused
        // when they are popped.
        if (next.depth > maxEntryDepth)
            return "entry " + next.path + ": entries nested deeper than " + std::to_string(maxEntryDepth) +
                   " levels";
        if (auto error = checkEntry(tree, *next.entry, next.path))
            return error;
        const auto& children = next.entry->children();
        // Pushed last to first, so the first child is popped next and its subtree is finished
        // before the second child starts. The error returned is therefore the first one in the
        // order of the tree.
        for (auto child = children.rbegin(); child != children.rend(); ++child)
            pending.push_back(
                {child->get(), childPath(next.path, (*child)->pathComponent()), next.depth + 1});
    }
    return std::nullopt;
}

std::string RegistrySnapshot::pathOf(const IORegistryEntry& entry) {
    return IORegistry::fullPathOf(&entry);
}

const IORegistryEntry* RegistrySnapshot::find(const IORegistryTree& tree, std::string_view path) {
    constexpr std::string_view prefix = "IOService:/";
    if (!tree.root || path.substr(0, prefix.size()) != prefix)
        return nullptr;
    path.remove_prefix(prefix.size());
    const IORegistryEntry* at = tree.root.get();
    // Each round takes one component and goes down one level: "IOService:/A/B@1" matches A, then
    // B@1. Without a slash, substr takes all that is left. One trailing slash is accepted, since
    // nothing remains after it; a doubled slash gives an empty component, which no child in a
    // checked tree has.
    while (!path.empty()) {
        const auto slash = path.find('/');
        const std::string_view component = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        const IORegistryEntry* next = nullptr;
        for (const auto& child : at->children()) {
            if (child->pathComponent() == component) {
                next = child.get();
                break;
            }
        }
        if (!next)
            return nullptr;
        at = next;
    }
    return at;
}

// as_const selects the const overload above; without it the call would come back here. Casting the
// const away is valid because the tree passed in is itself not const.
IORegistryEntry* RegistrySnapshot::find(IORegistryTree& tree, std::string_view path) {
    return const_cast<IORegistryEntry*>(find(std::as_const(tree), path));
}
