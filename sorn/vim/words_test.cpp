#include "sorn/vim/words.hpp"

#include <gtest/gtest.h>

#include "sorn/vim/testing/host.hpp"

namespace sorn::vim {
namespace {

using testing::ChunkedText;
using testing::StringText;

TEST(Words, Classes) {
  StringText t("a_1 .\t\xC2\xA0\r\xC3\xA9");
  EXPECT_EQ(wordClass(t, 0, false), 2);
  EXPECT_EQ(wordClass(t, 1, false), 2);
  EXPECT_EQ(wordClass(t, 3, false), 0);
  EXPECT_EQ(wordClass(t, 4, false), 1);
  EXPECT_EQ(wordClass(t, 4, true), 1);
  EXPECT_EQ(wordClass(t, 5, false), 0);
  EXPECT_EQ(wordClass(t, 6, false), 1);  // a no-break space is no blank
  EXPECT_EQ(wordClass(t, 8, false), 1);  // nor is a carriage return
  EXPECT_EQ(wordClass(t, 9, false), 2);
  EXPECT_EQ(wordClass(t, 99, false), 0);
  EXPECT_EQ(wordClass(t, -1, false), 0);
}

TEST(Words, ForwardStopsAtLineEndForOperators) {
  StringText t("foo bar\n  baz");
  EXPECT_EQ(wordForward(t, 4, 1, false, false), 10);
  EXPECT_EQ(wordForward(t, 4, 1, false, true), 8);
  EXPECT_EQ(wordForward(t, 4, 2, false, true), 13);  // only the last count stops
  EXPECT_EQ(wordEnd(t, 0, 1, false, true), 2);       // stay: ends in the current word
  EXPECT_EQ(wordEnd(t, 2, 1, false, true), 2);
  EXPECT_EQ(wordEnd(t, 2, 1, false, false), 6);
  // Huge counts stop at the text's ends.
  EXPECT_EQ(wordForward(t, 0, 999'999'999, false, false), 13);
  EXPECT_EQ(wordBack(t, 12, 999'999'999, false), 0);
  EXPECT_EQ(wordEndBack(t, 12, 999'999'999, false), 0);
}

TEST(Words, FindRepeatsDoNotStayPut) {
  StringText t("axbxc");
  EXPECT_EQ(findChar(t, 0, 1, "tx", false), 0);
  EXPECT_EQ(findChar(t, 0, 1, "tx", true), 2);
  EXPECT_EQ(findChar(t, 4, 1, "Tx", false), 4);
  EXPECT_EQ(findChar(t, 4, 1, "Tx", true), 2);
  EXPECT_EQ(findChar(t, 0, 3, "fx", false), std::nullopt);
  EXPECT_EQ(findChar(t, 0, 1, "f", false), std::nullopt);
  EXPECT_EQ(findChar(t, 0, 1, "qx", false), std::nullopt);
}

TEST(Words, BracketScansOverChunks) {
  std::string body = "(" + std::string(10000, 'x') + "[)]" + std::string(9000, 'y') + ")";
  ChunkedText t(body, 333);
  int64_t last = static_cast<int64_t>(body.size()) - 1;
  EXPECT_EQ(closer(t, 0, '(', ')'), 10002);
  EXPECT_EQ(outer(t, last, 1, '(', ')'), -1);  // the ")" inside closed the first "("
  EXPECT_EQ(outerClose(t, 5, 1, '[', ']'), -1);  // the pair after is matched
  EXPECT_EQ(outerClose(t, 10001, 1, '[', ']'), 10003);
  EXPECT_EQ(outer(t, 10003, 1, '[', ']'), 10001);
  EXPECT_EQ(match(t, 10001), 10003);
  EXPECT_EQ(match(t, 1), 10003);  // the first bracket from the cursor is the "["
  StringText none("abc");
  EXPECT_EQ(match(none, 0), std::nullopt);
}

TEST(Words, SentencesAndParagraphs) {
  EXPECT_TRUE(sentenceEnd("Hi.", 2));
  EXPECT_TRUE(sentenceEnd("(Hi!) x", 3));
  EXPECT_TRUE(sentenceEnd("'Hi?'\tx", 3));
  EXPECT_FALSE(sentenceEnd("e.g.x", 1));
  EXPECT_FALSE(sentenceEnd("abc", 1));

  StringText t("One. (Two!) three\nfour.\n\n\nnext");
  std::vector<seg> s = segments(t, 0);
  ASSERT_EQ(s.size(), 5u);
  EXPECT_EQ(s[0].start, 0);
  EXPECT_EQ(s[0].end, 4);
  EXPECT_TRUE(s[1].blank);
  EXPECT_EQ(s[2].start, 5);
  EXPECT_EQ(s[2].end, 11);
  EXPECT_EQ(s[4].start, 12);
  EXPECT_EQ(s[4].end, 23);

  EXPECT_EQ(paragraph(t, 0, 1, false), (std::pair<int64_t, int64_t>{0, 23}));
  EXPECT_EQ(paragraph(t, 24, 1, false), (std::pair<int64_t, int64_t>{24, 25}));
  EXPECT_EQ(paragraph(t, 0, 1, true), (std::pair<int64_t, int64_t>{0, 25}));
  EXPECT_EQ(paragraph(t, 0, 2, false), (std::pair<int64_t, int64_t>{0, 25}));
  // Around with the text ending early takes the blank lines above instead.
  EXPECT_EQ(paragraph(t, 27, 1, true), (std::pair<int64_t, int64_t>{24, 30}));
  // A count the text cannot fill finds nothing, as do blank lines at the end
  // with no paragraph after them for the around form.
  EXPECT_FALSE(paragraph(t, 0, 4, false));
  EXPECT_FALSE(paragraph(t, 0, 3, true));
  EXPECT_EQ(paragraph(t, 0, 2, true), (std::pair<int64_t, int64_t>{0, 30}));
  EXPECT_FALSE(paragraph(StringText("a\n\n"), 2, 1, true));
  EXPECT_EQ(paragraph(t, 0, 3, false), (std::pair<int64_t, int64_t>{0, 30}));

  EXPECT_EQ(sentenceForward(t, 0, 2), 12);
  EXPECT_EQ(sentenceForward(t, 0, 999), 30);
  EXPECT_EQ(sentenceBack(t, 30, 999), 0);
  EXPECT_EQ(paragraphForward(t, 0, 1), 24);
  EXPECT_EQ(paragraphForward(t, 0, 2), 30);
  EXPECT_EQ(paragraphBack(t, 27, 1), 25);
  EXPECT_EQ(paragraphBack(t, 27, 2), 0);
}

}  // namespace
}  // namespace sorn::vim

namespace sorn::vim {
namespace {

// One long paragraph: counted sentence steps walk it once, not once per step.
TEST(Words, CountedSentenceStepsInALongParagraph) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "Go. ";
  text += "\n\nEnd.";
  testing::StringText t(text);
  EXPECT_EQ(sentenceForward(t, 0, 19999), 19999 * 4);
  EXPECT_EQ(sentenceForward(t, 0, 20000), 80001);  // the line after the paragraph
  EXPECT_EQ(sentenceForward(t, 0, 20001), 80002);
  EXPECT_EQ(sentenceForward(t, 0, 999'999'999), static_cast<int64_t>(text.size()));
  EXPECT_EQ(sentenceBack(t, 79997, 3), 79988);
  EXPECT_EQ(sentenceBack(t, 19999 * 4, 19999), 0);
}

}  // namespace
}  // namespace sorn::vim
