/*
 * Turns generations and chains into XML and back with libxml2. Writing streams through XmlOut,
 * which remembers a failure and throws it once at the end, so the writing functions need no checks
 * between calls. Reading parses the text into a tree, checks the root element's name and
 * namespace, and copies what it needs into plain structs, since the nodes die with the tree. The
 * small readers accept a null node, so a missing element can pass down a chain of calls and come
 * out as nothing found.
 */
#include "MhlDocument.h"

#include "HashManifest/ManifestNames.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <memory>
#include <stdexcept>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlwriter.h>

namespace {
// libxml2 sets up its global state on first use, which is not safe from several threads at once (the
// destinations' lanes write their manifests side by side): it is set up once, before any document.
void initializeXml() {
    // A function's static is initialized once even when several threads arrive together; the
    // others wait until it is done.
    static const bool initialized = [] {
        xmlInitParser();
        return true;
    }();
    (void)initialized;
}

const xmlChar* xml(const char* text) {
    return reinterpret_cast<const xmlChar*>(text);
}

// The writer of one document in memory. libxml2 escapes text and attribute values itself; a call that
// fails marks the document, and text() then says so instead of handing out a part.
class XmlOut {
public:
    // The buffer is declared before the writer and so exists when the writer is made on it. If
    // either is missing or the setup fails, ok_ stays false and finish() throws.
    XmlOut()
        : buffer_((initializeXml(), xmlBufferCreate())),
          writer_(buffer_ ? xmlNewTextWriterMemory(buffer_, 0) : nullptr) {
        ok_ = writer_ && xmlTextWriterSetIndent(writer_, 1) == 0 &&
              xmlTextWriterSetIndentString(writer_, xml("  ")) == 0 &&
              xmlTextWriterStartDocument(writer_, nullptr, "UTF-8", nullptr) >= 0;
    }
    // The writer goes first, because freeing it can still push pending output into the buffer.
    ~XmlOut() {
        if (writer_)
            xmlFreeTextWriter(writer_);
        if (buffer_)
            xmlBufferFree(buffer_);
    }
    XmlOut(const XmlOut&) = delete;
    XmlOut& operator=(const XmlOut&) = delete;

    // The namespace is written as the default one, so elements nested inside inherit it and just
    // the root has to name it. Each start() needs its own end().
    void start(const char* name, std::string_view xmlNamespace = {}) {
        check(xmlTextWriterStartElement(writer_, xml(name)));
        if (!xmlNamespace.empty())
            attribute("xmlns", xmlNamespace);
    }
    // Must follow start() directly: once text or a child is written the opening tag is closed and
    // the call fails. The temporary string supplies the terminating zero that a string_view need
    // not have.
    void attribute(const char* name, std::string_view value) {
        check(xmlTextWriterWriteAttribute(writer_, xml(name), xml(std::string(value).c_str())));
    }
    void text(std::string_view value) {
        check(xmlTextWriterWriteString(writer_, xml(std::string(value).c_str())));
    }
    void end() { check(xmlTextWriterEndElement(writer_)); }
    void element(const char* name, std::string_view value) {
        start(name);
        text(value);
        end();
    }

    std::string finish() {
        check(xmlTextWriterEndDocument(writer_));
        if (!ok_)
            throw std::runtime_error("cannot write the manifest's XML");
        // Output may still sit in the writer; without the flush the buffer could lack the end of
        // the document.
        xmlTextWriterFlush(writer_);
        return std::string(reinterpret_cast<const char*>(xmlBufferContent(buffer_)),
                           static_cast<std::size_t>(xmlBufferLength(buffer_)));
    }

private:
    // Once false, ok_ stays false, so a later call that succeeds cannot hide an earlier failure.
    void check(int result) { ok_ = ok_ && result >= 0; }

