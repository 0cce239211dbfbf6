/*
 * Writes generations of hash manifests for small folder trees and checks them in two ways: the
 * test parses the XML with libxml2 and compares it with values from its own helpers, and
 * ManifestHistory::read with ManifestCheck::run has to accept the same files. A run goes from
 * building a tree through writeTreeGeneration to an XmlFile, whose nodes are judged by the form
 * checks and gathered by listedIn. Later tests damage the manifest folder between runs and check
 * what is reported and what stays untouched on disk.
 */
#include "ManifestHistory.h"

#include "HashManifest/C4Id.h"
#include "HashManifest/ManifestCheck.h"
#include "HashManifest/ManifestNames.h"

#include "ManifestTrees.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include <libxml/parser.h>
#include <libxml/tree.h>

namespace fs = std::filesystem;

namespace {
constexpr const char* kMhl = "urn:ASC:MHL:v2.0";
constexpr const char* kDirectory = "urn:ASC:MHL:DIRECTORY:v2.0";

// A parsed XML file the test walks itself.
class XmlFile {
public:
    // The parser may not fetch anything over the network. On failure the constructor throws, so a
    // finished object has a document to free; nodes from root() are valid only as long as the
    // object lives.
    explicit XmlFile(const fs::path& file) : document_(xmlReadFile(file.c_str(), nullptr, XML_PARSE_NONET)) {
        if (!document_)
            throw std::runtime_error("not well-formed: " + file.string());
    }
    ~XmlFile() { xmlFreeDoc(document_); }
    const xmlNode* root() const { return xmlDocGetRootElement(document_); }

private:
    xmlDoc* document_;
};

std::string nameOf(const xmlNode* node) {
    return reinterpret_cast<const char*>(node->name);
}
// An element without a namespace gives an empty string, which then fails the comparison instead of
// crashing on a null pointer.
std::string namespaceOf(const xmlNode* node) {
    return node->ns ? reinterpret_cast<const char*>(node->ns->href) : "";
}
std::string textOf(const xmlNode* node) {
    // Gathers the text of the element and everything below it in a buffer that libxml2 allocates,
    // so it is copied and then given back with xmlFree.
    xmlChar* text = xmlNodeGetContent(node);
    std::string value = reinterpret_cast<const char*>(text);
    xmlFree(text);
    return value;
}
std::map<std::string, std::string> attributesOf(const xmlNode* node) {
    std::map<std::string, std::string> attributes;
    for (const xmlAttr* attribute = node->properties; attribute; attribute = attribute->next) {
        xmlChar* value = xmlNodeListGetString(node->doc, attribute->children, 1);
        attributes[reinterpret_cast<const char*>(attribute->name)] = reinterpret_cast<const char*>(value);
        xmlFree(value);
    }
    return attributes;
}
// Leaves out text and comments, so the line breaks and indentation between elements do not count
// as children.
std::vector<const xmlNode*> elements(const xmlNode* parent) {
    std::vector<const xmlNode*> found;
    for (const xmlNode* child = parent->children; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE)
            found.push_back(child);
    }
    return found;
}
std::vector<std::string> elementNames(const xmlNode* parent) {
    std::vector<std::string> names;
    for (const xmlNode* child : elements(parent))
        names.push_back(nameOf(child));
    return names;
}
// A missing element throws, since the callers use the result at once; a double one is a recorded
// failure, and the last one found is returned.
const xmlNode* only(const xmlNode* parent, const std::string& name) {
    const xmlNode* found = nullptr;
    for (const xmlNode* child : elements(parent)) {
        if (nameOf(child) == name) {
            EXPECT_EQ(found, nullptr) << "two " << name << " in " << nameOf(parent);
            found = child;
        }
    }
    if (!found)
        throw std::runtime_error("no " + name + " in " + nameOf(parent));
    return found;
}

const std::regex kDateTime(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(Z|[+-]\d{2}:\d{2}))");
const std::regex kHex128("[0-9a-f]{32}");
const std::regex kC4("c4[1-9A-HJ-NP-Za-km-z]{88}");
const std::regex kInteger("0|[1-9][0-9]*");

