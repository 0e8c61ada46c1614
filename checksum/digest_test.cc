/*
 * Checks the algorithm table and the digests it makes, reaching them mostly by label through
 * NewDigest so that lookup, factory and hashing are tested together. Fixed inputs with known sums
 * pin the results, and a longer generated input shows that the sum does not depend on how the
 * writes are cut. Further tests cover reading a sum midway, starting over, the reported sizes and
 * unknown labels. The last one compares the table with a literal copy, row by row.
 */
#include "checksum/algorithms.h"
#include "checksum/digest.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace orvane::checksum {
namespace {

const std::string kEmpty;
const std::string kAbc = "abc";
// The customary check input for CRCs; CRC-32 gives cbf43926 for it.
const std::string kDigits = "123456789";
const std::string kFox = "The quick brown fox jumps over the lazy dog";
// Parentheses select the count-and-character constructor; braces would be taken as a list of
// characters. The length spans many blocks: exactly 15625 of 64 bytes, but 7812 of 128 bytes with
// 64 left over, so both full and partial last blocks occur.
const std::string kMillionA(1000000, 'a');

struct Vector {
  const char* label;
  // Held by reference, so the rows for kMillionA share one string instead of each copying a
  // million bytes.
  const std::string& input;
  // Compared as text, so it must be lowercase and keep leading zeros, as in 0b242d361fda71bc for
  // XXH64 of kFox.
  const char* hex;
};

// Values from Python's hashlib and zlib; XXH64 from the algorithm's reference
// description (its empty, "abc" and fox values are the published ones).
const Vector kVectors[] = {
      {"CRC", kEmpty, "00000000"},
      {"CRC", kAbc, "352441c2"},
      {"CRC", kDigits, "cbf43926"},
      {"CRC", kFox, "414fa339"},
      {"CRC", kMillionA, "dc25bfbc"},
      {"MD5", kEmpty, "d41d8cd98f00b204e9800998ecf8427e"},
      {"MD5", kAbc, "900150983cd24fb0d6963f7d28e17f72"},
      {"MD5", kDigits, "25f9e794323b453885f5181f1b624d0b"},
      {"MD5", kFox, "9e107d9d372bb6826bd81d3542a419d6"},
      {"MD5", kMillionA, "7707d6ae4e027c70eea2a935c2296f21"},
      {"SHA1", kEmpty, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"SHA1", kAbc, "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"SHA1", kDigits, "f7c3bc1d808e04732adf679965ccc34ca7ae3441"},
      {"SHA1", kFox, "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12"},
      {"SHA1", kMillionA, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      {"SHA256", kEmpty, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"SHA256", kAbc, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"SHA256", kDigits, "15e2b0d3c33891ebb0f1ef609ec419420c20e320ce94c65fbc8c3312448eb225"},
      {"SHA256", kFox, "d7a8fbb307d7809469ca9abcb0082e4f8d5651e46d3cdb762d02d0bf37c9e592"},
      {"SHA256", kMillionA, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {"SHA512", kEmpty,
       "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
       "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e"},
      {"SHA512", kAbc,
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
       "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
      {"SHA512", kDigits,
       "d9e6762dd1c8eaf6d61b3c6192fc408d4d6d5f1176d0c29169bc24e71c3f274a"
       "d27fcd5811b313d681f7e55ec02d73d499c95455b6b5bb503acf574fba8ffe85"},
      {"SHA512", kFox,
       "07e547d9586f6a73f73fbac0435ed76951218fb7d0c8d788a309d785436bbb64"
       "2e93a252a954f23912547d1e8a3b5ed6e1bfd7097821233fa0538f3db854fee6"},
      {"SHA512", kMillionA,
       "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973eb"
       "de0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b"},
      {"XXH64", kEmpty, "ef46db3751d8e999"},
      {"XXH64", kAbc, "44bc2cf5ad770999"},
      {"XXH64", kDigits, "8cb841db40e6ae83"},
      {"XXH64", kFox, "0b242d361fda71bc"},
      {"XXH64", kMillionA, "dc483aaa9b4fdc40"},
      {"blake2b-256", kEmpty, "0e5751c026e543b2e8ab2eb06099daa1d1e5df47778f7787faab45cdf12fe3a8"},
      {"blake2b-256", kAbc, "bddd813c634239723171ef3fee98579b94964e3bb1cb3e427262c8c068d52319"},
      {"blake2b-256", kDigits, "16e0bf1f85594a11e75030981c0b670370b3ad83a43f49ae58a2fd6f6513cde9"},
      {"blake2b-256", kFox, "01718cec35cd3d796dd00020e0bfecb473ad23457d063b75eff29c0ffa2e58a9"},
      {"blake2b-256", kMillionA, "0741850f36cba4259628355d1073e24ddb9ca0e1bfac36fd39ae5dc2101e23a4"},
      {"blake2b-512", kEmpty,
       "786a02f742015903c6c6fd852552d272912f4740e15847618a86e217f71f5419"
       "d25e1031afee585313896444934eb04b903a685b1448b755d56f701afe9be2ce"},
      {"blake2b-512", kAbc,
       "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d1"
       "7d87c5392aab792dc252d5de4533cc9518d38aa8dbf1925ab92386edd4009923"},
      {"blake2b-512", kDigits,
       "f5ab8bafa6f2f72b431188ac38ae2de7bb618fb3d38b6cbf639defcdd5e10a86"
       "b22fccff571da37e42b23b80b657ee4d936478f582280a87d6dbb1da73f5c47d"},
      {"blake2b-512", kFox,
       "a8add4bdddfd93e4877d2746e62817b116364a1fa7bc148d95090bc7333b3673"
       "f82401cf7aa2e4cb1ecd90296e3f14cb5413f8ed77be73045b13914cdcd6a918"},
      {"blake2b-512", kMillionA,
       "98fb3efb7206fd19ebf69b6f312cf7b64e3b94dbe1a17107913975a793f177e1"
       "d077609d7fba363cbba00d05f7aa4e4fa8715d6428104c0a75643b0ff3fd3eaf"},
};

void WriteString(Digest& digest, const std::string& text) {
  digest.Write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

TEST(Digest, MatchesKnownVectors) {
  for (const Vector& v : kVectors) {
    std::unique_ptr<Digest> digest = NewDigest(v.label);
    // ASSERT rather than EXPECT, because the next line dereferences the pointer; a missing
    // algorithm ends the test here.
    ASSERT_NE(digest, nullptr) << v.label;
    WriteString(*digest, v.input);
    EXPECT_EQ(digest->HexSum(), v.hex) << v.label << " of " << v.input.size() << " bytes";
  }
}

// Hashes one input whole, then again in pieces of several sizes, and expects equal sums. This
// exercises the buffering of partial blocks between writes, which a single write per digest does
// not reach.
TEST(Digest, PiecesOfAnySizeGiveTheSameSum) {
  std::string input;
  // 31 * i alone would repeat every 256 bytes once cut to a char; adding i / 7 shifts the pattern,
  // so swapped or repeated blocks are likelier to change the sum. The 5000 bytes are 39 blocks of
  // 128 with 8 left over, so the end is a partial block.
  for (int i = 0; i < 5000; ++i) input.push_back(static_cast<char>(i * 31 + i / 7));
  for (const Algorithm& algorithm : kAlgorithms) {
    const std::string_view label = algorithm.label;
    std::unique_ptr<Digest> whole = NewDigest(label);
    WriteString(*whole, input);
    const std::string expected = whole->HexSum();
    // The sizes sit on and around the 64-byte block and on either side of the 128-byte one, so
    // pieces fall short of a block, fill it or run past it.
    for (size_t piece : {1, 3, 7, 63, 64, 65, 127, 129, 1000}) {
      std::unique_ptr<Digest> digest = NewDigest(label);
      // The interface allows a null pointer with size 0; such a write must leave the sum as it
      // was.
      digest->Write(nullptr, 0);
      for (size_t at = 0; at < input.size(); at += piece) {
        // The last piece may be shorter: with pieces of 7, 714 full ones cover 4998 bytes and the
        // last write has 2.
        const size_t size = std::min(piece, input.size() - at);
        digest->Write(reinterpret_cast<const uint8_t*>(input.data() + at), size);
      }
      EXPECT_EQ(digest->HexSum(), expected) << label << " in pieces of " << piece;
    }
  }
}

TEST(Digest, HexSumLeavesTheStateRunningAndResetStartsOver) {
  for (const Algorithm& algorithm : kAlgorithms) {
    const std::string_view label = algorithm.label;
    std::unique_ptr<Digest> digest = NewDigest(label);
    std::unique_ptr<Digest> reference = NewDigest(label);
    WriteString(*reference, kAbc);
    // Read midway, before the digits are added, so this one digest supplies the sums of both "abc"
    // and "abc123456789".
    const std::string abc = reference->HexSum();
    WriteString(*reference, kDigits);
    const std::string abc_digits = reference->HexSum();

    // Leaves something in the state for Reset() to clear; if any of it survived, the sum of "abc"
    // below would come out wrong.
    WriteString(*digest, "a");
    const std::string after_a = digest->HexSum();
    digest->Reset();
    EXPECT_NE(digest->HexSum(), after_a) << label;
    WriteString(*digest, kAbc);
    EXPECT_EQ(digest->HexSum(), abc) << label;
    // Asked a second time on purpose: a HexSum that finished the running state instead of a copy
    // could pass the first check and fail here.
    EXPECT_EQ(digest->HexSum(), abc) << label;
    WriteString(*digest, kDigits);
    // Matches only if the two reads above left the state ready to continue from "abc".
    EXPECT_EQ(digest->HexSum(), abc_digits) << label;
  }
}

TEST(Digest, ReportsSizeAndBlockSize) {
  const struct {
    const char* label;
    size_t size;
    size_t block_size;
  } cases[] = {
      {"CRC", 4, 1},     {"MD5", 16, 64},    {"SHA1", 20, 64},        {"SHA256", 32, 64},
      {"SHA512", 64, 128}, {"XXH64", 8, 32}, {"blake2b-256", 32, 128}, {"blake2b-512", 64, 128},
  };
  for (const auto& c : cases) {
    std::unique_ptr<Digest> digest = NewDigest(c.label);
    ASSERT_NE(digest, nullptr) << c.label;
    EXPECT_EQ(digest->Size(), c.size) << c.label;
    EXPECT_EQ(digest->BlockSize(), c.block_size) << c.label;
    // Two hex digits a byte, so SHA512 with its 64 bytes must give 128 characters. Nothing has
    // been written yet, which shows that a new digest can already be read.
    EXPECT_EQ(digest->HexSum().size(), 2 * c.size) << c.label;
  }
}

TEST(NewDigest, RefusesUnknownLabels) {
  // "crc" and "sha256" are job keywords, which must not pass as labels. The others check that an
  // empty, respelled or shortened label finds no row.
  for (const char* label : {"", "crc", "sha256", "SHA-256", "blake2b", "blake2b-128", "XXH3"}) {
    EXPECT_EQ(NewDigest(label), nullptr) << label;
  }
}

// Job keywords, stored labels and manifest names are what clients, stored
// metadata and receiving archives already rely on; a row edited by mistake
// would break all three silently.
TEST(Algorithms, EachRowKeepsItsLabelKeywordAndManifestName) {
  struct Row {
    std::string_view label, keyword, bag_name;
  };
  // Listed in table order, since rows are compared by index and that order decides what the
  // desktop shows and which manifest a bag prefers. Moving a row in the table means moving it here
  // too.
  const std::vector<Row> expected = {
      {"SHA512", "sha512", "sha512"},          {"SHA256", "sha256", "sha256"},
      {"SHA1", "sha1", "sha1"},                {"MD5", "md5", "md5"},
      {"CRC", "crc", ""},                      {"blake2b-512", "blake512", "blake2b512"},
      {"blake2b-256", "blake256", "blake2b256"}, {"XXH64", "xx64", ""},
  };
  // Must hold before the loop, which indexes both lists by the same i.
  ASSERT_EQ(kAlgorithms.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const Algorithm& row = kAlgorithms[i];
    EXPECT_EQ(row.label, expected[i].label);
    EXPECT_EQ(row.keyword, expected[i].keyword);
    EXPECT_EQ(row.bag_name, expected[i].bag_name);
    // Comparing addresses also proves the label unique: the search returns the first match, so a
    // duplicate in an earlier row would give a different pointer. The keyword check below works
    // the same way.
    EXPECT_EQ(FindAlgorithmByLabel(row.label), &row);
    EXPECT_EQ(FindAlgorithmByKeyword(row.keyword), &row);
    EXPECT_NE(row.make(), nullptr) << row.label;
  }
  // Each lookup searches its own column with exact case: "sha256" is a keyword but no label, and
  // "SHA256" the reverse.
  EXPECT_EQ(FindAlgorithmByLabel("sha256"), nullptr);
  EXPECT_EQ(FindAlgorithmByKeyword("SHA256"), nullptr);
  EXPECT_EQ(FindAlgorithmByKeyword("uuid4"), nullptr);
}

}  // namespace
}  // namespace orvane::checksum
