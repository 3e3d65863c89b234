// The pictures that ship with the program: the built-in images compiled into it and the
// default theme archive built beside it.

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "ui/builtin_images.h"
#include "ui/image_maps.h"

namespace pictavon {
namespace {

constexpr int kIconSizes[] = {16, 24, 32, 48, 64};

struct ButtonCase {
  const char* name;
  const char* file;
  uint32_t size;
};
constexpr ButtonCase kButtons[] = {
    {"Convert", "ConvertButton.png", 64},
    {"InFiles", "InFilesButton.png", 48},
    {"InFolder", "InFolderButton.png", 48},
};

std::vector<std::string> MenuImageNames() {
  FillImageMaps();
  std::vector<std::string> names;
  MenuImages().ForEach([&](const std::string& name, int32_t) { names.push_back(name); });
  return names;
}

uint32_t BigEndian32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
uint32_t LittleEndian32(const uint8_t* p) {
  return p[0] | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint16_t LittleEndian16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// A PNG file decoded to 8-bit RGBA by libpng, which checks every chunk's CRC and the
// compressed data; nullopt when the file is not a whole, valid PNG or its header does
// not say 8-bit RGBA.
struct Png {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;
};

std::optional<Png> DecodeRgbaPng(std::span<const uint8_t> bytes) {
  // The header first: the stored format itself must be 8-bit RGBA (colour type 6).
  static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (bytes.size() < 33 || std::memcmp(bytes.data(), kSignature, 8) != 0 ||
      std::memcmp(bytes.data() + 12, "IHDR", 4) != 0 || bytes[24] != 8 || bytes[25] != 6)
    return std::nullopt;

  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  struct Freer {
    png_image* image;
    ~Freer() { png_image_free(image); }
  } freer{&image};
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::nullopt;
  // Icons and buttons are small; anything larger is not one of them.
  if (image.width == 0 || image.height == 0 || image.width > 1024 || image.height > 1024)
    return std::nullopt;
  image.format = PNG_FORMAT_RGBA;
  Png png;
  png.width = image.width;
  png.height = image.height;
  png.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, png.rgba.data(), 0, nullptr)) return std::nullopt;
  if (png.width != BigEndian32(bytes.data() + 16) || png.height != BigEndian32(bytes.data() + 20))
    return std::nullopt;
  return png;
}

// An icon drawn on a transparent ground: some pixels fully transparent, some opaque.
void ExpectPictureOnTransparentGround(const Png& png, const std::string& what) {
  bool transparent = false;
  bool opaque = false;
  for (size_t i = 3; i < png.rgba.size(); i += 4) {
    transparent = transparent || png.rgba[i] == 0;
    opaque = opaque || png.rgba[i] == 255;
  }
  EXPECT_TRUE(transparent) << what << " has no transparent pixel";
  EXPECT_TRUE(opaque) << what << " has no opaque pixel";
}

void ExpectRgbaPng(std::span<const uint8_t> bytes, uint32_t size, const std::string& what) {
  ASSERT_FALSE(bytes.empty()) << what << " is missing";
  const std::optional<Png> png = DecodeRgbaPng(bytes);
  ASSERT_TRUE(png) << what << " is not a valid 8-bit RGBA PNG";
  EXPECT_EQ(png->width, size) << what;
  EXPECT_EQ(png->height, size) << what;
  ExpectPictureOnTransparentGround(*png, what);
}

std::vector<uint8_t> ReadSourceFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> ToVector(std::span<const uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

// ----------------------------------------------------------------------- built-in images

TEST(BuiltInImages, EveryMenuImageNameHasA16PixelIcon) {
  const std::vector<std::string> names = MenuImageNames();
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) {
    ExpectRgbaPng(BuiltInImage(name + "_16.png"), 16, name + "_16.png");
    // The tool bar shows the menu picture of the same name.
    EXPECT_NE(ToolbarImages().Find(name), nullptr) << name;
  }
}

TEST(BuiltInImages, EveryButtonHasItsSize) {
  FillImageMaps();
  std::set<std::string> button_names;
  ButtonImages().ForEach([&](const std::string& name, int32_t) { button_names.insert(name); });
  for (const ButtonCase& button : kButtons) {
    EXPECT_EQ(button_names.erase(button.name), 1u) << button.name;
    ExpectRgbaPng(BuiltInImage(button.file), button.size, button.file);
  }
  EXPECT_TRUE(button_names.empty()) << "a button without a built-in picture: " << *button_names.begin();
}

TEST(BuiltInImages, BannerIsA360By40WindowsBitmapOf24Bits) {
  const std::span<const uint8_t> bmp = BuiltInImage("banner.bmp");
  ASSERT_GE(bmp.size(), 54u);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  EXPECT_EQ(LittleEndian32(&bmp[2]), bmp.size()) << "file size field";
  const uint32_t pixel_offset = LittleEndian32(&bmp[10]);
  EXPECT_GE(LittleEndian32(&bmp[14]), 40u) << "info header size";
  const int32_t width = static_cast<int32_t>(LittleEndian32(&bmp[18]));
  const int32_t height = static_cast<int32_t>(LittleEndian32(&bmp[22]));
  EXPECT_EQ(width, 360);
  EXPECT_EQ(height < 0 ? -height : height, 40);
  EXPECT_EQ(LittleEndian16(&bmp[26]), 1) << "planes";
  EXPECT_EQ(LittleEndian16(&bmp[28]), 24) << "bits a pixel";
  EXPECT_EQ(LittleEndian32(&bmp[30]), 0u) << "compression";
  const uint32_t row_bytes = (360 * 3 + 3) / 4 * 4;
  EXPECT_LE(uint64_t{pixel_offset} + uint64_t{row_bytes} * 40, bmp.size()) << "pixel rows cut short";
}

// The embedded bytes are exactly those of the files they were made from, and each name
// is there once.
TEST(BuiltInImages, HoldTheSourceFilesByteForByte) {
  std::set<std::string_view> seen;
  ASSERT_FALSE(BuiltInImageFiles().empty());
  for (const BuiltInImageFile& file : BuiltInImageFiles()) {
    EXPECT_TRUE(seen.insert(file.name).second) << "twice: " << file.name;
    const std::string name(file.name);
    const std::string folder = name == "banner.bmp" ? "/builtin/" : "/themes/handdrawn/";
    const std::vector<uint8_t> source = ReadSourceFile(PICTAVON_ASSETS + folder + name);
    ASSERT_FALSE(source.empty()) << name;
    EXPECT_EQ(ToVector(file.bytes), source) << name;
    EXPECT_EQ(BuiltInImage(file.name).data(), file.bytes.data()) << name;
  }
}

TEST(BuiltInImages, AnUnknownNameGivesNoBytes) {
  for (const char* name : {"", "Nothing_16.png", "New_24.png", "new_16.png", "New_16.png ", "banner"})
    EXPECT_TRUE(BuiltInImage(name).empty()) << '"' << name << '"';
}

// ----------------------------------------------------------------------- theme archive

// The entries of a zip archive by name. Bounded: at most 1000 entries of at most 1 MiB
// each; an archive beyond that, or one that cannot be read, fails the test.
constexpr size_t kMaxEntries = 1000;
constexpr size_t kMaxEntryBytes = size_t{1} << 20;

struct ArchiveFree {
  void operator()(archive* a) const { archive_read_free(a); }
};

std::map<std::string, std::vector<uint8_t>> ReadZip(const char* path) {
  std::map<std::string, std::vector<uint8_t>> entries;
  std::unique_ptr<archive, ArchiveFree> zip(archive_read_new());
  EXPECT_TRUE(zip);
  if (!zip) return entries;
  archive_read_support_format_zip(zip.get());
  if (archive_read_open_filename(zip.get(), path, 16384) != ARCHIVE_OK) {
    ADD_FAILURE() << "cannot open " << path << ": " << archive_error_string(zip.get());
    return entries;
  }
  archive_entry* entry = nullptr;
  int status;
  while ((status = archive_read_next_header(zip.get(), &entry)) == ARCHIVE_OK) {
    if (entries.size() == kMaxEntries) {
      ADD_FAILURE() << "more than " << kMaxEntries << " entries";
      return entries;
    }
    std::vector<uint8_t> data;
    uint8_t chunk[16384];
    la_ssize_t got;
    while ((got = archive_read_data(zip.get(), chunk, sizeof chunk)) > 0) {
      if (data.size() + static_cast<size_t>(got) > kMaxEntryBytes) {
        ADD_FAILURE() << archive_entry_pathname(entry) << " is over " << kMaxEntryBytes << " bytes";
        return entries;
      }
      data.insert(data.end(), chunk, chunk + got);
    }
    EXPECT_EQ(got, 0) << archive_entry_pathname(entry) << ": " << archive_error_string(zip.get());
    EXPECT_TRUE(entries.emplace(archive_entry_pathname(entry), std::move(data)).second)
        << "twice: " << archive_entry_pathname(entry);
  }
  EXPECT_EQ(status, ARCHIVE_EOF) << archive_error_string(zip.get());
  return entries;
}

// A value of theme.cfg, found the way the theme loader finds it: the section header and
// the key without regard to letter case, the key at the start of a line after CR LF and
// before the next section, the value after the first "=" up to a second one or the line's
// CR LF, trimmed. Empty when not found.
std::string ThemeValue(const std::string& text, const std::string& section, const std::string& key) {
  auto lower = [](std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
  };
  const std::string low = lower(text);
  const size_t a = low.find(lower("[" + section + "]"));
  if (a == std::string::npos) return {};
  const size_t e = std::min(low.find('[', a + 1), low.size());
  const size_t b = low.find(lower("\r\n" + key), a);
  if (b == std::string::npos || b >= e) return {};
  const size_t c = low.find("\r\n", b + 2);
  if (c == std::string::npos) return {};
  const std::string line = text.substr(b + 2, c - b - 2);
  const size_t eq = line.find('=');
  if (eq == std::string::npos) return {};
  std::string value = line.substr(eq + 1, line.find('=', eq + 1) - eq - 1);
  const size_t first = value.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return value.substr(first, value.find_last_not_of(" \t\r\n") - first + 1);
}

class ThemeArchive : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { entries_ = ReadZip(PICTAVON_THEME_ZIP); }
  static std::span<const uint8_t> Entry(const std::string& name) {
    const auto it = entries_.find(name);
    if (it == entries_.end()) return {};
    return it->second;
  }
  static std::map<std::string, std::vector<uint8_t>> entries_;
};
std::map<std::string, std::vector<uint8_t>> ThemeArchive::entries_;

