// XMP packets: ratings as child elements, packet padding and wrapper, APP1
// segments that fit their 16-bit length, sidecars and the Exif ratings.
#include "imageio/metadata/XmpData.h"

#include <gtest/gtest.h>

#include "imageio/metadata/ExifRatings.h"
#include "imageio/metadata/JpegSegments.h"
#include "imageio/metadata/TextEncoding.h"
#include "imageio/metadata/ZefMetaData.h"
#include "platform/Beep.h"
#include "raster/core/PxLimits.h"
#include "tests/imageio/metadata/ImageryTestSupport.h"
#include "tests/support/TestSupport.h"

using namespace imageio;
using namespace imagerytest;

namespace {

// Exercises TXmpData from parsing a packet to writing it into a JPEG segment, a sidecar or the
// Exif ratings. Packets are put together as plain text, wrapped by XmpSegment and Jpeg where a
// file is needed, and results are compared as bytes or read back through a second object. Several
// tests sit close to the 16-bit segment length, where padding and multi-byte text decide whether a
// packet fits. Beep handler and decode limits are shared settings, so the tests that change them
// put them back.
const std::string kRdfOpen =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">";
const std::string kRdfClose = "</rdf:RDF></x:xmpmeta>";

std::string Packet(const std::string& descriptions) { return kRdfOpen + descriptions + kRdfClose; }

// The text goes in without escaping, so callers must pass none that contains markup characters.
std::string DescriptionPacket(const std::string& text) {
  return Packet("<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:description>"
                "<rdf:Alt><rdf:li xml:lang=\"x-default\">" + text + "</rdf:li></rdf:Alt></dc:description></rdf:Description>");
}

// count CJK ideographs, three UTF-8 bytes each.
std::string Cjk(size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    // The range runs from U+4E00 to U+6187, where every code point takes exactly three bytes. The
    // first one becomes E4 B8 80.
    const char32_t c = 0x4E00 + char32_t(i % 5000);
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
  return out;
}

TBytes XmpSegment(const std::string& packet) { return Segment(0xE1, Concat({Bytes(kXmpIdentifier), Bytes(packet)})); }

std::string DescriptionOf(const TXmpData& xmp) {
  // The description text sits in rdf:li; read it back through the tree's text form.
  const std::string xml = xmp.XmlText();
  // The search text is 11 characters long, which is why the value starts at open + 11. It finds
  // the first default-language entry only, enough for packets from DescriptionPacket.
  const size_t open = xml.find("x-default\">"), close = xml.find("</rdf:li>");
  return open == std::string::npos || close == std::string::npos ? "" : xml.substr(open + 11, close - open - 11);
}

// Copies the bytes back on refusal too, so that tests can compare the file before and after.
bool AddTo(TXmpData& xmp, TBytes& jpeg) {
  raster::TPxMemoryStream stream;
  stream.Bytes() = jpeg;
  const bool ok = xmp.AddJpgXmp(stream);
  jpeg = stream.Bytes();
  return ok;
}

}  // namespace

