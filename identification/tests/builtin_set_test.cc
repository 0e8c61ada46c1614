/*
 * Checks the signature set embedded in the programs against its sources, its own limits and
 * damage. One test rebuilds the set from PRONOM's files and compares the encoded bytes, and is
 * skipped where that folder is absent. The others load the embedded blob through Identifier or
 * decode altered copies of it, so they run everywhere.
 */
#include <gtest/gtest.h>

#include "identification/builder/signature_builder.h"
#include "identification/builtin_signatures.h"
#include "identification/identifier.h"
#include "identification/tests/test_files.h"

namespace orvane::identification {
namespace {

TEST(BuiltinSet, EqualsARebuildFromPronomsFiles) {
  const std::string dir = testing::PronomDir();
  if (dir.empty()) GTEST_SKIP() << "no PRONOM folder beside the checkout";
  const Result<SignatureSet> set = BuildSignatureSetFromFolder(dir);
  ASSERT_TRUE(set.ok()) << set.message();
  // A mismatch means the committed blob is stale: rebuild it with
  // orvane-build-signatures ../shared/pronom identification/builtin_signatures.bin
  EXPECT_TRUE(EncodeSignatureSet(set.value()) == BuiltinSignatureSet());
  EXPECT_EQ(testing::ReadAll(ORVANE_SIGNATURE_BLOB), std::string(BuiltinSignatureSet()));
}

TEST(BuiltinSet, LoadsWithItsDetails) {
  const Result<std::unique_ptr<Identifier>> loaded = Identifier::LoadBuiltin();
  ASSERT_TRUE(loaded.ok()) << loaded.message();
  const std::unique_ptr<Identifier>& id = loaded.value();
  EXPECT_EQ(id->SignatureDetails(), "DROID_SignatureFile_V122.xml; container-signature-20260119.xml");
  EXPECT_GT(id->set().formats.size(), 2500u);
  EXPECT_GT(id->set().containers.size(), 300u);
}

TEST(BuiltinSet, FixedOffsetsLieWithinTheReadWindows) {
  const Result<std::unique_ptr<Identifier>> loaded = Identifier::LoadBuiltin();
  ASSERT_TRUE(loaded.ok()) << loaded.message();
  const std::unique_ptr<Identifier>& id = loaded.value();
  for (const Signature& sig : id->set().signatures) {
    for (const ByteSequence& seq : sig.sequences) {
      // Only the first subsequence is placed against an end of the file; later ones are relative
      // to it. For EOF sequences the list runs backwards, so index 0 is the one nearest the end.
      const SubSequence& sub = seq.subsequences[0];
      if (seq.reference == Reference::kVariable || sub.max_offset == kUnbounded) continue;
      // The farthest byte the anchor can touch, counted from the file's end in question: offset
      // 10, 4 bytes before the anchor and 6 in it reach 20.
      const uint64_t reach = sub.max_offset + sub.anchor_max +
                             (seq.reference == Reference::kBof ? sub.left_max : sub.right_max);
      // An unlimited span is all ones and would wrap the sum to a small number, so the spans are
      // tested themselves.
      if (reach == kUnboundedSpan || sub.left_max == kUnboundedSpan || sub.right_max == kUnboundedSpan) continue;
      EXPECT_LE(reach, kWindowSize) << "signature " << sig.id;
    }
  }
}

TEST(SignatureSet, RefusesDamagedBlobs) {
  const std::string blob(BuiltinSignatureSet());
  EXPECT_FALSE(DecodeSignatureSet("").ok());
  EXPECT_FALSE(DecodeSignatureSet(blob.substr(0, blob.size() / 2)).ok());
  EXPECT_FALSE(DecodeSignatureSet(blob + "x").ok());
  std::string flipped = blob;
  for (size_t i = 40; i < flipped.size(); i += 997) flipped[i] = static_cast<char>(~flipped[i]);
  (void)Identifier::Load(flipped);  // must not crash, whatever it answers
}

}  // namespace
}  // namespace orvane::identification
