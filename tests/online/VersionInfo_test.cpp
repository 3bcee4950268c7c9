// The version reader: the program file has the compiled-in version, any other file none;
// the number forms of a version text.
#include "online/VersionInfo.h"

#include <gtest/gtest.h>

#include <fstream>

#include "foundation/system/FileUtils.h"
#include "tests/support/TestSupport.h"

namespace {

using common::TVersionInfo;

TEST(VersionInfo, OnlyTheProgramFileHasAVersion) {
  TVersionInfo info;
  // Constructing the object reads nothing; the version is there only after GetProcessInfos or
  // SetFileName.
  EXPECT_FALSE(info.InfoLoaded());
  info.GetProcessInfos();
  EXPECT_TRUE(info.InfoLoaded());
  // With an empty argument this function gives the running program's version.
  EXPECT_EQ(info.FileVersion(), foundation::GetFileVersionString({}));
  EXPECT_GT(info.FileSize(), 0);
  const uint32_t packed = uint32_t(TVersionInfo::PackVersion(info.FileVersion()));
  EXPECT_EQ(uint32_t(info.FileVersionInt()), packed);
  EXPECT_EQ(uint32_t(info.FileMajorVersion()), (packed >> 24) << 16 | ((packed >> 16) & 0xFF));
  EXPECT_EQ(uint32_t(info.FileMinorVersion()), ((packed >> 10) & 0x3F) << 16 | (packed & 0x3FF));

  testsupport::ScratchDir dir;
  const std::string other = dir.File("other.bin");
  std::ofstream(other) << "no version here";
  // A file without a version, a missing one and an empty name. The same object is used again after
  // a successful load, so old values must be cleared as well as new ones not found.
  for (const std::string& name : {other, dir.File("missing.exe"), std::string()}) {
    info.SetFileName(name);
    EXPECT_FALSE(info.InfoLoaded()) << name;
    EXPECT_EQ(info.FileVersion(), "") << name;
    EXPECT_EQ(info.FileVersionFloat(), 0) << name;
    EXPECT_EQ(info.FileVersionInt(), 0) << name;
    EXPECT_EQ(info.FileMajorVersion(), 0) << name;
    EXPECT_EQ(info.GetInfoVersionSubKey("FileVersion"), "") << name;
  }
}

TEST(VersionInfo, TheProgramsStringTableIsItsCompiledInResource) {
  TVersionInfo info;
  info.GetProcessInfos();
  ASSERT_TRUE(info.InfoLoaded());
  // The low half, 0x0409, is the Windows language identifier for the English named below.
  EXPECT_EQ(info.TranslationValue(), 0x04B00409);
  EXPECT_EQ(info.LanguageCount(), 1);
  EXPECT_EQ(info.LanguageName(), "English (United States)");
  // Pairs each getter with the entry it reads, so both ways to a value are held against the same
  // table. The getter LegalTrademark reads the entry LegalTrademarks, with an s.
  struct {
    std::string (TVersionInfo::*property)() const;
    const char* entry;
  } const cases[] = {
      {&TVersionInfo::Comments, "Comments"},
      {&TVersionInfo::CompanyName, "CompanyName"},
      {&TVersionInfo::FileDescription, "FileDescription"},
      {&TVersionInfo::InternalName, "InternalName"},
      {&TVersionInfo::LegalCopyright, "LegalCopyright"},
      {&TVersionInfo::OriginalFilename, "OriginalFilename"},
      {&TVersionInfo::ProductName, "ProductName"},
      {&TVersionInfo::LegalTrademark, "LegalTrademarks"},
      {&TVersionInfo::FileVersion, "FileVersion"},
      {&TVersionInfo::ProductVersion, "ProductVersion"},
  };
  for (const auto& c : cases) {
    // Stays empty if the table lacks the entry, and the getter must then give an empty text too.
    std::string expected;
    for (const foundation::TVersionString& entry : foundation::ProgramVersionStrings())
      if (entry.Name == c.entry) expected = std::string(entry.Value);
    EXPECT_EQ((info.*c.property)(), expected) << c.entry;
    EXPECT_EQ(info.GetInfoVersionSubKey(c.entry), expected) << c.entry;
  }
  EXPECT_EQ(info.CompanyName(), "Pemberlake");
  EXPECT_EQ(info.ProductName(), "Tarnowell");
  EXPECT_EQ(info.LegalTrademark(), "");  // present but empty
  // An unknown entry gives the same empty text as one that is present but empty, so the result
  // alone does not tell them apart.
  EXPECT_EQ(info.GetInfoVersionSubKey("NoSuchEntry"), "");
  EXPECT_EQ(info.ProductVersion(), info.FileVersion());
  EXPECT_EQ(info.ProductMajorVersion(), info.FileMajorVersion());
  EXPECT_EQ(info.FileFlagsMask(), 0x3F);
  EXPECT_EQ(info.FileType(), 1);  // an application

  // Another file clears every entry again.
  testsupport::ScratchDir dir;
  const std::string other = dir.File("other.bin");
  std::ofstream(other) << "no version here";
  info.SetFileName(other);
  for (const auto& c : cases) EXPECT_EQ((info.*c.property)(), "") << c.entry;
  EXPECT_EQ(info.TranslationValue(), 0);
  EXPECT_EQ(info.LanguageName(), "");
  EXPECT_EQ(info.FileFlagsMask(), 0);
  EXPECT_EQ(info.FileType(), 0);
}

TEST(VersionInfo, VersionTextsAsNumbersAndPacked) {
  struct {
    const char* text;
    double number;
    uint32_t packed;
  } const cases[] = {
      {"5.0.1.23", 5.0123, (5u << 24) | (0u << 16) | (1u << 10) | 23u},
      {"5, 0, 1, 23", 0, (5u << 24) | (0u << 16) | (1u << 10) | 23u},
      {"5.2", 5.2, (5u << 24) | (2u << 16)},
      {"5,7", 5.7, (5u << 24) | (7u << 16)},
      {"5.", 5.0, 5u << 24},
      {"5.1b", 5.1, (5u << 24) | (1u << 16)},
      {"", 0, 0},
      {"x", 0, 0},
      // release and build are cut to their bits; huge numbers wrap instead of overflowing
      {"1.2.70.2000", 1.2702, (1u << 24) | (2u << 16) | ((70u << 10) & 0xFFFFu) | (2000u & 0x3FFu)},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(TVersionInfo::VersionTextToFloat(c.text), c.number, 1e-9) << c.text;
    EXPECT_EQ(uint32_t(TVersionInfo::PackVersion(c.text)), c.packed) << c.text;
  }
  (void)TVersionInfo::PackVersion(std::string(40, '9') + ".1");  // read without overflow (UBSan)
  // Packing and unpacking give back the same text as long as every field fits its bits.
  EXPECT_EQ(TVersionInfo::UnpackVersion(uint32_t(TVersionInfo::PackVersion("5.1.0.2"))), "5.1.0.2");
}

}  // namespace
