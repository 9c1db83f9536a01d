#include "output/xmlwriter.h"

#include <gtest/gtest.h>

#include <string>

#include "support/fixture.h"

namespace {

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
  FILE* stream = std::fopen(whole.c_str(), "wb");
  ASSERT_NE(stream, nullptr);
  XmlWriter document;
  ASSERT_TRUE(xml_open_document(&document, stream, "score", "-//Test//EN", "test.dtd"));
  xml_start(&document, "score");
  xml_copy_file(&document, part.c_str());
  ASSERT_TRUE(xml_close(&document));
  std::fclose(stream);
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
  FILE* stream = std::fopen(whole.c_str(), "wb");
  ASSERT_NE(stream, nullptr);
  XmlWriter document;
  ASSERT_TRUE(xml_open_document(&document, stream, "score", "-//Test//EN", "test.dtd"));
  xml_start(&document, "score");
  xml_copy_file(&document, (dir + "/missing.xml").c_str());
  EXPECT_FALSE(xml_close(&document));
  std::fclose(stream);
  std::remove(whole.c_str());
  std::remove(dir.c_str());
}

}  // namespace
