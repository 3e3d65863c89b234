/*
 * Checks the keyword tables that turn words in settings and options into numbers and back.
 * KeywordToValue must match a whole word in any case and give 0 for anything else, including
 * untrimmed text, numbers, empty text, unknown table ids and tables that only turn numbers into
 * words. ValueToKeyword gives the first word listed for a number in lower case, or an empty
 * string. The last test walks every table id and checks the word data itself.
 */
#include "settings/keywords.h"

#include <gtest/gtest.h>

namespace pictavon {
namespace {

// Every miss gives 0, so here a miss looks the same as a word whose number is 0; the rows that
// expect 0 only prove that no other number came back.
TEST(KeywordToValue, MatchesWholeWordsInAnyCase) {
  struct Case {
    int table;
    const char* text;
    int expected;
  };
  const Case cases[] = {
      {kResizeAlgorithmKeywords, "LANCZOS", 5},
      {kResizeAlgorithmKeywords, "lanczos", 5},
      {kResizeAlgorithmKeywords, "LaNcZoS", 5},
      {kResizeAlgorithmKeywords, "LANCZOS3", 0},  // not a prefix match
      {kResizeAlgorithmKeywords, " LANCZOS", 0},  // callers trim
      {kRawLoadAsKeywords, "48HS", 4},
      {kRawLoadAsKeywords, "48hs", 4},
      {kRawLoadAsKeywords, "48", 5},
      {kRawLoadAsKeywords, "16", 2},
      {kChromaKeywords, "2", 0},  // numbers do not stand in for keywords
      {kCompressionKeywords, "DEFLATE", 4},
      {kCompressionKeywords, "B44", 4},
      {kCompressionKeywords, "ZLIB9", 3},
      {kCompressionKeywords, "logluv", 8},
      {kFontEffectKeywords, "STRIKETHROUGHT", 2},
      {kFontEffectKeywords, "STRIKETHROUGH", 0},
      {kPositionKeywords, "bottomright", 8},
      {kTimestampKeywords, "custom", 2},
      {kFrameTypeKeywords, "SOLID", 0},  // number-to-word tables take no words
      {kWatermarkTypeKeywords, "IMAGE", 0},
      {kSizeModeKeywords, "FIXED", 0},
      {kSizeModeKeywords, "ANYTHING", 0},
      {kChromaKeywords, "", 0},
      {-1, "NONE", 0},
      {22, "NONE", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(KeywordToValue(c.table, c.text), c.expected) << c.table << " " << c.text;
}

// A number without a word, a negative number and an unknown table id each give an empty string, as
// the 9, 1, -1 and 99 rows show.
TEST(ValueToKeyword, FirstWordOfTheNumberInLowerCase) {
  struct Case {
    int table;
    int value;
    const char* expected;
  };
  const Case cases[] = {
      {kCompressionKeywords, 1, "rle"},     {kCompressionKeywords, 4, "b44"},
      {kCompressionKeywords, 5, "adobedeflate"},
      {kCompressionKeywords, 8, "logluv"},  {kPositionKeywords, 8, "bottomright"},
      {kPositionKeywords, 9, ""},           {kSizeModeKeywords, 0, "fixed"},
      {kSizeModeKeywords, 1, ""},           {kFrameTypeKeywords, 1, "solid"},
      {kWatermarkTypeKeywords, 2, "image"}, {kRawLoadAsKeywords, 4, "48hs"},
      {kChromaKeywords, -1, ""},            {99, 0, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ValueToKeyword(c.table, c.value), c.expected) << c.table << " " << c.value;
}

TEST(KeywordTables, EveryWordLeadsBackToItsNumber) {
  // Guards the table data: words are upper case and each one reads back as the number
  // it stands for, except where an earlier word of the same table is identical.
  for (int id = 0; id < kKeywordTableCount; ++id) {
    const KeywordTable* table = FindKeywordTable(id);
    ASSERT_NE(table, nullptr);
    for (const Keyword& keyword : table->words) {
      for (char c : keyword.word) EXPECT_FALSE(c >= 'a' && c <= 'z') << keyword.word;
      // Tables that only turn numbers into words are skipped, since KeywordToValue gives 0 for
      // every word of theirs.
      if (table->accepts_words) {
        EXPECT_EQ(KeywordToValue(id, keyword.word), keyword.value);
      }
    }
  }
}

}  // namespace
}  // namespace pictavon