TEST(XmpData, ReadsRatingsOnlyFromChildElements) {
  // -1 means that no rating was found. A rating written as an attribute is not read. Properties
  // are matched by namespace and not by prefix, with letter case ignored in the namespace, so
  // xap:Rating counts and the blanks around its 2 do no harm. A value such as 4.5 or an unexpanded
  // entity is not a whole number and gives -1.
  struct Case {
    const char* what;
    std::string packet;
    int xmp, ms;
  } cases[] = {
      {"elements", Packet("<rdf:Description xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"><xmp:Rating>4</xmp:Rating>"
                          "</rdf:Description><rdf:Description xmlns:MicrosoftPhoto=\"http://ns.microsoft.com/photo/1.0/\">"
                          "<MicrosoftPhoto:Rating>75</MicrosoftPhoto:Rating></rdf:Description>"), 4, 75},
      {"attribute", Packet("<rdf:Description xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:Rating=\"4\"/>"), -1, -1},
      {"namespace with a trailing slash", Packet("<rdf:Description xmlns:MicrosoftPhoto=\"http://ns.microsoft.com/photo/1.0/\">"
                                                 "<MicrosoftPhoto:Rating>50</MicrosoftPhoto:Rating></rdf:Description>"), -1, 50},
      {"other prefix, namespace in other case",
       Packet("<rdf:Description xmlns:xap=\"HTTP://ns.adobe.com/xap/1.0/\"><xap:Rating> 2 </xap:Rating></rdf:Description>"), 2, -1},
      {"not a number", Packet("<rdf:Description xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"><xmp:Rating>4.5</xmp:Rating>"
                              "</rdf:Description>"), -1, -1},
      // No document type is read: entities stay unexpanded and nothing is fetched.
      {"entities", "<!DOCTYPE x [<!ENTITY a \"3\"><!ENTITY e SYSTEM \"file:///etc/hostname\">]>" +
                       Packet("<rdf:Description xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"><xmp:Rating>&a;</xmp:Rating>"
                              "<xmp:Label>&e;</xmp:Label></rdf:Description>"), -1, -1},
  };
  for (const Case& c : cases) {
    TXmpData xmp;
    // Loading succeeds in all the cases, including those without a usable rating: a missing rating
    // is no parse error.
    ASSERT_TRUE(xmp.LoadXmpFromText(c.packet)) << c.what;
    EXPECT_EQ(xmp.XmpRating(), c.xmp) << c.what;
    EXPECT_EQ(xmp.MSPhotoRating(), c.ms) << c.what;
    EXPECT_TRUE(xmp.HasXmp());
  }
  TXmpData xmp;
  // Unclosed elements and blank text are both refused, and the object is left without a tree.
  EXPECT_FALSE(xmp.LoadXmpFromText("<x:xmpmeta><rdf:RDF>"));
  EXPECT_FALSE(xmp.LoadXmpFromText("  "));
  EXPECT_FALSE(xmp.HasXmp());
}

