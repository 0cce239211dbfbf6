/*
 * Checks a registry held in memory: a tree of entries with property tables that can be matched by
 * class and properties, walked, written as paths and watched for changes. RegistryBuilder makes a
 * tree, IORegistry holds it, and results come out through an IORegistryIterator that is read until
 * it yields null. replaceTree swaps in a whole new tree, and registered handlers receive the
 * entries that were added or removed. Entries of the two trees are compared by what they describe,
 * since each build creates new objects.
 */
#include "System/IORegistry.h"

#include "RegistryBuilder.h"

#include <gtest/gtest.h>

namespace {
// An entry's name leaves out the "@" part given to the builder, so "new@2" and "new@3" both appear
// as "new" in these lists.
std::vector<std::string> names(IORegistryIterator iterator) {
    std::vector<std::string> result;
    while (auto* entry = iterator.IOIteratorNext())
        result.push_back(entry->name);
    return result;
}

// The class name must not be empty: IOServiceMatching then returns no value, and the result is
// dereferenced here without a check.
IORegistryMatching match(const std::string& className, IORegistryTable properties = {}) {
    auto matching = IORegistry::IOServiceMatching(className);
    matching->propertyMatch = std::move(properties);
    return *matching;
}
} // namespace

TEST(IORegistryValueTest, AccessorsReadOnlyTheirOwnType) {
    const IORegistryValue number{std::int64_t{7}};
    const IORegistryValue flag{true};
    const IORegistryValue text{std::string("true")};

    // An accessor converts nothing: the number 7 is not a boolean, true is not the number 1, and
    // the text "true" is not a boolean either.
    EXPECT_EQ(number.number(), 7);
    EXPECT_EQ(flag.number(), std::nullopt);
    EXPECT_EQ(text.number(), std::nullopt);

    EXPECT_EQ(flag.boolean(), true);
    EXPECT_EQ(IORegistryValue{false}.boolean(), false);
    EXPECT_EQ(number.boolean(), std::nullopt) << "absent is neither true nor false";
    EXPECT_EQ(text.boolean(), std::nullopt);
    ASSERT_NE(text.text(), nullptr);
    EXPECT_EQ(*text.text(), "true");
}

TEST(IORegistryValueTest, EqualityComparesTypeAndNestedTables) {
    EXPECT_EQ(IORegistryValue{std::int64_t{1}}, IORegistryValue{std::int64_t{1}});
    EXPECT_FALSE(IORegistryValue{std::int64_t{1}} == IORegistryValue{true});
    EXPECT_FALSE(IORegistryValue{std::string("1")} == IORegistryValue{std::int64_t{1}});
    const IORegistryValue a{IORegistryTable{{"Vendor Name", {"Acme"}}, {"Size", {4}}}};
    const IORegistryValue b{IORegistryTable{{"Vendor Name", {"Acme"}}, {"Size", {4}}}};
    // Differs from a only in the nested Size, 5 instead of 4, so the comparison has to go into the
    // tables.
    const IORegistryValue c{IORegistryTable{{"Vendor Name", {"Acme"}}, {"Size", {5}}}};
    EXPECT_EQ(a, b);
    EXPECT_FALSE(a == c);
    EXPECT_EQ((IORegistryValue{IORegistryData{1, 2}}), (IORegistryValue{IORegistryData{1, 2}}));
}

TEST(IORegistryTest, MatchingFindsSubclassesWithEqualPropertiesInPreOrder) {
    RegistryBuilder b;
    // The classes form a chain from AppleAHCIDiskDriver through IOBlockStorageDriver to IOService,
    // so a search for one of them also finds entries of the classes below it.
    b.superclass("AppleAHCIDiskDriver", "IOBlockStorageDriver")
        .superclass("IOBlockStorageDriver", "IOService");
    auto& first = b.add(b.root(), "first", "IOBlockStorageDriver", {{"Location", {"External"}}});
    // Only the properties asked for are compared, so "Extra" does not prevent a match. As a child
    // of "first", this entry comes before "last" in pre-order.
    b.add(first, "nested", "AppleAHCIDiskDriver", {{"Location", {"External"}}, {"Extra", {1}}});
    b.add(b.root(), "internal", "AppleAHCIDiskDriver", {{"Location", {"Internal"}}});
    b.add(b.root(), "numberNotText", "AppleAHCIDiskDriver", {{"Location", {3}}});
    b.add(b.root(), "noProperty", "AppleAHCIDiskDriver");
    b.add(b.root(), "last", "AppleAHCIDiskDriver", {{"Location", {"External"}}});
    IORegistry registry(b.build());

    IORegistryIterator iterator;
    ASSERT_EQ(registry.IOServiceGetMatchingServices(
                  match("IOBlockStorageDriver", {{"Location", {"External"}}}), iterator),
              kIOReturnSuccess);
    // "internal" has another text, "numberNotText" a value of another type, and "noProperty" no
    // value at all, so all three drop out.
    EXPECT_EQ(names(iterator), (std::vector<std::string>{"first", "nested", "last"}));

    // "first" is missing from this result because matching goes from a class to its subclasses,
    // not to its superclass.
    registry.IOServiceGetMatchingServices(match("AppleAHCIDiskDriver"), iterator);
    EXPECT_EQ(names(iterator),
              (std::vector<std::string>{"nested", "internal", "numberNotText", "noProperty", "last"}))
        << "an empty property table matches every entry of the class";

    registry.IOServiceGetMatchingServices(match("IOService"), iterator);
    EXPECT_EQ(names(iterator).size(), 6u);
    EXPECT_FALSE(IORegistry::IOServiceMatching("").has_value());
    // Without a tree the search reports not found, rather than success with an empty result.
    EXPECT_EQ(IORegistry(nullptr).IOServiceGetMatchingServices(match("IOService"), iterator),
              kIOReturnNotFound);
}

