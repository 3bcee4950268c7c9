// The image loader registry: with no loader (as in the program) and with loaders that load,
// decline or raise.
#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include "app/files/ImageLoaders.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace app;

struct TTarget : TLoadTarget {
  int Cleared = 0;
  void Clear() override { ++Cleared; }
};

// A loader that answers as it is told and finds the kinds it is given.
struct TFakeLoader : TImageLoader {
  bool Can = true, Raise = false;
  int Answer = 1;
  TMetaDataKinds Finds;
  bool CanLoad(const std::string&) override { return Can; }
  int LoadPicture(TLoadTarget&, const std::string&) override {
    if (Raise) throw std::runtime_error("broken");
    return Answer;
  }
  int LoadPicture(TLoadTarget& t, const std::string& f, int) override { return LoadPicture(t, f) + 10; }
  bool LoadMetaData(const std::string&, imageio::TZefMetaData&, TMetaDataKinds& remaining) override {
    for (uint32_t k = 0; k < 8; ++k)
      if (Finds.Contains(imageio::TMetaDataKind(k))) remaining.Exclude(imageio::TMetaDataKind(k));
    return remaining.Empty();
  }
};

class ImageLoaders : public ::testing::Test {
 protected:
  void SetUp() override { std::ofstream(fFile) << "x"; }
  void TearDown() override { app::ImageLoaders().clear(); }
  TFakeLoader& Register() {
    app::ImageLoaders().push_back(std::make_unique<TFakeLoader>());
    return static_cast<TFakeLoader&>(*app::ImageLoaders().back());
  }
  testsupport::ScratchDir fDir;
  std::string fFile = fDir.File("a.jpg");
};

TEST_F(ImageLoaders, TheEmptyRegistryFindsNoMetadataAndLoadsNoPicture) {
  imageio::TZefMetaData meta;
  meta.SetInterest(4);
  meta.MetaDataType().Include(imageio::mtExif);
  EXPECT_EQ(LoadImage(nullptr, &meta, fFile, MetaDataKindsOf(kAllMetaDataKinds), 0), 2);
  EXPECT_TRUE(meta.MetaDataType().Empty());
  EXPECT_EQ(meta.Interest(), 0);

  EXPECT_EQ(LoadImage(nullptr, &meta, fDir.File("missing.jpg"), MetaDataKindsOf(kAllMetaDataKinds), 0), 3);
  TTarget target;
  EXPECT_EQ(LoadImage(&target, nullptr, fFile, {}, kPlainLoadMode), 0);
  EXPECT_EQ(target.Cleared, 1);
  EXPECT_EQ(LoadImage(nullptr, nullptr, fFile, {}, 0), 0);
}

TEST_F(ImageLoaders, LoadersAreAskedInOrderUntilThePictureAndTheMetadataAreComplete) {
  TFakeLoader& declining = Register();
  declining.Can = false;
  declining.Finds = MetaDataKindsOf(1);
  TFakeLoader& loading = Register();
  loading.Finds = MetaDataKindsOf(2);
  TTarget target;
  imageio::TZefMetaData meta;
  EXPECT_EQ(LoadImage(&target, &meta, fFile, MetaDataKindsOf(3), kPlainLoadMode), 1);
  EXPECT_EQ(target.Cleared, 0);
  EXPECT_EQ(meta.MetaDataType().Bits(), 3u);
  // Another mode goes to the load with a mode; a code other than 1 is passed on and clears.
  EXPECT_EQ(LoadImage(&target, nullptr, fFile, {}, 0), 11);
  EXPECT_EQ(target.Cleared, 1);

  // Without a target every loader is walked; a kind nobody finds leaves code 2.
  EXPECT_EQ(LoadImage(nullptr, &meta, fFile, MetaDataKindsOf(7), 0), 2);
  EXPECT_EQ(meta.MetaDataType().Bits(), 3u);
  EXPECT_EQ(LoadImage(nullptr, &meta, fFile, MetaDataKindsOf(2), 0), 1);
}

TEST_F(ImageLoaders, ALoaderThatRaisesOrDeclinesLastGivesFour) {
  Register().Raise = true;
  TTarget target;
  EXPECT_EQ(LoadImage(&target, nullptr, fFile, {}, kPlainLoadMode), 4);
  EXPECT_EQ(target.Cleared, 1);
  static_cast<TFakeLoader&>(*app::ImageLoaders().front()).Raise = false;
  static_cast<TFakeLoader&>(*app::ImageLoaders().front()).Can = false;
  EXPECT_EQ(LoadImage(&target, nullptr, fFile, {}, kPlainLoadMode), 4);
}

}  // namespace