TEST_F(ThemeArchive, HoldsEveryIconAtEverySize) {
  ASSERT_FALSE(entries_.empty());
  for (const std::string& name : MenuImageNames()) {
    for (const int size : kIconSizes) {
      const std::string entry = name + "_" + std::to_string(size) + ".png";
      ExpectRgbaPng(Entry(entry), static_cast<uint32_t>(size), entry);
    }
    // The program without a theme shows the same 16-pixel pictures as with this one.
    EXPECT_EQ(ToVector(Entry(name + "_16.png")), ToVector(BuiltInImage(name + "_16.png"))) << name;
  }
}

TEST_F(ThemeArchive, EntriesHaveBareNames) {
  for (const auto& [name, bytes] : entries_)
    EXPECT_EQ(name.find_first_of("/\\"), std::string::npos) << name;
}

TEST_F(ThemeArchive, ConfigNamesTheThemeAndTheButtons) {
  const std::span<const uint8_t> bytes = Entry("theme.cfg");
  ASSERT_FALSE(bytes.empty());
  const std::string text(bytes.begin(), bytes.end());
  for (size_t i = 0; i < text.size(); ++i) {
    ASSERT_LT(static_cast<unsigned char>(text[i]), 0x80) << "byte " << i << " is not 7-bit text";
    ASSERT_NE(text[i], '\0') << "byte " << i;
    if (text[i] == '\n') {
      ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "a line end without CR at " << i;
    }
    if (text[i] == '\r') {
      ASSERT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "a lone CR at " << i;
    }
  }
  // The display name is read from the file's first 255 bytes only.
  EXPECT_FALSE(ThemeValue(text.substr(0, 255), "Theme", "Name").empty());

  for (const ButtonCase& button : kButtons) {
    const std::string file = ThemeValue(text, "Buttons", button.name);
    EXPECT_EQ(file, button.file) << button.name;
    ExpectRgbaPng(Entry(file), button.size, file);
    EXPECT_EQ(ToVector(Entry(file)), ToVector(BuiltInImage(button.file))) << file;
  }
  // Icons use the default names for every size: the Icons section names no file.
  for (const std::string& name : MenuImageNames())
    EXPECT_EQ(ThemeValue(text, "Icons", name), "") << name;
}

}  // namespace
}  // namespace pictavon
