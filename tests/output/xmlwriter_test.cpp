#include "output/xmlwriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fixture.h"

namespace {

// A document "score" holding the fragments' files in their order; whether
// its writer reports that all went out.
bool write_document(const std::string& path, const std::vector<std::string>& fragments) {
  FILE* stream = std::fopen(path.c_str(), "wb");
  if (stream == nullptr) {
    ADD_FAILURE() << "cannot create " << path;
    return false;
  }
  XmlWriter document;
  bool written = xml_open_document(&document, stream, "score", "-//Test//EN", "test.dtd");
  xml_start(&document, "score");
  for (const std::string& fragment : fragments) xml_copy_file(&document, fragment.c_str());
  written = xml_close(&document) && written;
  std::fclose(stream);
  return written;
}

TEST(XmlText, OnlyCharactersXmlAllowsAreKept) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"Piano <1> & \"2\"", "Piano <1> & \"2\""},  // escaped by the writer, kept here
      {"さくら", "さくら"},
      {"a\x01" "b\x1f" "c", "a?b?c"},              // control characters
      {"tab\tand\nline", "tab\tand\nline"},
      {"\xff\xfe", "??"},                          // not UTF-8
      {"\xe3\x81", "??"},                          // a character cut short
      {"\xed\xa0\x80", "???"},                     // a surrogate
  };
  for (const Case& c : cases) EXPECT_EQ(xml_safe_text(c.in), c.out) << c.in;
}

TEST(XmlText, TheWriterEscapesWhatItIsGiven) {
  std::string dir = make_temp_dir();
  const std::string part = dir + "/part.xml";
  XmlWriter fragment;
  ASSERT_TRUE(xml_open_fragment(&fragment, part.c_str()));
  xml_start(&fragment, "part");
  xml_attribute(&fragment, "id", "a\"<b>&");
  xml_element(&fragment, "name", "R&B <live>");
  ASSERT_TRUE(xml_close(&fragment));

  const std::string whole = dir + "/whole.xml";
  ASSERT_TRUE(write_document(whole, {part}));
  const std::string text = read_file(whole);
  EXPECT_NE(text.find("<part id=\"a&quot;&lt;b&gt;&amp;\">"), std::string::npos) << text;
  EXPECT_NE(text.find("<name>R&amp;B &lt;live&gt;</name>"), std::string::npos) << text;
  EXPECT_NE(text.find("<!DOCTYPE score"), std::string::npos) << text;
  EXPECT_NE(text.find("</score>"), std::string::npos) << text;
  std::remove(part.c_str());
  std::remove(whole.c_str());
  std::remove(dir.c_str());
}

TEST(XmlText, AFragmentThatCannotBeCopiedIsAFailure) {
  std::string dir = make_temp_dir();
  const std::string whole = dir + "/whole.xml";
  EXPECT_FALSE(write_document(whole, {dir + "/missing.xml"}));
  std::remove(whole.c_str());
  std::remove(dir.c_str());
}

TEST(XmlText, AFragmentReplacesWhatItsFileHeld) {
  std::string dir = make_temp_dir();
  const std::string part = dir + "/part.xml";
  write_file(part, std::string(5000, 'x'));
  XmlWriter fragment;
  ASSERT_TRUE(xml_open_fragment(&fragment, part.c_str()));
  xml_start(&fragment, "part");
  xml_element(&fragment, "n", 1);
  ASSERT_TRUE(xml_close(&fragment));
  EXPECT_EQ(read_file(part), "<part>\n  <n>1</n>\n</part>\n");
  std::remove(part.c_str());
  std::remove(dir.c_str());
}

// Enough calls for the output to be written out many times on the way.
constexpr int MANY_ELEMENTS = 20000;