TEST(IORegistryTest, CyclicClassHierarchyEndsTheSearch) {
    IORegistryTree tree;
    tree.superclassOf = {{"A", "B"}, {"B", "A"}};
    EXPECT_TRUE(tree.isKindOf("A", "B"));
    // From A the walk leads to B and back to A without meeting C, so it must stop at the
    // repetition or it would never return.
    EXPECT_FALSE(tree.isKindOf("A", "C"));
}

TEST(IORegistryTest, PropertiesSearchParentAndChildren) {
    RegistryBuilder b;
    auto& top = b.add(b.root(), "top", "IOService", {{"UID", {10}}, {"Name", {"top"}}});
    auto& middle = b.add(top, "middle", "IOService", {{"Name", {"middle"}}});
    auto& leaf = b.add(middle, "leaf", "IOService", {{"UID", {30}}});
    b.add(middle, "sibling", "IOService");
    IORegistry registry(b.build());

    EXPECT_EQ(IORegistry::IORegistryEntrySearchCFProperty(&leaf, "UID")->number(), 30)
        << "the entry itself first";
    // The leaf has no Name of its own, so the search moves up; the nearest ancestor, "middle",
    // answers before "top".
    EXPECT_EQ(*IORegistry::IORegistryEntrySearchCFProperty(&leaf, "Name")->text(), "middle");
    // The middle entry has no UID, its child has 30 and its parent 10. The answer 10 shows that
    // the search goes to the parent.
    EXPECT_EQ(IORegistry::IORegistryEntrySearchCFProperty(&middle, "UID")->number(), 10);
    EXPECT_FALSE(IORegistry::IORegistryEntrySearchCFProperty(&leaf, "Missing").has_value());
    // Unlike the search, this call looks at the entry itself only, and the middle entry has no
    // UID.
    EXPECT_FALSE(IORegistry::IORegistryEntryCreateCFProperty(&middle, "UID").has_value());
    EXPECT_EQ(IORegistry::IORegistryEntryCreateCFProperties(&top)->size(), 2u);
    EXPECT_FALSE(IORegistry::IORegistryEntryCreateCFProperties(nullptr).has_value());

    EXPECT_EQ(IORegistry::IORegistryEntryGetParentEntry(&leaf), &middle);
    EXPECT_EQ(IORegistry::IORegistryEntryGetParentEntry(nullptr), nullptr);
    EXPECT_EQ(names(registry.IORegistryEntryGetChildIterator(&middle)),
              (std::vector<std::string>{"leaf", "sibling"}));
    EXPECT_TRUE(names(registry.IORegistryEntryGetChildIterator(&leaf)).empty());
}

TEST(IORegistryTest, PathNamesEveryEntryBelowTheRootWithinTheLimit) {
    RegistryBuilder b;
    auto& bridge = b.add(b.root(), "pci-bridge@1", "IOPCIDevice");
    auto& iopp = b.add(bridge, "IOPP", "IOPCI2PCIBridge");
    // "IOService:" is 10 characters, each component adds its own length and a slash.
    auto& atLimit = b.add(iopp, std::string(511 - 10 - 13 - 5 - 1, 'x'), "IOService");
    // One character longer than atLimit. There 10 + 13 + 5 + 1 + 482 gives 511, which is still
    // allowed; here the name has 483, the sum is 512, and the path comes back empty instead of cut
    // short.
    auto& overLimit = b.add(iopp, std::string(511 - 10 - 13 - 5, 'x'), "IOService");
    IORegistry registry(b.build());

    EXPECT_EQ(IORegistry::IORegistryEntryGetPath(registry.tree()->root.get()), "IOService:/");
    EXPECT_EQ(IORegistry::IORegistryEntryGetPath(&iopp), "IOService:/pci-bridge@1/IOPP");
    EXPECT_EQ(IORegistry::IORegistryEntryGetPath(&atLimit).size(), 511u);
    EXPECT_EQ(IORegistry::IORegistryEntryGetPath(&overLimit), "");
    // The name drops the "@1" that the path keeps.
    EXPECT_EQ(IORegistry::IORegistryEntryGetName(&bridge), "pci-bridge");
    // A long name is cut, here from 483 characters to 127, whereas a long path is refused.
    EXPECT_EQ(IORegistry::IORegistryEntryGetName(&overLimit)->size(), 127u);
    EXPECT_FALSE(IORegistry::IORegistryEntryGetName(nullptr).has_value());
}

