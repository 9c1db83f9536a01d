#include "output/xmlwriter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/fixture.h"

namespace {

// A document "score" holding the fragments, ended before, in their order;
// whether its writer reports that all went out.
bool write_document(const std::string& path, const std::vector<XmlWriter*>& fragments) {
  FILE* stream = std::fopen(path.c_str(), "wb");
  if (stream == nullptr) {
    ADD_FAILURE() << "cannot create " << path;
    return false;
  }
  XmlWriter document;
  xml_open_document(&document, stream, "score", "-//Test//EN", "test.dtd");
  xml_start(&document, "score");
  for (XmlWriter* fragment : fragments) xml_copy_fragment(&document, fragment);
  const bool written = xml_close(&document);
  std::fclose(stream);
  return written;
}

// A fragment held in memory as long as it can be; its work file, once made,
// is `path`.
void open_fragment(XmlWriter* fragment, const std::string& path) {
  xml_open_fragment(fragment, [path] { return path.c_str(); });
}

// A fragment that can have no work file.
void open_held_fragment(XmlWriter* fragment) {
  xml_open_fragment(fragment, [] { return static_cast<const char*>(nullptr); });
}

// Enough elements for a fragment to outgrow its memory and be written out
// many times on the way.
constexpr int MANY_ELEMENTS = 20000;

void write_numbers(XmlWriter* fragment, int count) {
  xml_start(fragment, "part");
  for (int i = 0; i < count; ++i) xml_element(fragment, "n", i);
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
      {"\xc0\xaf", "??"},                          // an overlong form of '/'
      {"\xef\xbf\xbe", "???"},                     // U+FFFE, no XML character
      {"\xf0\x9d\x84\x9e", "\xf0\x9d\x84\x9e"},    // U+1D11E, the G clef
  };
  for (const Case& c : cases) EXPECT_EQ(xml_safe_text(c.in), c.out) << c.in;
}

TEST(XmlText, TheWriterEscapesWhatItIsGiven) {
  std::string dir = make_temp_dir();
  XmlWriter fragment;
  open_held_fragment(&fragment);
  xml_start(&fragment, "part");
  xml_attribute(&fragment, "id", "a\"<b>&");
  xml_element(&fragment, "name", "R&B <live>\x01");
  ASSERT_TRUE(xml_end_fragment(&fragment));

  const std::string whole = dir + "/whole.xml";
  ASSERT_TRUE(write_document(whole, {&fragment}));
  const std::string text = read_file(whole);
  EXPECT_NE(text.find("<part id=\"a&quot;&lt;b&gt;&amp;\">"), std::string::npos) << text;
  EXPECT_NE(text.find("<name>R&amp;B &lt;live&gt;?</name>"), std::string::npos) << text;
  std::remove(whole.c_str());
  std::remove(dir.c_str());
}

// The document holds each fragment on lines of its own, indented as written.
TEST(XmlText, ADocumentHoldsItsFragmentsLineByLine) {
  std::string dir = make_temp_dir();
  XmlWriter fragments[2];
  for (XmlWriter& fragment : fragments) {
    open_held_fragment(&fragment);
    xml_start(&fragment, "part");
    xml_empty(&fragment, "chord");
    ASSERT_TRUE(xml_end_fragment(&fragment));
  }
  const std::string whole = dir + "/whole.xml";
  ASSERT_TRUE(write_document(whole, {&fragments[0], &fragments[1]}));
  EXPECT_EQ(read_file(whole),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
            "<!DOCTYPE score\nPUBLIC \"-//Test//EN\"\n       \"test.dtd\">\n"
            "<score>\n"
            "<part>\n  <chord/>\n</part>\n"
            "<part>\n  <chord/>\n</part>\n"
            "</score>\n");
  std::remove(whole.c_str());
  std::remove(dir.c_str());
}

