/*
 * Maps the small numbers of enumerated settings to words and back, through one fixed array of
 * tables indexed by KeywordTableId. FindKeywordTable bounds-checks an id and hands out a pointer
 * into that array, which lives for the whole program. KeywordToValue and ValueToKeyword both take
 * the first matching entry of a table, and both give a neutral result, 0 or an empty string, for
 * anything they cannot find.
 */
#include "settings/keywords.h"

#include "platform/utf.h"

#include <array>

namespace pictavon {

namespace {

// Built once, on first use. Each table's position must equal its KeywordTableId, because lookups
// index the array by id; a table inserted out of place would shift every later id.
const std::array<KeywordTable, kKeywordTableCount>& Tables() {
  static const std::array<KeywordTable, kKeywordTableCount> tables = {{
      {"DdsLoadAsKeywords", {{"AUTO", 0}, {"BGRA", 1}, {"RGBA", 2}}, true},
      {"RawLoadAsKeywords",
       {{"AUTO", 0}, {"8", 1}, {"16", 2}, {"24", 3}, {"48HS", 4}, {"48", 5}},
       true},
      {"FrameLoadingKeywords",
       {{"ALL", 0}, {"FIRST", 1}, {"MIDDLE", 2}, {"LAST", 3}, {"RANDOM", 4}},
       true},
      {"ToneMappingKeywords",
       {{"NONE", 0}, {"LINEAR", 1}, {"AL", 2}, {"DRR", 3}, {"GD", 4}},
       true},
      // Shared by every compression setting; the words of all formats are accepted
      // for each of them.
      {"CompressionKeywords",
       {{"NONE", 0},
        {"RLE", 1},
        {"ZIP", 1},
        {"PIZ", 2},
        {"PXR24", 3},
        {"B44", 4},
        {"ZLIB1", 1},
        {"ZLIB6", 2},
        {"ZLIB9", 3},
        {"CCITTFAX3", 1},
        {"CCITTFAX4", 2},
        {"PACKBITS", 3},
        {"DEFLATE", 4},
        {"ADOBEDEFLATE", 5},
        {"LZW", 6},
        {"JPEG", 7},
        {"LOGLUV", 8}},
       true},
      {"ColorTableKeywords", {{"AUTO", 0}, {"EXACT", 1}}, true},
      {"ColorModelKeywords", {{"RGB", 0}, {"CMYK", 1}, {"LAB", 2}}, true},
      {"ChromaKeywords", {{"NONE", 0}, {"LOW", 1}, {"MEDIUM", 2}, {"HIGH", 3}}, true},
      {"JpegSaveAsKeywords",
       {{"STANDARD", 0}, {"SIMPLE", 1}, {"OPTIMIZED", 2}, {"PROGRESSIVE", 3}},
       true},
      {"RotationTypeKeywords", {{"SIMPLE", 0}, {"ADVANCED", 1}}, true},
      {"SizeUnitKeywords", {{"PIXELS", 0}, {"PERCENT", 1}}, true},
      {"ResizeTypeKeywords", {{"ALLIMAGES", 0}, {"LARGEIMAGES", 1}}, true},
      {"ResizeAlgorithmKeywords",
       {{"BOX", 0},
        {"BILINEAR", 1},
        {"BSPLINE", 2},
        {"BICUBIC", 3},
        {"CATMULLROM", 4},
        {"LANCZOS", 5}},
       true},
      // The frame and watermark types are switched on by their options, never named.
      {"FrameTypeKeywords", {{"NONE", 0}, {"SOLID", 1}}, false},
      {"WatermarkTypeKeywords", {{"NONE", 0}, {"TEXT", 1}, {"IMAGE", 2}}, false},
      {"FontStyleKeywords",
       {{"REGULAR", 0}, {"BOLD", 1}, {"ITALIC", 2}, {"BOLDITALIC", 3}},
       true},
      {"FontEffectKeywords", {{"NONE", 0}, {"UNDERLINE", 1}, {"STRIKETHROUGHT", 2}}, true},
      {"TextAlignmentKeywords", {{"LEFT", 0}, {"CENTER", 1}, {"RIGHT", 2}}, true},
      {"BoundaryKeywords", {{"IMAGE", 0}, {"FRAME", 1}}, true},
      {"PositionKeywords",
       {{"TOPLEFT", 0},
        {"TOPCENTER", 1},
        {"TOPRIGHT", 2},
        {"MIDDLELEFT", 3},
        {"MIDDLECENTER", 4},
        {"MIDDLERIGHT", 5},
        {"BOTTOMLEFT", 6},
        {"BOTTOMCENTER", 7},
        {"BOTTOMRIGHT", 8}},
       true},
      {"SizeModeKeywords", {{"FIXED", 0}}, true},
      {"TimestampKeywords", {{"CURRENT", 0}, {"ORIGINAL", 1}, {"CUSTOM", 2}}, true},
  }};
  return tables;
}

}  // namespace

const KeywordTable* FindKeywordTable(int tableId) {
  // Negative ids, and ids from 22 up, give nullptr instead of reading past the array.
  if (tableId < 0 || tableId >= kKeywordTableCount) return nullptr;
  return &Tables()[static_cast<std::size_t>(tableId)];
}

int8_t KeywordToValue(int tableId, std::string_view text) {
  const KeywordTable* table = FindKeywordTable(tableId);
  // Returning 0 here makes an unknown word, an empty text or a table that refuses words, such as
  // FrameTypeKeywords, read the same as the table's 0 word: "bogus" in the chroma table gives 0,
  // just as "NONE" does.
  if (table == nullptr || !table->accepts_words || text.empty()) return 0;
  const std::string upper = UpperCase(text);
  // Words share numbers in CompressionKeywords, so "zlib9" and "pxr24" both give 3, and only the
  // number is kept.
  for (const Keyword& keyword : table->words)
    if (keyword.word == upper) return static_cast<int8_t>(keyword.value);
  return 0;
}

std::string ValueToKeyword(int tableId, int value) {
  const KeywordTable* table = FindKeywordTable(tableId);
  if (table == nullptr) return {};
  // The accepts_words flag is not checked here, so tables 13 and 14 still turn numbers into words.
  // The first word with the number wins, so 1 in CompressionKeywords always comes back as "rle",
  // whichever format's word was read in.
  for (const Keyword& keyword : table->words)
    if (keyword.value == value) return AsciiLower(keyword.word);
  return {};
}

}  // namespace pictavon
