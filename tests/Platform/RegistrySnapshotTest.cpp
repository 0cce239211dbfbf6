/*
 * Checks the JSON form of a registry tree in both directions: parse and load build a tree, format
 * and save write one, and pathOf and find translate between an entry and its path. Reading is
 * strict, so most of the code is a table of refused inputs, with the message expected to name the
 * entry and property at fault. save applies rules of its own before it replaces a file and, unlike
 * load, returns an error or nothing.
 */
#include "RegistrySnapshot.h"

#include "DemoWorld.h"
#include "RegistryEditing.h"
#include "TempDir.h"
#include "WorldFixture.h"

#include <gtest/gtest.h>

namespace {
// A snapshot whose root has the one child given.
std::string snapshotWith(const std::string& child, const std::string& classes = R"("IOMedia": "IOService")") {
    // The child is pasted in as raw JSON, so it may be broken or even be two children with a comma
    // between them. The classes argument replaces the IOMedia pair, which lets a case make a
    // faulty hierarchy.
    return R"({"format": "ulvane-registry-snapshot", "version": 1,
               "classes": {"IOService": "IORegistryEntry", )" +
           classes + R"(},
               "root": {"name": "Root", "class": "IORegistryEntry", "children": [)" +
           child + "]}}";
}

// Puts the inner text inside the given number of open and close pairs: two levels of "[" and "]"
// give "[[]]".
std::string nested(int levels, const std::string& open, const std::string& inner, const std::string& close) {
    std::string text;
    for (int i = 0; i < levels; ++i)
        text += open;
    text += inner;
    for (int i = 0; i < levels; ++i)
        text += close;
    return text;
}
} // namespace

TEST(RegistrySnapshotTest, ReadsEveryValueTypeLocationAndChildOrder) {
    const auto tree = RegistrySnapshot::parse(snapshotWith(R"({
        "name": "Disk", "location": "1", "class": "IOMedia",
        "properties": {
            "Model": {"text": "  WD 4TB  "}, "Size": {"number": -4000787030016}, "Open": {"boolean": false},
            "Key": {"data": "00ff7A"},
            "Device Characteristics": {"table": {"Vendor Name": {"text": "Ulvane"},
                                                  "Inner": {"table": {"n": {"number": 9223372036854775807}}}}}},
        "children": [{"name": "b", "class": "IOService"}, {"name": "a", "class": "IOService"}]})"));
    ASSERT_TRUE(tree) << tree.error();
    const IORegistryEntry& disk = *tree.value()->root->children().at(0);
    EXPECT_EQ(disk.location, "1");
    EXPECT_EQ(*disk.properties.at("Model").text(), "  WD 4TB  ");
    // Sizes beyond 32 bits and negative numbers must survive; the inner table below goes up to the
    // largest signed 64-bit number.
    EXPECT_EQ(std::get<std::int64_t>(disk.properties.at("Size").value), -4000787030016);
    EXPECT_FALSE(std::get<bool>(disk.properties.at("Open").value));
    // Two hexadecimal digits make one byte, in either letter case: "00ff7A" is three bytes, and
    // the first one, a zero, must not end the data.
    EXPECT_EQ(*disk.properties.at("Key").data(), (IORegistryData{0x00, 0xff, 0x7a}));
    const IORegistryTable& characteristics = *disk.properties.at("Device Characteristics").table();
    EXPECT_EQ(*characteristics.at("Vendor Name").text(), "Ulvane");
    EXPECT_EQ(std::get<std::int64_t>(characteristics.at("Inner").table()->at("n").value), INT64_MAX);
    ASSERT_EQ(disk.children().size(), 2u);
    // The children are deliberately not in alphabetical order, so sorting them would be noticed.
    EXPECT_EQ(disk.children()[0]->name, "b");
    EXPECT_EQ(disk.children()[1]->parent(), &disk);
    // The root appears as the plain start of the path and not by its name. A location follows its
    // entry's name after "@"; an entry without one shows its name alone.
    EXPECT_EQ(RegistrySnapshot::pathOf(*disk.children()[1]), "IOService:/Disk@1/a");
}

TEST(RegistrySnapshotTest, DemoRegistryRoundTripsAndEveryPathFindsItsEntry) {
    const auto demo = DemoWorld::registry();
    const std::string text = RegistrySnapshot::format(*demo);
    const auto reread = RegistrySnapshot::parse(text);
    ASSERT_TRUE(reread) << reread.error();
    // Comparing the two texts covers names, values and order in one go. The class hierarchy is
    // also compared as data.
    EXPECT_EQ(RegistrySnapshot::format(*reread.value()), text);
    EXPECT_EQ(reread.value()->superclassOf, demo->superclassOf);
    int entries = 0;
    RegistryEditing::forEach(*reread.value()->root, [&](IORegistryEntry& entry) {
        ++entries;
        // The pointers are compared, so the path has to lead to this very entry and not to one
        // that looks alike.
        EXPECT_EQ(RegistrySnapshot::find(*reread.value(), RegistrySnapshot::pathOf(entry)), &entry);
    });
    // Guards against a tree so small that the loop above would prove little.
    EXPECT_GT(entries, 50);
    EXPECT_EQ(RegistrySnapshot::find(*reread.value(), "IOService:/NoSuchEntry"), nullptr);
}

TEST(RegistrySnapshotTest, RejectsMalformedInputNamingTheEntryAndProperty) {
    // Leaves out the braces, so that a case can add more keys to this entry or close it and repeat
    // it.
    const std::string disk = R"("name": "Disk", "location": "1", "class": "IOMedia")";
    const std::string demo = RegistrySnapshot::format(*DemoWorld::registry());
    struct Case {
        std::string input;
        std::string fragment;
    };
    // An entry without a name is called by its index, children[0], and later by its path. The
    // depth cases lie just past their limits: 129 entries for 128 and 17 tables for 16, as does
    // the name of 128 characters for 127. The 100000 brackets must end in a message and not use up
    // the stack. A key given twice is reported by its place in the JSON, while two children of the
    // same name and location are reported by their parent entry.
    const std::vector<Case> cases = {
        {demo.substr(0, demo.size() / 2), "not valid JSON at byte"},
        {"", "not valid JSON"},
        {"[]", "must be a JSON object"},
        {R"({"format": "other", "version": 1, "classes": {}, "root": {}})", R"("format" must be)"},
        {R"({"format": "ulvane-registry-snapshot", "version": 2, "classes": {}, "root": {}})",
         R"("version" must be 1)"},
        {R"({"format": "ulvane-registry-snapshot", "version": 1, "classes": {}})", R"(missing "root")"},
        {R"({"format": "ulvane-registry-snapshot", "version": 1, "classes": {}, "root": {}, "x": 1})",
         R"(unknown key "x" at the top level)"},
        {snapshotWith(R"({"class": "IOMedia"})"), R"(entry IOService:/children[0]: missing "name")"},
        {snapshotWith(R"({"name": "Disk", "location": "1"})"), R"(entry IOService:/Disk@1: missing "class")"},
        {snapshotWith("{" + disk + R"(, "properties": {"Size": {"float": 1.5}}})"),
         R"(entry IOService:/Disk@1: property "Size": unknown value type "float")"},
        {snapshotWith("{" + disk + R"(, "properties": {"Size": {"number": "12"}}})"),
         R"(property "Size": a number value must be a JSON integer)"},
        {snapshotWith("{" + disk + R"(, "properties": {"Size": {"number": 1.5}}})"),
         R"(property "Size": a number value must be a JSON integer)"},
        {snapshotWith("{" + disk + R"(, "properties": {"Size": {"number": 18446744073709551615}}})"),
         "out of the 64-bit signed range"},
        {snapshotWith("{" + disk + R"(, "properties": {"Open": {"boolean": 1}}})"),
         R"(property "Open": a boolean)"},
        {snapshotWith("{" + disk + R"(, "properties": {"Key": {"data": "abc"}}})"), "even number"},
        {snapshotWith("{" + disk + R"(, "properties": {"Key": {"data": "zz"}}})"), "hexadecimal digits only"},
        {snapshotWith("{" + disk + R"(, "properties": {"Model": {"text": "a", "number": 1}}})"),
         R"(property "Model": a value must be an object with exactly one)"},
        {snapshotWith("{" + disk + R"(, "properties": {"Model": "WD"}})"), "exactly one"},
        {snapshotWith("{" + disk + R"(, "properties": {"DC": {"table": {"Vendor Name": {"text": 5}}}}})"),
         R"(entry IOService:/Disk@1: property "DC" key "Vendor Name": a text value must be a JSON string)"},
        {snapshotWith("{" + disk + R"(, "colour": "red"})"),
         R"(entry IOService:/Disk@1: unknown key "colour")"},
        {snapshotWith("{" + disk + R"(, "children": {}})"), R"("children" must be a JSON array)"},
        {snapshotWith(R"({"name": "Disk", "class": "IOMdia"})"),
         R"(entry IOService:/Disk: class "IOMdia" is not in the class hierarchy)"},
        {snapshotWith(R"({"name": "Disk", "class": "A"})", R"("A": "B", "B": "A")"), "is its own ancestor"},
        {snapshotWith("{" + disk + "}, {" + disk + "}"),
         R"(entry IOService:/: two children are named "Disk@1")"},
        {snapshotWith("{" + disk + R"(, "properties": {"Size": {"number": 1}, "Size": {"number": 2}}})"),
         R"(key "Size" given twice at /root/children/0/properties/Size)"},
        {snapshotWith(R"({"name": "a/b", "class": "IOMedia"})"), R"(must not contain "/" or "@")"},
        {snapshotWith(R"({"name": "", "class": "IOMedia"})"), "the name is empty"},
        {snapshotWith(R"({"name": ")" + std::string(128, 'n') + R"(", "class": "IOMedia"})"),
         "longer than 127"},
        {nested(100000, "[", "", "]"), "nested deeper than"},
        {snapshotWith(nested(129, R"({"name": "n", "class": "IOMedia", "children": [)", "", "]}")),
         "entries nested deeper than 128 levels"},
        {snapshotWith("{" + disk + R"(, "properties": {"T": )" +
                      nested(17, R"({"table": {"k": )", R"({"number": 1})", "}}") + "}}"),
         "tables nested deeper than 16 levels"},
    };
    for (const Case& c : cases) {
        const auto tree = RegistrySnapshot::parse(c.input);
        // Only the start of the input is shown, as one case is 200000 characters long.
        ASSERT_FALSE(tree) << "accepted: " << c.input.substr(0, 200);
        EXPECT_NE(tree.error().find(c.fragment), std::string::npos)
            << "message: " << tree.error() << "\nexpected: " << c.fragment;
    }
}

TEST(RegistrySnapshotTest, AHugeOffendingNameIsQuotedOnlyInPart) {
    const std::string huge(5000000, 'n'); // the message gives its length, 5000000 and more
    for (const std::string& input :
         {snapshotWith(R"({"name": ")" + huge + R"(", "class": "IOMedia"})"),
          snapshotWith(R"({"name": "Disk", "class": "IOMedia", ")" + huge + R"(": 1})")}) {
        const auto tree = RegistrySnapshot::parse(input);
        ASSERT_FALSE(tree);
        // The bound covers the whole message, so the name may not be repeated in full anywhere in
        // it, neither as an entry name nor as an unknown key.
        EXPECT_LT(tree.error().size(), 1000u) << tree.error().substr(0, 300);
        EXPECT_NE(tree.error().find("... (50000"), std::string::npos) << tree.error().substr(0, 300);
    }
}

TEST(RegistrySnapshotTest, EveryCutOfAValidFileIsRefused) {
    const std::string text = RegistrySnapshot::format(*DemoWorld::registry());
    // Tries one cut in every 97 bytes, beginning with the empty text. The loop stays clear of the
    // last bytes, because a cut that loses only white space at the end would still be valid JSON.
    for (std::size_t length = 0; length + 2 < text.size(); length += 97) {
        const auto tree = RegistrySnapshot::parse(std::string_view(text).substr(0, length));
        ASSERT_FALSE(tree) << "accepted the first " << length << " bytes";
        EXPECT_NE(tree.error().find("not valid JSON"), std::string::npos) << tree.error();
    }
}

TEST(RegistrySnapshotTest, LoadNamesTheFileAndSaveRefusesAnInvalidTreeKeepingTheOldFile) {
    TempDir dir;
    const auto missing = RegistrySnapshot::load(dir / "registry.json");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("cannot open " + (dir / "registry.json").string()), std::string::npos);