// A short fragment never makes its work file; a long one goes on in it, and
// the document joins both line by line.
TEST(XmlText, AShortFragmentStaysInMemoryAndALongOneGoesToItsWorkFile) {
  std::string dir = make_temp_dir();
  const std::string work = dir + "/work.xml";
  XmlWriter in_file, held;
  open_fragment(&in_file, work);
  open_held_fragment(&held);
  write_numbers(&in_file, MANY_ELEMENTS);
  write_numbers(&held, 200);
  ASSERT_TRUE(xml_end_fragment(&in_file));
  ASSERT_TRUE(xml_end_fragment(&held));
  EXPECT_NE(read_file(work).find("<n>19999</n>\n</part>"), std::string::npos);

  XmlWriter short_one;
  open_fragment(&short_one, dir + "/never.xml");
  write_numbers(&short_one, 200);
  ASSERT_TRUE(xml_end_fragment(&short_one));
  EXPECT_NE(access((dir + "/never.xml").c_str(), F_OK), 0);

  const std::string whole = dir + "/whole.xml";
  ASSERT_TRUE(write_document(whole, {&in_file, &held}));
  const std::string text = read_file(whole);
  const std::string numbers = text.substr(text.find("<part>"));
  EXPECT_NE(numbers.find("<n>19999</n>\n</part>\n<part>\n  <n>0</n>"), std::string::npos);
  EXPECT_NE(numbers.find("<n>199</n>\n</part>\n</score>\n"), std::string::npos);
  xml_discard(&short_one);
  for (const std::string& path : {work, whole}) std::remove(path.c_str());
  std::remove(dir.c_str());
}

TEST(XmlText, AWorkFileReplacesWhatItHeld) {
  std::string dir = make_temp_dir();
  const std::string work = dir + "/work.xml";
  write_file(work, std::string(5000, 'x'));
  XmlWriter fragment;
  open_fragment(&fragment, work);
  write_numbers(&fragment, MANY_ELEMENTS);
  ASSERT_TRUE(xml_end_fragment(&fragment));
  const std::string text = read_file(work);
  EXPECT_EQ(text.rfind("<part>\n  <n>0</n>", 0), 0u);
  EXPECT_EQ(text.find('x'), std::string::npos);
  xml_discard(&fragment);
  std::remove(work.c_str());
  std::remove(dir.c_str());
}

TEST(XmlText, TwoFragmentsKeepTheOrderOfTheirCalls) {
  std::string dir = make_temp_dir();
  const std::string paths[2] = {dir + "/a.xml", dir + "/b.xml"};
  XmlWriter parts[2];
  for (int p = 0; p < 2; ++p) {
    open_fragment(&parts[p], paths[p]);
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
  for (XmlWriter& part : parts) ASSERT_TRUE(xml_end_fragment(&part));

  const std::string whole = dir + "/whole.xml";
  ASSERT_TRUE(write_document(whole, {&parts[0], &parts[1]}));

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

TEST(XmlText, WhatCannotBeWrittenOrCopiedIsAFailure) {
  std::string dir = make_temp_dir();
  // Every write to /dev/full fails.
  XmlWriter full;
  open_fragment(&full, "/dev/full");
  write_numbers(&full, MANY_ELEMENTS);
  EXPECT_FALSE(xml_end_fragment(&full));
  xml_discard(&full);
  // A long fragment that can have no work file.
  XmlWriter no_file;
  open_held_fragment(&no_file);
  write_numbers(&no_file, MANY_ELEMENTS);
  EXPECT_FALSE(xml_end_fragment(&no_file));
  xml_discard(&no_file);
  // A work file gone before it is copied.
  const std::string work = dir + "/work.xml";
  XmlWriter gone;
  open_fragment(&gone, work);
  write_numbers(&gone, MANY_ELEMENTS);
  ASSERT_TRUE(xml_end_fragment(&gone));
  std::remove(work.c_str());
  const std::string whole = dir + "/whole.xml";
  EXPECT_FALSE(write_document(whole, {&gone}));
  std::remove(whole.c_str());
  std::remove(dir.c_str());
}

TEST(XmlText, ADiscardedFragmentWritesNothingMore) {
  std::string dir = make_temp_dir();
  const std::string work = dir + "/work.xml";
  XmlWriter fragment;
  open_fragment(&fragment, work);
  write_numbers(&fragment, MANY_ELEMENTS);
  xml_discard(&fragment);
  // Let go of: nothing is written to it any more, and it ends as a failure.
  const std::string left = read_file(work);
  EXPECT_EQ(left.find("</part>"), std::string::npos);
  EXPECT_FALSE(xml_end_fragment(&fragment));
  EXPECT_EQ(read_file(work), left);
  std::remove(work.c_str());
  std::remove(dir.c_str());
}

}  // namespace