// The element names, their order and namespaces, and the forms of the attributes and texts the
// published schema gives a generation.
void expectGenerationForm(const xmlNode* hashList) {
    // A std::function, because a lambda held by auto could not name itself in its own body; it
    // reaches itself through the captured reference.
    std::function<void(const xmlNode*)> allInNamespace = [&](const xmlNode* node) {
        EXPECT_EQ(namespaceOf(node), kMhl) << nameOf(node);
        for (const xmlNode* child : elements(node))
            allInNamespace(child);
    };
    allInNamespace(hashList);
    EXPECT_EQ(nameOf(hashList), "hashlist");
    EXPECT_EQ(attributesOf(hashList), (std::map<std::string, std::string>{{"version", "2.0"}}));
    const auto top = elementNames(hashList);
    // Guards the two iterators taken from begin() below. A failed ASSERT here leaves only this
    // function, not the test that called it.
    ASSERT_GE(top.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(top.begin(), top.begin() + 2),
              (std::vector<std::string>{"creatorinfo", "processinfo"}));
    EXPECT_LE(top.size(), 3u);

    const xmlNode* creator = only(hashList, "creatorinfo");
    EXPECT_EQ(elementNames(creator), (std::vector<std::string>{"creationdate", "hostname", "tool"}));
    EXPECT_TRUE(std::regex_match(textOf(only(creator, "creationdate")), kDateTime));
    EXPECT_EQ(textOf(only(creator, "tool")), "Ulvane Tessaro");
    EXPECT_EQ(attributesOf(only(creator, "tool")).count("version"), 1u);

    const auto expectDigestContainers = [](const xmlNode* node) {
        for (const char* name : {"content", "structure"}) {
            const xmlNode* container = only(node, name);
            EXPECT_EQ(elementNames(container), std::vector<std::string>{"xxh128"});
            EXPECT_TRUE(std::regex_match(textOf(only(container, "xxh128")), kHex128));
        }
    };
    const xmlNode* process = only(hashList, "processinfo");
    EXPECT_EQ(elementNames(process), (std::vector<std::string>{"process", "roothash", "ignore"}));
    EXPECT_EQ(textOf(only(process, "process")), "transfer");
    EXPECT_EQ(elementNames(only(process, "roothash")), (std::vector<std::string>{"content", "structure"}));
    expectDigestContainers(only(process, "roothash"));
    for (const auto& name : elementNames(only(process, "ignore")))
        EXPECT_EQ(name, "pattern");

    // A generation that lists nothing may go without a hashes element, so its absence is no
    // failure here and gives empty maps in listedIn.
    if (top.size() < 3)
        return;
    EXPECT_EQ(top[2], "hashes");
    for (const xmlNode* entry : elements(only(hashList, "hashes"))) {
        if (nameOf(entry) == "hash") {
            EXPECT_EQ(elementNames(entry), (std::vector<std::string>{"path", "xxh128"}));
            const auto path = attributesOf(only(entry, "path"));
            EXPECT_EQ(path.size(), 2u);
            EXPECT_TRUE(std::regex_match(path.at("size"), kInteger));
            EXPECT_TRUE(std::regex_match(path.at("lastmodificationdate"), kDateTime));
            const xmlNode* xxh128 = only(entry, "xxh128");
            const auto attributes = attributesOf(xxh128);
            EXPECT_EQ(attributes.size(), 2u);
            EXPECT_TRUE(attributes.at("action") == "original" || attributes.at("action") == "verified" ||
                        attributes.at("action") == "failed");
            EXPECT_TRUE(std::regex_match(attributes.at("hashdate"), kDateTime));
            EXPECT_TRUE(std::regex_match(textOf(xxh128), kHex128));
        } else {
            EXPECT_EQ(nameOf(entry), "directoryhash");
            EXPECT_EQ(elementNames(entry), (std::vector<std::string>{"path", "content", "structure"}));
            // A folder's path carries neither size nor date, unlike a file's.
            EXPECT_TRUE(attributesOf(only(entry, "path")).empty());
            expectDigestContainers(entry);
        }
    }
}

