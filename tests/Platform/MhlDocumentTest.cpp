/*
 * Checks the reading and writing of hash list XML in two ways. Round trips build a generation or a
 * chain, write it with generationXml or chainXml, parse the text again and compare the fields.
 * Refusal cases hand the parser XML written out in the test, with one part wrong, and look for a
 * failed result, for generations with its reason too. A parse result is tested for success before
 * its value or its error is read.
 */
#include "MhlDocument.h"

#include "ManifestTrees.h"

#include <gtest/gtest.h>

namespace {
// The text around the hashes is a complete version 2.0 list in the right namespace, so what a test
// passes in decides alone whether the parser accepts it.
std::string generationWith(const std::string& hashes) {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<hashlist version="2.0" xmlns="urn:ASC:MHL:v2.0"><creatorinfo/><processinfo><process>transfer</process>
<ignore><pattern>ascmhl</pattern><pattern>.DS_Store</pattern></ignore></processinfo>
<hashes>)" +
           hashes + "</hashes></hashlist>";
}
// 32 hex digits of 4 bits make the 128 bits of an xxh128. Cases that use this value are therefore
// refused for something other than their hash.
const std::string kHex = std::string(32, 'a');
} // namespace

TEST(MhlDocumentTest, AGenerationReadsBackAsItWasWritten) {
    ManifestGeneration generation(testCreator());
    generation.setIgnorePatterns({"ascmhl", ".DS_Store"});
    const std::chrono::sys_seconds time{std::chrono::seconds(1'800'000'000)};
    // The name holds characters that XML reserves, so the comparison below holds only if writer
    // and parser agree on the escaping.
    generation.addFile("a & b/<c>.txt", 12, time, Xxh128Hasher::of("c"), HashAction::verified);
    // A size of 0 has to survive as a size: taken for a missing one, it would get the whole
    // generation refused with "no size".
    generation.addFile("d.txt", 0, time, Xxh128Hasher::of(""), HashAction::failed);
    const auto parsed = MhlDocument::parseGeneration(MhlDocument::generationXml(generation));
    ASSERT_TRUE(parsed) << parsed.error();
    ASSERT_EQ(parsed->files.size(), 2u);
    EXPECT_EQ(parsed->files[0].relativePath, "a & b/<c>.txt");
    EXPECT_EQ(parsed->files[0].size, 12);
    EXPECT_EQ(parsed->files[0].xxh128, Xxh128Hasher::of("c"));
    EXPECT_EQ(parsed->files[0].action, HashAction::verified);
    EXPECT_EQ(parsed->files[1].action, HashAction::failed);
    EXPECT_EQ(parsed->ignorePatterns, (std::vector<std::string>{"ascmhl", ".DS_Store"}));
    ASSERT_TRUE(parsed->rootHashes);
    // The test never sets a hash for the root. The generation works it out from its files and
    // keeps it under the empty path, and the parsed copy must carry the same value.
    EXPECT_EQ(parsed->rootHashes->content, generation.directoryHashes().at("").content);
}

TEST(MhlDocumentTest, GenerationsThatCannotBeCheckedAreRefusedWithAReason) {
    const std::string good =
        R"(<hash><path size="1">ok</path><xxh128 action="original">)" + kHex + "</xxh128></hash>";
    // The intact element has to pass first, otherwise the refusals below could come from the
    // wrapper instead of the changed part.
    ASSERT_TRUE(MhlDocument::parseGeneration(generationWith(good)));
    const struct {
        std::string xml;
        std::string reason;
    } cases[] = {
        {"<hashlist", "not well-formed XML"},
        {R"(<hashlist version="2.0" xmlns="urn:other"/>)", "not a hash list of urn:ASC:MHL:v2.0"},
        {R"(<hashlist version="1.1" xmlns="urn:ASC:MHL:v2.0"/>)", "not a hash list of version 2.0"},
        {generationWith(R"(<hash><path>x</path><xxh128>)" + kHex + "</xxh128></hash>"), "x: no size"},
        {generationWith(R"(<hash><path size="-1">x</path><xxh128>)" + kHex + "</xxh128></hash>"),
         "x: no size"},
        {generationWith(R"(<hash><path size="1">x</path><md5>00</md5></hash>)"), "x: no xxh128"},
        {generationWith(R"(<hash><path size="1">x</path><xxh128>abc</xxh128></hash>)"), "x: no xxh128"},
        {generationWith(R"(<hash><path size="1">../etc/passwd</path><xxh128>)" + kHex + "</xxh128></hash>"),
         "a hash element with the path \"../etc/passwd\", not one below the root"},
        {generationWith(R"(<hash><path size="1">/etc/passwd</path><xxh128>)" + kHex + "</xxh128></hash>"),
         "a hash element with the path \"/etc/passwd\", not one below the root"},
    };
    for (const auto& [xml, reason] : cases) {
        const auto parsed = MhlDocument::parseGeneration(xml);
        ASSERT_FALSE(parsed) << xml;
        // The start of the message is compared, which leaves the parser free to add details after
        // the reason.
        EXPECT_TRUE(parsed.error().starts_with(reason)) << parsed.error();
    }
}

TEST(MhlDocumentTest, AnExternalEntityIsNeverLoaded) {
    const std::string xml = R"(<?xml version="1.0"?>
<!DOCTYPE hashlist [<!ENTITY secret SYSTEM "file:///etc/hostname">]>
<hashlist version="2.0" xmlns="urn:ASC:MHL:v2.0"><creatorinfo/><processinfo/><hashes>
<hash><path size="1">&secret;</path><xxh128>)" +
                            kHex + "</xxh128></hash></hashes></hashlist>";
    const auto parsed = MhlDocument::parseGeneration(xml);
    ASSERT_FALSE(parsed);
    // Size and hash are valid, so the path is the ground for the refusal. The quotes are empty
    // because the entity gave no text; a loaded file would show its content there.
    EXPECT_EQ(parsed.error(), "a hash element with the path \"\", not one below the root");
}

TEST(MhlDocumentTest, TheChainReadsBackInSequenceOrderAndNeedsItsParts) {
    // Sequence number 2 is given first, so the order checked below cannot come from simply keeping
    // the input order.
    const std::vector<MhlChainEntry> entries{{2, "0002_x.mhl", "c4two"}, {1, "0001_x.mhl", "c4one"}};
    const auto parsed = MhlDocument::parseChain(MhlDocument::chainXml(entries));
    ASSERT_TRUE(parsed) << parsed.error();
    ASSERT_EQ(parsed->size(), 2u);
    EXPECT_EQ(parsed.value()[0].sequenceNumber, 1);
    EXPECT_EQ(parsed.value()[0].path, "0001_x.mhl");
    EXPECT_EQ(parsed.value()[1].c4, "c4two");
    const std::string open = R"(<ascmhldirectory xmlns="urn:ASC:MHL:DIRECTORY:v2.0">)";
    // In turn: the namespace of a generation instead of a directory, no sequence number, one that
    // is not a number, and no c4.
    for (const std::string& bad : std::vector<std::string>{
             R"(<ascmhldirectory xmlns="urn:ASC:MHL:v2.0"/>)",
             open + R"(<hashlist><path>p</path><c4>c</c4></hashlist></ascmhldirectory>)",
             open + R"(<hashlist sequencenr="x"><path>p</path><c4>c</c4></hashlist></ascmhldirectory>)",
             open + R"(<hashlist sequencenr="1"><path>p</path></hashlist></ascmhldirectory>)"})
        EXPECT_FALSE(MhlDocument::parseChain(bad)) << bad;
}