    const auto tree = smallRegistry();
    ASSERT_FALSE(RegistrySnapshot::save(*tree, dir / "registry.json"));
    const std::string saved = readFile(dir / "registry.json");
    // Only the name is emptied. The location stays, which is why the message below calls the entry
    // "/@1".
    tree->root->children()[0]->name.clear();
    const auto refused = RegistrySnapshot::save(*tree, dir / "registry.json");
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->find("entry IOService:/@1: the name is empty"), std::string::npos) << *refused;
    // The tree has to be checked before the file is touched, or a refused save would destroy the
    // last good copy.
    EXPECT_EQ(readFile(dir / "registry.json"), saved);
    // The name is put back first, so that the text below is the only reason left to refuse. The
    // byte ff cannot occur in UTF-8 and so has no place in a JSON string.
    tree->root->children()[0]->name = "Disk";
    tree->root->children()[0]->properties["Bad"] = {std::string("\xff")};
    EXPECT_TRUE(RegistrySnapshot::save(*tree, dir / "registry.json"));

    // Cutting five bytes from the end leaves the outer braces unclosed. The message from load puts
    // the file's path before the parser's own words.
    writeFile(dir / "registry.json", saved.substr(0, saved.size() - 5));
    const auto truncated = RegistrySnapshot::load(dir / "registry.json");
    ASSERT_FALSE(truncated);
    EXPECT_NE(truncated.error().find((dir / "registry.json").string() + ": not valid JSON"),
              std::string::npos);
}