void expectChainForm(const xmlNode* directory, std::size_t entries) {
    EXPECT_EQ(nameOf(directory), "ascmhldirectory");
    EXPECT_EQ(namespaceOf(directory), kDirectory);
    ASSERT_EQ(elements(directory).size(), entries);
    for (const xmlNode* hashList : elements(directory)) {
        EXPECT_EQ(nameOf(hashList), "hashlist");
        EXPECT_EQ(namespaceOf(hashList), kDirectory);
        EXPECT_EQ(elementNames(hashList), (std::vector<std::string>{"path", "c4"}));
        for (const xmlNode* child : elements(hashList))
            EXPECT_EQ(namespaceOf(child), kDirectory);
        EXPECT_TRUE(std::regex_match(attributesOf(hashList).at("sequencenr"), kInteger));
        EXPECT_TRUE(std::regex_match(textOf(only(hashList, "c4")), kC4));
    }
}

// What a generation claims, keyed by path so that it can be compared with what the helpers compute
// from the tree itself.
struct Listed {
    std::map<std::string, ExpectedFile> files;
    std::map<std::string, std::string> folderContents; // folder → content hash
};

Listed listedIn(const xmlNode* hashList) {
    Listed listed;
    if (elementNames(hashList).size() < 3)
        return listed;
    for (const xmlNode* entry : elements(only(hashList, "hashes"))) {
        const std::string path = textOf(only(entry, "path"));
        if (nameOf(entry) == "hash")
            listed.files[path] = {std::stoll(attributesOf(only(entry, "path")).at("size")),
                                  textOf(only(entry, "xxh128"))};
        else
            listed.folderContents[path] = textOf(only(only(entry, "content"), "xxh128"));
    }
    return listed;
}

std::vector<fs::path> generationFilesIn(const fs::path& root) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(root / "ascmhl")) {
        if (entry.path().extension() == ".mhl")
            files.push_back(entry.path());
    }
    // Directory iteration has no fixed order. The names begin with a four-digit number, so sorting
    // the paths gives the order of the generations.
    std::sort(files.begin(), files.end());
    return files;
}

// Reports a refused write by throwing, so callers get a plain path; the tests that expect a
// refusal call writeGeneration themselves.
fs::path writeTreeGeneration(const fs::path& root) {
    ManifestGeneration generation(ManifestHistory::creatorNow());
    addTree(generation, root);
    const auto written = ManifestHistory::writeGeneration(root, generation);
    if (!written)
        throw std::runtime_error(written.error());
    return written.value();
}

// The name also serves as the root folder's name, which goes into the manifest's file name, so odd
// characters are tested there too.
struct TreeCase {
    std::string name;
    std::function<void(const fs::path&)> build;
};

// A later test takes the third entry by its index, so the order matters.
const std::vector<TreeCase> kTrees = {
    {"Nested",
     [](const fs::path& root) {
         writeFile(root / "top.txt", "top");
         writeFile(root / "a/x.txt", "x");
         writeFile(root / "a/b/c/deep.txt", patternBytes(70000, 4));
     }},
    {"Names with spaces & signs",
     [](const fs::path& root) {
         writeFile(root / "Szene 1/Take ß.wav", patternBytes(5000, 5));
         writeFile(root / "日本語/ファイル.txt", "ja");
         writeFile(root / "a&b <c> \"d\" 'e'.txt", "markup");
         // Starts like the manifest folder's name; a check by prefix instead of the whole name
         // would drop it from the list.
         writeFile(root / "ascmhl.txt", "not the manifest folder");
     }},
    {"Empty",
     [](const fs::path& root) {
         writeFile(root / "empty.bin", "");
         fs::create_directories(root / "Leer/auch leer");
         writeFile(root / "big/twenty.mib", patternBytes(20 << 20, 6));
     }},
    {"Nothing", [](const fs::path& root) { fs::create_directories(root); }},
};
} // namespace

