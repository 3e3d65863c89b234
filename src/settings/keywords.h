// Keyword tables of the enumerated settings: the words that options and profiles use
// for the small numbers the settings record holds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pictavon {

enum KeywordTableId : int {
  kDdsLoadAsKeywords = 0,
  kRawLoadAsKeywords = 1,
  kFrameLoadingKeywords = 2,
  kToneMappingKeywords = 3,
  kCompressionKeywords = 4,
  kColorTableKeywords = 5,
  kColorModelKeywords = 6,
  kChromaKeywords = 7,
  kJpegSaveAsKeywords = 8,
  kRotationTypeKeywords = 9,
  kSizeUnitKeywords = 10,
  kResizeTypeKeywords = 11,
  kResizeAlgorithmKeywords = 12,
  kFrameTypeKeywords = 13,      // number to keyword only
  kWatermarkTypeKeywords = 14,  // number to keyword only
  kFontStyleKeywords = 15,
  kFontEffectKeywords = 16,
  kTextAlignmentKeywords = 17,
  kBoundaryKeywords = 18,
  kPositionKeywords = 19,
  kSizeModeKeywords = 20,
  kTimestampKeywords = 21,
};

inline constexpr int kKeywordTableCount = 22;

struct Keyword {
  std::string_view word;  // upper case
  int value;
};

struct KeywordTable {
  std::string_view name;
  std::vector<Keyword> words;  // order matters: first match wins both ways
  bool accepts_words;          // false: only numbers are turned into words
};

/// The table with the given id, or nullptr outside 0..21.
const KeywordTable* FindKeywordTable(int tableId);

/// The number of a keyword: text is upper-cased and compared whole with the words of
/// the table in order. No match, an empty text, tables 13 and 14 and unknown ids give 0.
/// Callers remove blanks around the text first.
int8_t KeywordToValue(int tableId, std::string_view text);

/// The first keyword of the table with that number, in lower case; "" when none.
std::string ValueToKeyword(int tableId, int value);

}  // namespace pictavon
