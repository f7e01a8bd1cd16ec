/*
 * Checks the conversion between sound tags and the LIST chunk that carries them, in both
 * directions. Expected and damaged chunks are put together with the shared chunk() helper, so
 * sizes and pad bytes come from one place.
 */
#include "audio/info_tags.h"

#include <gtest/gtest.h>

#include "tests/audio/file_test_support.h"

namespace quellix {
namespace {

using test::Bytes;

std::string& tag(SoundTags& t, SoundTag which) { return t[static_cast<size_t>(which)]; }

TEST(InfoTags, TagsBecomeAListInfoChunkAndComeBack) {
  SoundTags tags;
  tag(tags, SoundTag::Title) = "Side A";    // odd length with its zero: no pad
  tag(tags, SoundTag::Artist) = "Hiss";      // even text, odd field: a pad byte
  tag(tags, SoundTag::Genre) = "Folk";
  tag(tags, SoundTag::License) = "CC-BY";    // no INFO field: left out
  CarriedChunk chunk;
  ASSERT_TRUE(infoFromTags(tags, &chunk));
  // The bytes 4C 49 53 54 read as a little-endian number.
  EXPECT_EQ(chunk.id, 0x5453494Cu) << "LIST";
  const Bytes expected = [] {
    Bytes b = {'I', 'N', 'F', 'O'};
    for (const Bytes& field : {test::chunk("INAM", {'S', 'i', 'd', 'e', ' ', 'A', 0}),
                               test::chunk("IART", {'H', 'i', 's', 's', 0}),
                               test::chunk("IGNR", {'F', 'o', 'l', 'k', 0})}) {
      b.insert(b.end(), field.begin(), field.end());
    }
    return b;
  }();
  EXPECT_EQ(chunk.data, expected);
  SoundTags back = tagsFromInfo({chunk});
  // The license was not written, so it must come back empty; the other tags must match exactly.
  tag(tags, SoundTag::License).clear();
  EXPECT_EQ(back, tags);
}

TEST(InfoTags, OnlyInfoListsCountAndACutFieldEndsTheList) {
  CarriedChunk adtl;
  adtl.id = 0x5453494C;  // "LIST"
  adtl.data = {'a', 'd', 't', 'l'};
  const Bytes name = test::chunk("INAM", {'X', 0});
  adtl.data.insert(adtl.data.end(), name.begin(), name.end());
  // A copy that differs only in its list type, so the type alone decides which title counts.
  CarriedChunk info = adtl;
  info.data[0] = 'I', info.data[1] = 'N', info.data[2] = 'F', info.data[3] = 'O';
  // Claims 200 bytes but holds 10. The title before it must still be read.
  const Bytes cut = test::chunk("IART", Bytes(10, 'a'), 200);
  info.data.insert(info.data.end(), cut.begin(), cut.end());
  const SoundTags tags = tagsFromInfo({adtl, info});
  EXPECT_EQ(tags[static_cast<size_t>(SoundTag::Title)], "X");
  EXPECT_EQ(tags[static_cast<size_t>(SoundTag::Artist)], "") << "a field that runs past the chunk is not read";
  CarriedChunk none;
  // Without tags there is no chunk to write.
  EXPECT_FALSE(infoFromTags(SoundTags{}, &none));
}

}  // namespace
}  // namespace quellix