TEST(ManifestHistoryTest, EveryTreeIsListedWithTheHashesLibxxhashGivesAndChecksClean) {
    TempDir dir;
    for (const auto& tree : kTrees) {
        SCOPED_TRACE(tree.name);
        const fs::path root = dir / tree.name;
        tree.build(root);
        const fs::path written = writeTreeGeneration(root);

        EXPECT_EQ(written.parent_path(), root / "ascmhl");
        // Markup signs and blanks in the tree's name become [^_] in the pattern, so any one
        // character but an underscore is accepted in their place. A name without them has to match
        // letter for letter: 0001_Nested_, then date, time and Z.
        EXPECT_TRUE(std::regex_match(
            written.filename().string(),
            std::regex("0001_" + std::regex_replace(tree.name, std::regex(R"([&<>"' ])"), "[^_]") +
                       R"(_\d{4}-\d{2}-\d{2}_\d{6}Z\.mhl)")))
            << written.filename();
        const XmlFile generation(written);
        expectGenerationForm(generation.root());
        const Listed listed = listedIn(generation.root());
        const auto expected = expectedFiles(root);
        // Equal counts, together with each expected path being found below, rule out both missing
        // and surplus files.
        ASSERT_EQ(listed.files.size(), expected.size());
        for (const auto& [path, file] : expected) {
            ASSERT_TRUE(listed.files.contains(path)) << path;
            EXPECT_EQ(listed.files.at(path).size, file.size) << path;
            EXPECT_EQ(listed.files.at(path).xxh128, file.xxh128) << path;
        }
        std::vector<std::string> folders;
        for (const auto& [folder, content] : listed.folderContents)
            folders.push_back(folder);
        auto expectedFolderList = expectedFolders(root);
        std::sort(expectedFolderList.begin(), expectedFolderList.end());
        EXPECT_EQ(folders, expectedFolderList);

        const XmlFile chain(root / "ascmhl/ascmhl_chain.xml");
        expectChainForm(chain.root(), 1);

        const auto history = ManifestHistory::read(root);
        ASSERT_TRUE(history) << history.error();
        EXPECT_TRUE(history->problems.empty());
        // Closes the circle: the list read back from the history has to match the tree on disk,
        // and the number of matches has to equal the number of expected files.
        const auto report = ManifestCheck::run(root.string(), history->files, history->ignorePatterns);
        EXPECT_TRUE(report.allMatch());
        EXPECT_EQ(report.matchingFiles, static_cast<std::int64_t>(expected.size()));
    }
}

TEST(ManifestHistoryTest, EmptyFilesAndFoldersHaveTheHashOfNoInput) {
    TempDir dir;
    kTrees[2].build(dir / "t");
    const XmlFile generation(writeTreeGeneration(dir / "t"));
    const Listed listed = listedIn(generation.root());
    EXPECT_EQ(listed.files.at("empty.bin").xxh128, xxh128Hex(""));
    EXPECT_EQ(listed.folderContents.at("Leer/auch leer"), xxh128Hex(""));
    // A folder whose one child is an empty folder: the hash of that child's content hash.
    const Xxh128Digest none = *digestFromHexText(xxh128Hex(""));
    // What is hashed is the child's digest as 16 raw bytes, not as 32 hex characters. "Leer" holds
    // only "auch leer", whose content hash is that of no input, so those 16 bytes are the whole
    // input here.
    EXPECT_EQ(listed.folderContents.at("Leer"), xxh128Hex(std::string(none.begin(), none.end())));
}

TEST(ManifestHistoryTest, ASecondRunAddsGenerationTwoAndKeepsTheChainWithIndependentC4Ids) {
    TempDir dir;
    const fs::path root = dir / "Card A";
    writeFile(root / "clip1.mov", patternBytes(100000, 7));
    const fs::path first = writeTreeGeneration(root);
    // Read before the second run, to show afterwards that the run left the first file byte for
    // byte as it was.
    const std::string firstBytes = readFile(first);
    writeFile(root / "clip2.mov", patternBytes(1000, 8));
    const fs::path second = writeTreeGeneration(root);

    EXPECT_TRUE(second.filename().string().starts_with("0002_Card A_"));
    EXPECT_EQ(generationFilesIn(root), (std::vector<fs::path>{first, second}));
    EXPECT_EQ(readFile(first), firstBytes);
    const XmlFile chain(root / "ascmhl/ascmhl_chain.xml");
    expectChainForm(chain.root(), 2);
    const auto entries = elements(chain.root());
    EXPECT_EQ(attributesOf(entries[0]).at("sequencenr"), "1");
    EXPECT_EQ(attributesOf(entries[1]).at("sequencenr"), "2");
    EXPECT_EQ(textOf(only(entries[0], "path")), first.filename().string());
    EXPECT_EQ(textOf(only(entries[1], "path")), second.filename().string());
    // Ties each chain entry to its own file: an id taken from the other generation would pass the
    // form check above but not this.
    EXPECT_EQ(textOf(only(entries[0], "c4")), independentC4(first));
    EXPECT_EQ(textOf(only(entries[1], "c4")), independentC4(second));

    const auto history = ManifestHistory::read(root);
    ASSERT_TRUE(history) << history.error();
    EXPECT_EQ(history->newestSequenceNumber, 2);
    EXPECT_TRUE(history->problems.empty());
    // clip1.mov stands in both generations but appears once in the history, so two files remain.
    ASSERT_EQ(history->files.size(), 2u);
    EXPECT_EQ(history->files[1].relativePath, "clip2.mov");
}

TEST(ManifestHistoryTest, AChangedGenerationOrAStrayOneIsAProblemAndABrokenChainIsNeverReplaced) {
    TempDir dir;
    const fs::path root = dir / "r";
    writeFile(root / "f", "f");
    const fs::path first = writeTreeGeneration(root);
    std::string bytes = readFile(first);
    // A comment keeps the XML well-formed, so only the C4 id gives the edit away and the
    // generation can still be read.
    bytes.insert(bytes.find("</hashlist>"), "<!-- edited -->");
    writeFile(first, bytes);
    writeFile(root / "ascmhl/0007_stray_2026-01-01_000000Z.mhl", bytes);

    auto history = ManifestHistory::read(root);
    ASSERT_TRUE(history) << history.error();
    ASSERT_EQ(history->problems.size(), 2u);
    EXPECT_EQ(history->problems[0],
              first.filename().string() + ": its bytes do not give the C4 id the chain holds for it");
    EXPECT_EQ(history->problems[1], "0007_stray_2026-01-01_000000Z.mhl: not named in the chain");
    EXPECT_EQ(history->files.size(), 1u);

    // The next generation comes after the highest number in the folder.
    const fs::path next = writeTreeGeneration(root);
    // The stray file counts although the chain does not name it: 0007 gives 0008, where the chain
    // alone, holding generation 1, would give 0002.
    EXPECT_TRUE(next.filename().string().starts_with("0008_r_"));

    // An unfinished tag makes the chain unreadable. The next write has to be refused and the
    // broken text left as it is, since a new chain would drop the record of the earlier
    // generations.
    writeFile(root / "ascmhl/ascmhl_chain.xml", "<ascmhldirectory");
    ManifestGeneration generation(ManifestHistory::creatorNow());
    addTree(generation, root);
    const auto refused = ManifestHistory::writeGeneration(root, generation);
    EXPECT_FALSE(refused);
    EXPECT_EQ(readFile(root / "ascmhl/ascmhl_chain.xml"), "<ascmhldirectory");
    // The edited first file, the stray one and 0008 remain; the refused run leaves no fourth file
    // behind.
    EXPECT_EQ(generationFilesIn(root).size(), 3u);
    EXPECT_FALSE(ManifestHistory::read(root));
    // A folder without a history is an error for read as well, not an empty history.
    EXPECT_FALSE(ManifestHistory::read(dir / "no history"));
}

TEST(ManifestHistoryTest, AManifestFolderThatIsALinkIsNeverWrittenThrough) {
    TempDir dir;
    const fs::path root = dir / "r";
    writeFile(root / "f", "f");
    fs::create_directories(dir / "elsewhere");
    // The link leads to a real folder, so a check that follows links would accept it and put the
    // manifest outside the tree.
    fs::create_directory_symlink(dir / "elsewhere", root / "ascmhl");
    ManifestGeneration generation(ManifestHistory::creatorNow());
    addTree(generation, root);
    const auto written = ManifestHistory::writeGeneration(root, generation);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), (root / "ascmhl").string() + " is not a folder");
    // The refusal has to come before the first write, so nothing may have reached the link's
    // target.
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
}