TEST(XmlText, TwoWritersKeepTheOrderOfTheirCallsOverManyWrites) {
  std::string dir = make_temp_dir();
  const std::string paths[2] = {dir + "/a.xml", dir + "/b.xml"};
  XmlWriter parts[2];
  for (int p = 0; p < 2; ++p) {
    ASSERT_TRUE(xml_open_fragment(&parts[p], paths[p].c_str()));
    xml_start(&parts[p], "part");
  }
  for (int i = 0; i < MANY_ELEMENTS; ++i) {
    for (int p = 0; p < 2; ++p) {
      xml_start(&parts[p], "n");
      xml_attribute(&parts[p], "p", p);
      xml_text(&parts[p], std::to_string(i));
      xml_end(&parts[p]);
    }
  }
  for (XmlWriter& part : parts) ASSERT_TRUE(xml_close(&part));

  const std::string whole = dir + "/whole.xml";
  ASSERT_TRUE(write_document(whole, {paths[0], paths[1]}));

  const std::string text = read_file(whole);
  size_t at = 0;
  for (int p = 0; p < 2; ++p) {
    for (int i = 0; i < MANY_ELEMENTS; ++i) {
      const std::string element = "<n p=\"" + std::to_string(p) + "\">" + std::to_string(i) + "</n>";
      at = text.find(element, at);
      ASSERT_NE(at, std::string::npos) << element;
    }
  }
  EXPECT_NE(text.find("</part>", at), std::string::npos);
  EXPECT_NE(text.find("</score>", at), std::string::npos);
  for (const std::string& path : paths) std::remove(path.c_str());
  std::remove(whole.c_str());
  std::remove(dir.c_str());
}

TEST(XmlText, AWriteThatFailsMakesTheCloseAFailure) {
  // Every write to /dev/full fails: one while the elements come, or only the
  // last one at the close.
  for (int elements : {MANY_ELEMENTS, 1}) {
    XmlWriter full;
    ASSERT_TRUE(xml_open_fragment(&full, "/dev/full"));
    xml_start(&full, "part");
    for (int i = 0; i < elements; ++i) xml_element(&full, "n", i);
    EXPECT_FALSE(xml_close(&full)) << elements;
  }
}

TEST(XmlText, ADiscardedWriterWritesNothingMore) {
  std::string dir = make_temp_dir();
  const std::string part = dir + "/part.xml";
  XmlWriter fragment;
  ASSERT_TRUE(xml_open_fragment(&fragment, part.c_str()));
  xml_start(&fragment, "part");
  for (int i = 0; i < MANY_ELEMENTS; ++i) xml_element(&fragment, "n", i);
  xml_discard(&fragment);
  // Let go of: nothing is written to it any more, and it closes as a failure.
  const std::string left = read_file(part);
  EXPECT_EQ(left.find("</part>"), std::string::npos);
  EXPECT_FALSE(xml_close(&fragment));
  EXPECT_EQ(read_file(part), left);
  std::remove(part.c_str());
  std::remove(dir.c_str());
}

// The document holds each fragment on lines of its own, indented as written.
TEST(XmlText, ADocumentHoldsItsFragmentsLineByLine) {
  std::string dir = make_temp_dir();
  const std::string paths[2] = {dir + "/a.xml", dir + "/b.xml"};
  for (int p = 0; p < 2; ++p) {
    XmlWriter fragment;
    ASSERT_TRUE(xml_open_fragment(&fragment, paths[p].c_str()));
    xml_start(&fragment, "part");
    xml_empty(&fragment, "chord");
    ASSERT_TRUE(xml_close(&fragment));
  }
  const std::string whole = dir + "/whole.xml";
  ASSERT_TRUE(write_document(whole, {paths[0], paths[1]}));
  EXPECT_EQ(read_file(whole),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
            "<!DOCTYPE score\nPUBLIC \"-//Test//EN\"\n       \"test.dtd\">\n"
            "<score>\n"
            "<part>\n  <chord/>\n</part>\n"
            "<part>\n  <chord/>\n</part>\n"
            "</score>\n");
  for (const std::string& path : paths) std::remove(path.c_str());
  std::remove(whole.c_str());
  std::remove(dir.c_str());
}

}  // namespace