    xmlBufferPtr buffer_;
    xmlTextWriterPtr writer_;
    bool ok_ = false;
};

void writeDigestContainer(XmlOut& out, const char* name, const Xxh128Digest& digest) {
    out.start(name);
    out.element("xxh128", hexText(digest));
    out.end();
}

void writeDirectoryHashes(XmlOut& out, const DirectoryHashes& hashes) {
    writeDigestContainer(out, "content", hashes.content);
    writeDigestContainer(out, "structure", hashes.structure);
}

// Freeing the document frees its whole tree, so node pointers taken from it are valid just as long
// as the Document lives.
struct DocumentDeleter {
    void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};
using Document = std::unique_ptr<xmlDoc, DocumentDeleter>;

Result<Document> parse(std::string_view text) {
    initializeXml();
    // xmlReadMemory takes its length as an int; a larger size would not survive the cast.
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return Result<Document>::failure("the document is too large");
    // No network, no DTD loading, no entity substitution: a manifest is data from a disk.
    Document document(xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!document) {
        // The error belongs to libxml2 and is not freed here.
        const xmlError* error = xmlGetLastError();
        return Result<Document>::failure(std::string("not well-formed XML") +
                                         (error && error->message ? std::string(": ") + error->message : ""));
    }
    return Result<Document>::success(std::move(document));
}

// Compares the namespace's address, not its prefix, so a document that writes its elements with a
// prefix matches as well. An element without a namespace does not match.
bool isElement(const xmlNode* node, std::string_view name, std::string_view xmlNamespace) {
    return node && node->type == XML_ELEMENT_NODE && reinterpret_cast<const char*>(node->name) == name &&
           node->ns && reinterpret_cast<const char*>(node->ns->href) == xmlNamespace;
}

// Looks at direct children, not deeper descendants, and keeps document order. A null parent gives
// an empty list.
std::vector<const xmlNode*> children(const xmlNode* parent, std::string_view name,
                                     std::string_view xmlNamespace) {
    std::vector<const xmlNode*> found;
    for (const xmlNode* child = parent ? parent->children : nullptr; child; child = child->next) {
        if (isElement(child, name, xmlNamespace))
            found.push_back(child);
    }
    return found;
}

const xmlNode* child(const xmlNode* parent, std::string_view name, std::string_view xmlNamespace) {
    const auto found = children(parent, name, xmlNamespace);
    return found.empty() ? nullptr : found.front();
}

// A null node gives an empty string, so a missing element and an empty one look the same to the
// caller. The copy from libxml2 is owned here and freed.
std::string textOf(const xmlNode* node) {
    xmlChar* content = xmlNodeGetContent(node);
    std::string text = content ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    return text;
}

// Unlike textOf, this tells a missing attribute (nullopt) from an empty one.
std::optional<std::string> attributeOf(const xmlNode* node, const char* name) {
    xmlChar* value = xmlGetNoNsProp(node, xml(name));
    if (!value)
        return std::nullopt;
    std::string text = reinterpret_cast<const char*>(value);
    xmlFree(value);
    return text;
}

// The whole text must be the number: "12" gives 12, while "12a", " 12", "+12", an empty text or a
// value too large for the type gives nullopt.
template <typename Number> std::optional<Number> numberOf(const std::string& text) {
    Number number{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return number;
}

// Both digests are needed; if one cannot be read, the pair is dropped instead of being handed out
// half filled.
std::optional<DirectoryHashes> directoryHashesOf(const xmlNode* node) {
    const auto digestIn = [&](const char* name) {
        return digestFromHexText(
            textOf(child(child(node, name, MhlDocument::kNamespace), "xxh128", MhlDocument::kNamespace)));
    };
    const auto content = digestIn("content");
    const auto structure = digestIn("structure");
    if (!content || !structure)
        return std::nullopt;
    return DirectoryHashes{*content, *structure};
}

Result<ManifestFile> fileOf(const xmlNode* hash) {
    using R = Result<ManifestFile>;
    const xmlNode* path = child(hash, "path", MhlDocument::kNamespace);
    if (!path)
        return R::failure("a hash element without a path");
    ManifestFile file;
    file.relativePath = textOf(path);
    // The path comes from a file on the disk, so it is checked before it can enter the list.
    if (!ManifestGeneration::isListablePath(file.relativePath))
        return R::failure("a hash element with the path \"" + file.relativePath +
                          "\", not one below the root");
    const auto size = attributeOf(path, "size");
    const auto sizeValue = size ? numberOf<std::int64_t>(*size) : std::nullopt;
    // numberOf accepts a minus sign, so "-5" parses and has to be turned down here.
    if (!sizeValue || *sizeValue < 0)
        return R::failure(file.relativePath + ": no size");
    file.size = *sizeValue;
    const xmlNode* xxh128 = child(hash, "xxh128", MhlDocument::kNamespace);
    const auto digest = xxh128 ? digestFromHexText(textOf(xxh128)) : std::nullopt;
    if (!digest)
        return R::failure(file.relativePath + ": no xxh128");
    file.xxh128 = *digest;
    // The element is present at this point, as a missing one gave no digest above. A missing or
    // unknown action counts as original.
    const auto action = attributeOf(xxh128, "action");
    file.action = action ? hashActionNamed(*action).value_or(HashAction::original) : HashAction::original;
    return R::success(std::move(file));
}
} // namespace

namespace MhlDocument {
// The elements are written strictly in sequence, so the order of the calls is the order in the
// document. Throws std::runtime_error when XmlOut met a failure.
std::string generationXml(const ManifestGeneration& generation) {
    const ManifestCreator& creator = generation.creator();
    const auto folderHashes = generation.directoryHashes();
    const auto files = generation.files();
    XmlOut out;
    out.start("hashlist", kNamespace);
    out.attribute("version", "2.0");

    out.start("creatorinfo");
    out.element("creationdate", ManifestNames::isoDateTime(creator.creationDate));
    out.element("hostname", creator.hostName);
    out.start("tool");
    out.attribute("version", creator.toolVersion);
    out.text(creator.toolName);
    out.end();
    out.end();

    out.start("processinfo");
    out.element("process", "transfer");
    out.start("roothash");
    // The root's own hashes are kept under the empty path, so the map must hold that key.
    writeDirectoryHashes(out, folderHashes.at(""));
    out.end();
    out.start("ignore");
    for (const auto& pattern : generation.ignorePatterns())
        out.element("pattern", pattern);
    out.end();
    out.end();

    // The root alone makes one entry in folderHashes. With no files and a size of 1 the hashes
    // element would be empty, so it is left out.
    if (!files.empty() || folderHashes.size() > 1) {
        out.start("hashes");
        for (const auto& file : files) {
            out.start("hash");
            out.start("path");
            out.attribute("size", std::to_string(file.size));
            out.attribute("lastmodificationdate", ManifestNames::isoDateTime(file.lastModification));
            out.text(file.relativePath);
            out.end();
            out.start("xxh128");
            out.attribute("action", hashActionName(file.action));
            out.attribute("hashdate", ManifestNames::isoDateTime(file.hashDate));
            out.text(hexText(file.xxh128));
            out.end();
            out.end();
        }
        for (const auto& [folder, hashes] : folderHashes) {
            // The root is already written as roothash above.
            if (folder.empty())
                continue;
            out.start("directoryhash");
            out.element("path", folder);
            writeDirectoryHashes(out, hashes);
            out.end();
        }
        out.end();
    }
    out.end();
    return out.finish();
}

std::string chainXml(const std::vector<MhlChainEntry>& entries) {
    XmlOut out;
    out.start("ascmhldirectory", kDirectoryNamespace);
    for (const auto& entry : entries) {
        out.start("hashlist");
        out.attribute("sequencenr", std::to_string(entry.sequenceNumber));
        out.element("path", entry.path);
        out.element("c4", entry.c4);
        out.end();
    }
    out.end();
    return out.finish();
}

// One bad hash element fails the whole generation, so a caller does not get a shortened file list.
// Missing process information, ignore patterns or root hashes are accepted and leave their fields
// empty. Directory hashes below the root are not read.
Result<MhlGenerationContent> parseGeneration(std::string_view text) {
    using R = Result<MhlGenerationContent>;
    auto document = parse(text);
    if (!document)
        return R::failure(document.error());
    const xmlNode* root = xmlDocGetRootElement(document.value().get());
    if (!isElement(root, "hashlist", kNamespace))
        return R::failure(std::string("not a hash list of ") + std::string(kNamespace));
    if (attributeOf(root, "version") != "2.0")
        return R::failure("not a hash list of version 2.0");
    MhlGenerationContent content;
    const xmlNode* processInfo = child(root, "processinfo", kNamespace);
    for (const xmlNode* pattern : children(child(processInfo, "ignore", kNamespace), "pattern", kNamespace))
        content.ignorePatterns.push_back(textOf(pattern));
    if (const xmlNode* rootHash = child(processInfo, "roothash", kNamespace))
        content.rootHashes = directoryHashesOf(rootHash);
    for (const xmlNode* hash : children(child(root, "hashes", kNamespace), "hash", kNamespace)) {
        auto file = fileOf(hash);
        if (!file)
            return R::failure(file.error());
        content.files.push_back(std::move(file.value()));
    }
    return R::success(std::move(content));
}

// A chain without entries is valid and gives an empty list; an incomplete entry fails the whole
// chain.
Result<std::vector<MhlChainEntry>> parseChain(std::string_view text) {
    using R = Result<std::vector<MhlChainEntry>>;
    auto document = parse(text);
    if (!document)
        return R::failure(document.error());
    const xmlNode* root = xmlDocGetRootElement(document.value().get());
    if (!isElement(root, "ascmhldirectory", kDirectoryNamespace))
        return R::failure(std::string("not a chain of ") + std::string(kDirectoryNamespace));
    std::vector<MhlChainEntry> entries;
    for (const xmlNode* hashList : children(root, "hashlist", kDirectoryNamespace)) {
        MhlChainEntry entry;
        const auto sequence = attributeOf(hashList, "sequencenr");
        const auto number = sequence ? numberOf<int>(*sequence) : std::nullopt;
        if (!number || *number <= 0)
            return R::failure("a chain entry without a sequence number");
        entry.sequenceNumber = *number;
        entry.path = textOf(child(hashList, "path", kDirectoryNamespace));
        entry.c4 = textOf(child(hashList, "c4", kDirectoryNamespace));
        if (entry.path.empty() || entry.c4.empty())
            return R::failure("chain entry " + std::to_string(entry.sequenceNumber) +
                              " without a path or c4");
        entries.push_back(std::move(entry));
    }
    // The newest entry must come last: writeGeneration takes its number from the back, and read()
    // lets later entries win. Entries with equal numbers keep their order in the document.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.sequenceNumber < b.sequenceNumber; });
    return R::success(std::move(entries));
}
} // namespace MhlDocument