namespace {
// The bridge class is made a subclass of IOPCIDevice, so "host" matches along with the devices,
// while "usb" is there as an entry that must not match.
std::shared_ptr<const IORegistryTree> pciTree(const std::vector<std::string>& deviceNames) {
    RegistryBuilder b;
    b.superclass("IOPCIBridge", "IOPCIDevice");
    auto& host = b.add(b.root(), "host", "IOPCIBridge");
    for (const auto& name : deviceNames)
        b.add(host, name, "IOPCIDevice");
    b.add(b.root(), "usb", "IOUSBDevice");
    return b.build();
}
} // namespace

TEST(IORegistryTest, NotificationsReportEntriesAddedAndRemovedByReplaceTree) {
    IORegistry registry(pciTree({"keep@0", "gone@1"}));
    std::vector<std::vector<std::string>> published, terminated;
    IORegistryIterator initial;
    ASSERT_EQ(registry.IOServiceAddMatchingNotification(
                  kIOPublishNotification, match("IOPCIDevice"),
                  [&](IORegistryIterator& it) { published.push_back(names(it)); }, initial),
              kIOReturnSuccess);
    // Registering for publication hands out the entries already present, whereas registering for
    // termination, below, starts empty because nothing has been removed yet.
    EXPECT_EQ(names(initial), (std::vector<std::string>{"host", "keep", "gone"}));

    IORegistryIterator terminateInitial;
    ASSERT_EQ(registry.IOServiceAddMatchingNotification(
                  kIOTerminatedNotification, match("IOPCIDevice"),
                  [&](IORegistryIterator& it) { terminated.push_back(names(it)); }, terminateInitial),
              kIOReturnSuccess);
    EXPECT_TRUE(names(terminateInitial).empty());

    // "host" and "keep" are in both trees and are not reported. The two new entries arrive
    // together in one call, and "gone" goes to the other handler.
    registry.replaceTree(pciTree({"keep@0", "new@2", "new@3"}));
    EXPECT_EQ(published, (std::vector<std::vector<std::string>>{{"new", "new"}}));
    EXPECT_EQ(terminated, (std::vector<std::vector<std::string>>{{"gone"}}));

    registry.replaceTree(pciTree({"keep@0", "new@2", "new@3"}));
    EXPECT_EQ(published.size(), 1u) << "an unchanged tree reports nothing";
    EXPECT_EQ(terminated.size(), 1u);

    IORegistryIterator bad;
    // An unknown notification type is refused with an error.
    EXPECT_NE(registry.IOServiceAddMatchingNotification(
                  "IOServiceSomething", match("IOPCIDevice"), [](IORegistryIterator&) {}, bad),
              kIOReturnSuccess);
}

TEST(IORegistryTest, RemovedEntriesStayReadableAfterTheirTreeIsReplaced) {
    IORegistry registry(pciTree({"pci1b21,625@0"}));
    IORegistryIterator kept;
    IORegistryIterator ignored;
    // The handler copies the iterator, so the removed entries can be read after the call has
    // returned.
    registry.IOServiceAddMatchingNotification(
        kIOTerminatedNotification, match("IOPCIDevice"), [&](IORegistryIterator& it) { kept = it; }, ignored);

    registry.replaceTree(pciTree({}));
    // After this second replacement the registry has moved two trees on from the one that held the
    // removed entry. Nothing matching is removed this time, so "kept" still holds the first
    // result.
    registry.replaceTree(pciTree({"other@0"}));

    auto* removed = kept.IOIteratorNext();
    ASSERT_NE(removed, nullptr);
    // The path is made from the entry's ancestors, so these must have stayed alive as well, not
    // just the entry.
    EXPECT_EQ(IORegistry::IORegistryEntryGetPath(removed), "IOService:/host/pci1b21,625@0");
    EXPECT_EQ(kept.IOIteratorNext(), nullptr) << "the host bridge stayed and is not reported";
}

TEST(IORegistryTest, SiblingsSharingAPathAreCountedOneByOne) {
    IORegistry registry(pciTree({"same"}));
    std::vector<std::string> published;
    IORegistryIterator ignored;
    registry.IOServiceAddMatchingNotification(
        kIOPublishNotification, match("IOPCIDevice"), [&](IORegistryIterator& it) { published = names(it); },
        ignored);
    // Both entries have the path IOService:/host/same. A mere check whether the path was known
    // would report nothing; counting goes from 1 to 2 and so reports one.
    registry.replaceTree(pciTree({"same", "same"}));
    EXPECT_EQ(published, (std::vector<std::string>{"same"}));
}