TEST(XmpData, SettingARatingCreatesTheSkeletonAndDeletingRemovesIt) {
  TXmpData xmp;
  EXPECT_FALSE(xmp.HasXmp());
  // On an empty object this has to create the root, the RDF element and a description that
  // declares the namespace before the property can be stored.
  xmp.SetXmpRating(3);
  EXPECT_TRUE(xmp.HasXmp());
  const std::string xml = xmp.XmlText();
  EXPECT_NE(xml.find("<xmp:xmpmeta xmlns:xmp=\"adobe:ns:meta/\">"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<rdf:Description xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<xmp:Rating>3</xmp:Rating>"), std::string::npos) << xml;
  xmp.SetXmpRating(5);
  // The second rating must reuse the existing description; a count of 2 would mean that another
  // was added.
  EXPECT_EQ(CountOf(Bytes(xmp.XmlText()), Bytes("Description xmlns")), 1u);
  std::string value;
  ASSERT_TRUE(xmp.ReadProperty(kNsXmp, "Rating", value));
  EXPECT_EQ(value, "5");
  // -1 removes the property and leaves its description in place. That is why the first
  // DeleteSchema still finds something to delete and the second does not.
  xmp.SetXmpRating(-1);
  EXPECT_EQ(xmp.XmlText().find("Rating"), std::string::npos);
  EXPECT_EQ(xmp.XmpRating(), -1);
  EXPECT_TRUE(xmp.DeleteSchema(kNsXmp));
  EXPECT_FALSE(xmp.DeleteSchema(kNsXmp));
}

TEST(XmpData, PadsTowardsTheLimitAndWrapsThePacket) {
  // The padding fills the text up to 65502 bytes but never exceeds 2048: 60000 leaves room for
  // 5502 and gets 2048, 65000 gets 502, and longer texts get none. The wrapper is not part of this
  // sum and comes on top.
  struct Case {
    size_t length;
    size_t padding;
  } cases[] = {{60000, 2048}, {65000, 502}, {65502, 0}, {70000, 0}};
  const std::string begin = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\r\n";
  const std::string end = "\r\n<?xpacket end=\"w\"?>";
  for (const Case& c : cases) {
    // The two tags take 7 bytes, so the text is exactly c.length long.
    const std::string text = "<a>" + std::string(c.length - 7, 'x') + "</a>";
    const std::string packet = PadXmpPacket(text, kXmpPacketLimit);
    ASSERT_EQ(packet.size(), begin.size() + text.size() + c.padding + end.size()) << c.length;
    EXPECT_EQ(packet.substr(0, begin.size()), begin);
    EXPECT_EQ(packet.substr(packet.size() - end.size()), end);
    const std::string padding = packet.substr(begin.size() + text.size(), c.padding);
    // Each full padding line is 100 spaces and a line feed. 2048 bytes hold 20 such lines, 502
    // bytes hold 4, and the remainder is spaces without a line feed.
    EXPECT_EQ(std::count(padding.begin(), padding.end(), '\n'), std::ptrdiff_t(c.padding / 101));
    EXPECT_EQ(padding.find_first_not_of(" \n"), std::string::npos);
  }
  // Text that already has its wrapper comes back unchanged, so wrapping twice does no harm.
  EXPECT_EQ(PadXmpPacket("<?xpacket begin=\"\"?><a/><?xpacket end=\"w\"?>", 0), "<?xpacket begin=\"\"?><a/><?xpacket end=\"w\"?>");
}

TEST(XmpData, KeepsTheOptionalHeaderAndWritesOneWrapper) {
  TXmpData xmp;
  // The filter instruction stands between the packet start and the root element. It has to survive
  // a load and a save, while the old wrapper must not be carried along.
  const std::string packet = "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><?adobe-xap-filters esc=\"CR\"?>" +
                             Packet("") + "<?xpacket end='r'?>";
  ASSERT_TRUE(xmp.LoadXmpFromText(packet));
  const std::string text = xmp.BuildPacketText();
  // rfind with position 0 tests whether the text starts with the instruction, which also shows
  // that the old packet start is gone.
  EXPECT_EQ(text.rfind("<?adobe-xap-filters esc=\"CR\"?>\r\n", 0), 0u) << text;
  TBytes jpeg = Jpeg({});
  ASSERT_TRUE(AddTo(xmp, jpeg));
  EXPECT_EQ(CountOf(jpeg, Bytes("<?xpacket begin")), 1u);
  EXPECT_EQ(CountOf(jpeg, Bytes("<?xpacket end")), 1u);
  EXPECT_EQ(CountOf(jpeg, Bytes("adobe-xap-filters")), 1u);
}

TEST(XmpData, WritesTheSegmentInPlaceOfTheOldOneOrAfterExif) {
  // The explicit length is needed because the literal contains NUL bytes, at which a plain
  // conversion would stop.
  const TBytes exif = Segment(0xE1, Bytes(std::string_view("Exif\0\0MM", 8)));
  const TBytes app0 = Segment(0xE0, Bytes("JFIF"));
  const TBytes oldXmp = XmpSegment(Packet(""));
  TXmpData xmp;
  xmp.SetXmpRating(2);
  // The expected segment is made with the library's own text and padding, so this test judges
  // where the segment goes and not what is in it.
  const std::string text = PadXmpPacket(xmp.BuildPacketText(), kXmpPacketLimit);
  const TBytes fresh = XmpSegment(text);
  // An old XMP segment gives up its exact place, even when Exif comes later. Without one the new
  // segment follows Exif, and without Exif it goes before the DQT. If only a scan follows APP0,
  // the write is refused and the file stays as it was.
  struct Case {
    const char* what;
    TBytes before, after;
    bool ok;
  } cases[] = {
      {"replaces", Jpeg({app0, oldXmp, exif}), Jpeg({app0, fresh, exif}), true},
      {"after Exif", Jpeg({app0, exif}), Jpeg({app0, exif, fresh}), true},
      {"before the tables", Jpeg({app0}), Jpeg({app0, fresh}), true},
      {"nowhere", Concat({kSOI, app0, Segment(0xDA, {})}), Concat({kSOI, app0, Segment(0xDA, {})}), false},
  };
  for (const Case& c : cases) {
    TBytes jpeg = c.before;
    EXPECT_EQ(AddTo(xmp, jpeg), c.ok) << c.what;
    EXPECT_EQ(jpeg, c.after) << c.what;
  }
}

TEST(XmpData, IgnoresAnXmpSegmentTooShortForAPacket) {
  // The first two segments carry no packet at all and the third has only two bytes of one. None of
  // them may count as loaded.
  for (const TBytes& segment : {Segment(0xE1, Bytes(kXmpIdentifier)), Segment(0xE1, Bytes("http://ns.adobe.com/xap/1.0/")),
                                Segment(0xE1, Concat({Bytes(kXmpIdentifier), Bytes("<a")}))}) {
    const TBytes jpeg = Jpeg({segment});
    raster::TPxMemStream stream(jpeg);
    TXmpData xmp;
    EXPECT_FALSE(xmp.LoadXmpFromJpgStream(stream));
  }
}

// A packet that is there but does not parse sounds the beep once; no packet, an empty one
// and a good one are silent.
TEST(XmpData, APacketThatDoesNotParseBeeps) {
  int beeps = 0;
  // The handler holds a reference to the local counter, so it must be taken out again before the
  // test returns.
  platform::SetMessageBeep([&beeps] { ++beeps; });
  struct TCase {
    const char* What;
    TBytes Jpeg;
    bool Loaded;
    int Beeps;
  };
  const TCase cases[] = {
      {"no packet", Jpeg({Segment(0xE0, Bytes("JFIF"))}), false, 0},
      {"empty packet", Jpeg({Segment(0xE1, Bytes(kXmpIdentifier))}), false, 0},
      {"broken packet", Jpeg({XmpSegment("<x:xmpmeta><rdf:RDF>")}), false, 1},
      {"good packet", Jpeg({XmpSegment(Packet(""))}), true, 0},
  };
  for (const TCase& c : cases) {
    // Starting from zero for each case keeps a beep from one packet out of the next one's count.
    beeps = 0;
    raster::TPxMemStream stream(c.Jpeg);
    TXmpData xmp;
    EXPECT_EQ(xmp.LoadXmpFromJpgStream(stream), c.Loaded) << c.What;
    EXPECT_EQ(beeps, c.Beeps) << c.What;
  }
  // An empty handler replaces the one that refers to the counter, which is about to go out of
  // scope.
  platform::SetMessageBeep({});
}

// Packet sizes count UTF-8 bytes: 20,000 ideographs (60,000 bytes) fit one
// segment, 40,000 (120,000 bytes) do not and leave the file as it was.
TEST(XmpData, NonLatinPacketsFitTheSegmentLengthOrAreRefused) {
  testsupport::ScratchDir dir;
  const std::string path = dir.File("cjk.jpg");
  const bool tools = HaveTool(kConvert) && HaveTool(kExiftool);
  TBytes jpeg = Jpeg({Segment(0xE0, Bytes("JFIF"))});
  if (tools) {
    ASSERT_TRUE(MakeJpeg(path));
    jpeg = testsupport::ReadFileBytes(path);
  }
  // Kept for the comparison after the refused write. The same buffer then serves for the packet
  // that fits.
  const TBytes original = jpeg;
  TXmpData big;
  ASSERT_TRUE(big.LoadXmpFromText(DescriptionPacket(Cjk(40000))));
  EXPECT_FALSE(AddTo(big, jpeg));
  EXPECT_EQ(jpeg, original);

  TXmpData xmp;
  const std::string text = Cjk(20000);
  ASSERT_TRUE(xmp.LoadXmpFromText(DescriptionPacket(text)));
  ASSERT_TRUE(AddTo(xmp, jpeg));
  raster::TPxMemStream stream(jpeg);
  TXmpData back;
  ASSERT_TRUE(back.LoadXmpFromJpgStream(stream));
  EXPECT_EQ(DescriptionOf(back), text);
  // Everything above ran in process, on a synthetic file if need be; only the checks by exiftool
  // are left.
  if (!tools) TW_SKIP_MISSING("needs ImageMagick and exiftool");
  testsupport::WriteFileBytes(path, jpeg);
  // With -b the value is printed without a closing line feed, so it can be compared directly.
  EXPECT_EQ(Shell(std::string(kExiftool) + " -b -XMP-dc:Description '" + path + "'"), text);
  const std::string warnings = Shell(std::string(kExiftool) + " -validate -warning -a '" + path + "'", true);
  EXPECT_EQ(warnings.find("ength"), std::string::npos) << warnings;
  EXPECT_EQ(warnings.find("XMP"), std::string::npos) << warnings;
}

// A packet that fits only without its padding is written without it.
TEST(XmpData, DropsThePaddingWhenOnlyThePacketFits) {
  TXmpData xmp;
  // The markup adds about 300 bytes and the wrapper 76, which still fits. Padding the text up to
  // 65502 bytes would bring the packet to 65578, more than the 65535 that a segment length can
  // state.
  ASSERT_TRUE(xmp.LoadXmpFromText(DescriptionPacket(std::string(64500, 'p'))));
  TBytes jpeg = Jpeg({});
  ASSERT_TRUE(AddTo(xmp, jpeg));
  // One full padding line would be enough to show that the padding was written after all.
  EXPECT_EQ(CountOf(jpeg, Bytes(std::string(100, ' ') + "\n")), 0u);
  raster::TPxMemStream stream(jpeg);
  TXmpData back;
  ASSERT_TRUE(back.LoadXmpFromJpgStream(stream));
  EXPECT_EQ(DescriptionOf(back).size(), 64500u);
}

TEST(XmpData, SidecarsKeepTheirEncodingAndLargeTexts) {
  testsupport::ScratchDir dir;
  const std::string image = dir.File("photo.png"), sidecar = dir.File("photo.xmp");
  // These 120,000 bytes would be refused in a JPEG segment; a sidecar has no such length field.
  const std::string text = Cjk(40000);
  const TBytes utf16 = Utf8ToUtf16LE("\xEF\xBB\xBF" + DescriptionPacket(text));  // the mark becomes FF FE
  testsupport::WriteFileBytes(sidecar, utf16);
  TXmpData xmp;
  // The image itself is never created. The packet comes from the .xmp file with the same base
  // name, and External records that.
  ASSERT_TRUE(xmp.LoadXmpForFile(image));
  EXPECT_TRUE(xmp.External());
  EXPECT_EQ(DescriptionOf(xmp), text);
  xmp.SetXmpRating(4);
  // The call names the image, but since the packet came from the sidecar, the rating is saved
  // there. The first two bytes checked below show that it is still little-endian UTF-16.
  ASSERT_TRUE(xmp.UpdateRatings(image));
  const TBytes saved = testsupport::ReadFileBytes(sidecar);
  ASSERT_GE(saved.size(), 2u);
  EXPECT_EQ(saved[0], 0xFF);
  EXPECT_EQ(saved[1], 0xFE);
  TXmpData back;
  ASSERT_TRUE(back.LoadXmpFile(sidecar));
  EXPECT_EQ(DescriptionOf(back), text);
  EXPECT_EQ(back.XmpRating(), 4);

  // The limits apply beyond this object, so the old ones are saved first and restored before
  // anything else is loaded. Otherwise the check for the missing file could fail because of the
  // size limit.
  const raster::TPxDecodeLimits limits = raster::PxDecodeLimits();
  raster::TPxDecodeLimits small = limits;
  small.MaxBlobSize = 1000;
  raster::SetPxDecodeLimits(small);
  EXPECT_FALSE(back.LoadXmpFile(sidecar));
  raster::SetPxDecodeLimits(limits);
  EXPECT_FALSE(back.LoadXmpFile(dir.File("missing.xmp")));
}

TEST(XmpData, RefusesPacketsNestedTooDeeply) {
  std::string deep;
  for (int i = 0; i < 20000; ++i) deep += "<a>";
  TXmpData xmp;
  EXPECT_FALSE(xmp.LoadXmpFromText(Packet(deep)));  // unclosed as well
  // Now every element is closed, so only the depth of 20,000 levels can be the reason for the
  // refusal.
  for (int i = 0; i < 20000; ++i) deep += "</a>";
  EXPECT_FALSE(xmp.LoadXmpFromText(Packet(deep)));
  EXPECT_FALSE(xmp.HasXmp());
  // Ordinary nesting has to pass, or the limit would shut out real packets.
  EXPECT_TRUE(xmp.LoadXmpFromText(Packet("<rdf:Description><a><b><c>deep enough</c></b></a></rdf:Description>")));
}

TEST(XmpData, WritesTheRecordsOrientationAndSizeIntoPropertiesItHas) {
  TZefMetaData record;
  const std::string tiff = "<rdf:Description xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\"><tiff:Orientation>6</tiff:Orientation>"
                           "</rdf:Description><rdf:Description xmlns:exif=\"http://ns.adobe.com/exif/1.0/\">"
                           "<exif:PixelXDimension>4000</exif:PixelXDimension></rdf:Description>";
  ASSERT_TRUE(record.XmpData.LoadXmpFromText(Packet(tiff)));
  std::string text = record.XmpData.BuildPacketText();  // the record knows neither value yet
  EXPECT_NE(text.find("<tiff:Orientation>6<"), std::string::npos);
  EXPECT_NE(text.find("<exif:PixelXDimension>4000<"), std::string::npos);
  // XmpData takes these values from the record it belongs to. The packet has an orientation and a
  // width, which become 1 and 800. It has no height property, so the 600 is not written anywhere.
  record.ExifData().Orientation = 1;
  record.ImageData() = {800, 600};
  text = record.XmpData.BuildPacketText();
  EXPECT_NE(text.find("<tiff:Orientation>1<"), std::string::npos);
  EXPECT_NE(text.find("<exif:PixelXDimension>800<"), std::string::npos);
  EXPECT_EQ(text.find("PixelYDimension"), std::string::npos) << "not created";
}

TEST(XmpData, AssignCopiesTheTreeAndKeepsItsOwner) {
  TZefMetaData a, b;
  a.XmpData.SetXmpRating(3);
  // The tree is copied but the owner is not, so b's packet goes on taking its values from b.
  b.XmpData.Assign(a.XmpData);
  EXPECT_EQ(b.XmpData.Owner(), &b);
  EXPECT_EQ(b.XmpData.XmpRating(), 3);
  EXPECT_EQ(b.XmpData.XmlText(), a.XmpData.XmlText());
  // If both objects shared one tree, this change would show up in a as well.
  b.XmpData.SetXmpRating(1);  // works on its own tree
  EXPECT_EQ(a.XmpData.XmpRating(), 3);
  std::string value;
  ASSERT_TRUE(a.XmpData.ReadProperty(kNsXmp, "Rating", value));
  EXPECT_EQ(value, "3");
}

TEST(XmpData, WritesRatingsIntoAnExistingExifDirectory) {
  const TExifRatings ratings{4, 75, 9, 9};
  // Runs everything in both byte orders, with MM for big-endian and II for little-endian; the
  // helpers below build their numbers accordingly.
  for (bool big : {true, false}) {
    auto u16 = [&](uint16_t v) { return big ? TBytes{uint8_t(v >> 8), uint8_t(v)} : TBytes{uint8_t(v), uint8_t(v >> 8)}; };
    auto u32 = [&](uint32_t v) { return big ? Concat({u16(uint16_t(v >> 16)), u16(uint16_t(v))}) : Concat({u16(uint16_t(v)), u16(uint16_t(v >> 16))}); };
    // A directory entry takes 12 bytes: tag 2, type 2, count 4 and value 4. The value therefore
    // starts 8 bytes into the entry.
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t count) { return Concat({u16(tag), u16(type), u32(count), u32(0)}); };
    // The directory offset 8 counts from the byte order mark, not from the start of the segment,
    // so the directory follows the header directly.
    const TBytes head = Concat({Bytes(std::string_view("Exif\0\0", 6)), Bytes(big ? "MM" : "II"), u16(42), u32(8)});
    const TBytes good = Concat({head, u16(3), entry(0x10F, 2, 4), entry(18246, 3, 1), entry(18249, 3, 1), u32(0)});
    TBytes jpeg = Jpeg({Segment(0xE1, good)});
    ASSERT_TRUE(WriteExifRatings(jpeg, ratings));
    // SOI 2, marker and length 4, "Exif" with two NULs 6, header 8, entry count 2, the first entry
    // 12 and then 8 bytes into the second give offset 42. The percent value lies one entry
    // further, 12 bytes on.
    const size_t value0 = 2 + 4 + 6 + 8 + 2 + 12 + 8;  // the Rating entry's value field
    // Type 3 is a 16-bit number and fills the first two bytes of the four-byte value field in
    // either byte order.
    EXPECT_EQ(TBytes(jpeg.begin() + value0, jpeg.begin() + value0 + 2), u16(4));
    EXPECT_EQ(TBytes(jpeg.begin() + value0 + 12, jpeg.begin() + value0 + 14), u16(75));

    // Type 4 is a 32-bit number. A rating entry of that type is refused and not overwritten.
    const TBytes wrongType = Concat({head, u16(1), entry(18246, 4, 1), u32(0)});
    TBytes bad = Jpeg({Segment(0xE1, wrongType)});
    EXPECT_FALSE(WriteExifRatings(bad, ratings));
    // The count announces 40 entries and only one follows. The call still answers true, whereas a
    // directory offset of 5000, far outside the segment, answers false.
    const TBytes cut = Concat({head, u16(40), entry(0x10F, 2, 4)});  // the directory runs past the segment
    TBytes short_ = Jpeg({Segment(0xE1, cut)});
    EXPECT_TRUE(WriteExifRatings(short_, ratings));
    TBytes badOffset = Jpeg({Segment(0xE1, Concat({Bytes(std::string_view("Exif\0\0", 6)), Bytes(big ? "MM" : "II"), u16(42), u32(5000)}))});
    EXPECT_FALSE(WriteExifRatings(badOffset, ratings));
  }
}

// Rating 4 stars written into a real JPEG reads back in other programs as
// XMP Rating 4 and RatingPercent 75, first through a new Exif block, then
// through the existing one.
TEST(XmpData, UpdateRatingsWritesWhereOtherProgramsLook) {
  if (!HaveTool(kConvert) || !HaveTool(kExiftool)) TW_SKIP_MISSING("needs ImageMagick and exiftool");
  testsupport::ScratchDir dir;
  // The capital extension has to be recognised as JPEG too.
  const std::string path = dir.File("rated.JPG");
  ASSERT_TRUE(MakeJpeg(path));
  // Both cases work on the same file, so the second must replace what the first wrote. Two stars
  // correspond to 25 percent, four to 75.
  struct Case {
    int stars;
    const char* expected;
  } cases[] = {{4, "4\n75\n4\n75\n"}, {2, "2\n25\n2\n25\n"}};
  for (const Case& c : cases) {
    TZefMetaData record;
    // The result is not checked: the new picture of the first pass need not contain a packet, and
    // SetRating works on an empty object.
    record.XmpData.LoadXmpForFile(path);
    record.SetRating(c.stars);
    ASSERT_TRUE(record.XmpData.UpdateRatings(path));
    EXPECT_EQ(Shell(std::string(kExiftool) + " -s3 -XMP:Rating -XMP-microsoft:RatingPercent -EXIF:Rating "
                    "-EXIF:RatingPercent '" + path + "'"), c.expected);
    const std::string warnings = Shell(std::string(kExiftool) + " -validate -warning -a '" + path + "'", true);
    EXPECT_EQ(warnings.find("ength"), std::string::npos) << warnings;
    EXPECT_EQ(warnings.find("URI"), std::string::npos) << warnings;
  }
  const TBytes file = testsupport::ReadFileBytes(path);
  // After two updates a second identifier would mean that a segment was added instead of replaced.
  EXPECT_EQ(CountOf(file, Bytes(kXmpIdentifier)), 1u);
  EXPECT_EQ(Shell(std::string(kConvert) + " '" + path + "' -format %wx%h info:"), "16x16");
}
