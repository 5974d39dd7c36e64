/*
 * Checks two exchanges with other editors: handing a reel over by writing it into the sibling's
 * projects folder, and reading an XML file after checking its name, size, kind and encoding. The
 * refusal sentences are compared in full because they tell the user which check failed.
 */
#include <sys/stat.h>

#include "projects/store.hpp"
#include "store_fixture.hpp"

namespace kavra::projects::testing {
namespace {

TEST_F(StoreTest, ReelsAreHandedToTheSiblingEditor) {
  fs::path expected = root / "data" / "com.razozadud.kavra" / "projects" / "reel-1.json";
  EXPECT_EQ(ok("send_to_kavra", {{"id", "reel-1"}, {"json", "{\"a\":1}"}}), expected.string());
  // Sending the same id again replaces the earlier file and answers the same path.
  EXPECT_EQ(ok("send_to_kavra", {{"id", "reel-1"}, {"json", "{\"a\":2}"}}), expected.string());
  EXPECT_EQ(read(expected), "{\"a\":2}");
  // The finished file must not leave a partial one beside it.
  EXPECT_FALSE(fs::exists(expected.string() + ".part"));
  for (const char* id : {"../reel", "", "reel 1"})
    EXPECT_EQ(error("send_to_kavra", {{"id", id}, {"json", "{}"}}), "That reel has an invalid name.") << id;
}

TEST_F(StoreTest, XmlFilesAreCheckedBeforeTheyAreRead) {
  const std::string xml = "<?xml version=\"1.0\"?><xmeml version=\"5\"/>";
  write(root / "a.XML", xml);
  write(root / "b.Xml", xml);
  write(root / "c.xmeml", xml);
  write(root / "d.xml.txt", xml);
  write(root / "xml", xml);
  // In UTF-8 the byte e9 must be followed by two continuation bytes; here "<" follows, so the text
  // is refused.
  write(root / "latin1.xml", "<a>caf\xe9</a>");
  fs::create_directories(root / "folder.xml");
  ASSERT_EQ(::mkfifo((root / "pipe.xml").c_str(), 0600), 0);  // must not wait for a writer
  write(root / "limit.xml", "");
  // Grows the file to exactly the limit with zero bytes, which are valid UTF-8. This size is still
  // read, and one byte more is refused.
  fs::resize_file(root / "limit.xml", kMaxXmlBytes);
  write(root / "over.xml", "");
  fs::resize_file(root / "over.xml", kMaxXmlBytes + 1);

  EXPECT_EQ(ok("read_xml_file", {{"path", (root / "a.XML").string()}}), xml);
  EXPECT_EQ(ok("read_xml_file", {{"path", (root / "b.Xml").string()}}), xml);
  EXPECT_EQ(ok("read_xml_file", {{"path", (root / "limit.xml").string()}}).get<std::string>().size(), kMaxXmlBytes);
  struct Case {
    const char* name;
    const char* sentence;
  };
  const Case cases[] = {
      {"c.xmeml", "Pick a Premiere Pro XML file (.xml)."},
      {"d.xml.txt", "Pick a Premiere Pro XML file (.xml)."},
      {"xml", "Pick a Premiere Pro XML file (.xml)."},
      {"missing.xml", "That XML file is missing or too big to open."},
      {"over.xml", "That XML file is missing or too big to open."},
      {"folder.xml", "We couldn't read that file (Is a directory)."},
      {"pipe.xml", "We couldn't read that file (Not a regular file)."},
      {"latin1.xml", "We couldn't read that file (stream did not contain valid UTF-8)."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(error("read_xml_file", {{"path", (root / c.name).string()}}), c.sentence) << c.name;
}

}  // namespace
}  // namespace kavra::projects::testing
