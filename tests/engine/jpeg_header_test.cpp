#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "engine/jpeg/exif_guard.h"
#include "engine/jpeg/file_read.h"
#include "engine/jpeg/header.h"
#include "support/jpeg_builder.h"
#include "support/run_binary.h"

namespace pictavon {
namespace {

using test::Segment;

// A frame header body: precision 8, height, width, three components.
std::string Frame(unsigned width, unsigned height) {
  return std::string{8, static_cast<char>(height >> 8), static_cast<char>(height & 0xFF),
                     static_cast<char>(width >> 8), static_cast<char>(width & 0xFF), 3} +
         std::string(9, '\x11');
}

const std::string kSoi = "\xFF\xD8";

const uint8_t* Bytes(const std::string& text) { return reinterpret_cast<const uint8_t*>(text.data()); }
const std::string kApp0 = Segment(0xE0, std::string("JFIF\0\1\1\0\0\1\0\1\0\0", 14));

TEST(JpegHeader, ReadsTheFrameHeaderAfterAnySegments) {
  struct Case {
    const char* what;
    std::string bytes;
    bool ok;
    unsigned width, height;
    bool progressive;
  };
  const Case cases[] = {
      {"baseline", kSoi + kApp0 + Segment(0xC0, Frame(640, 480)), true, 640, 480, false},
      {"progressive", kSoi + Segment(0xC2, Frame(65500, 65500)), true, 65500, 65500, true},
      {"fill bytes before a marker", kSoi + "\xFF\xFF\xFF" + kApp0.substr(1) + Segment(0xC1, Frame(3, 2)), true, 3, 2,
       false},
      {"a large segment first", kSoi + Segment(0xE1, std::string(60000, 'x')) + Segment(0xC0, Frame(9, 9)), true, 9, 9,
       false},
      {"empty file", "", false, 0, 0, false},
      {"not a JPEG", "\x89PNG\r\n\x1a\n", false, 0, 0, false},
      {"ends after the start marker", kSoi, false, 0, 0, false},
      {"scan before any frame", kSoi + Segment(0xDA, "abc"), false, 0, 0, false},
      {"segment longer than the file", kSoi + "\xFF\xE1\xFF\xF0" + "short", false, 0, 0, false},
      {"impossible segment length", kSoi + "\xFF\xE1\x00\x01", false, 0, 0, false},
      {"frame header cut short", kSoi + "\xFF\xC0\x00\x11\x08\x01", false, 0, 0, false},
      {"garbage instead of a marker", kSoi + "garbage", false, 0, 0, false},
      // Bytes between segments are skipped, as the decoder skips them.
      {"stray bytes between segments", kSoi + kApp0 + std::string("\0\0\x12\xFF\0", 5) + Segment(0xC0, Frame(5, 4)),
       true, 5, 4, false},
      // The decoder looks for markers inside a segment it does not know; its length
      // cannot be trusted to skip a frame header hidden there.
      {"unknown marker", kSoi + Segment(0x02, Segment(0xC2, Frame(65500, 65500))) + Segment(0xC0, Frame(8, 8)), false,
       0, 0, false},
      {"reserved JPG extension marker", kSoi + Segment(0xF0, "x") + Segment(0xC0, Frame(8, 8)), false, 0, 0, false},
  };
  for (const Case& c : cases) {
    JpegHeader header;
    std::string why;
    EXPECT_EQ(ReadJpegHeader(Bytes(c.bytes), c.bytes.size(), header, &why), c.ok) << c.what;
    if (c.ok) {
      EXPECT_EQ(header.width, c.width) << c.what;
      EXPECT_EQ(header.height, c.height) << c.what;
      EXPECT_EQ(header.progressive, c.progressive) << c.what;
    } else {
      EXPECT_FALSE(why.empty()) << c.what;
    }
  }
}

// The loader reads a whole regular file, and nothing else, without waiting.
TEST(JpegHeader, ReadsOnlyRegularFiles) {
  test::TempDir dir;
  test::WriteFile(dir.path() + "x.jpg", kSoi + kApp0);
  mkfifo((dir.path() + "fifo.jpg").c_str(), 0644);
  FileBuffer bytes;
  ASSERT_TRUE(ReadJpegBytes(dir.path() + "x.jpg", bytes, nullptr));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()), kSoi + kApp0);
  for (const char* name : {"missing.jpg", "", "fifo.jpg"}) {
    std::string why;
    EXPECT_FALSE(ReadJpegBytes(dir.path() + name, bytes, &why)) << name;  // "" is the folder itself
    EXPECT_FALSE(why.empty()) << name;
  }
}

std::string Fixture(const std::string& name) { return test::ReadFile(std::string(PICTAVON_FIXTURES) + "/jpeg/" + name); }

// Writes bytes and makes the file size bytes long, the rest a hole that takes no disk.
std::string WriteSparse(const test::TempDir& dir, const std::string& name, const std::string& bytes, int64_t size) {
  const std::string path = dir.path() + name;
  test::WriteFile(path, bytes);
  EXPECT_EQ(truncate(path.c_str(), size), 0);
  return path;
}

std::string Read(const std::string& path, bool* ok, std::string* why, int64_t pixel_limit = kDefaultPixelLimit) {
  FileBuffer bytes;
  *ok = ReadJpegBytes(path, bytes, why, pixel_limit);
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// What follows the end marker is never read: a sparse gigabyte behind a small picture
// costs nothing, and neither does a second picture appended to the first.
TEST(JpegHeader, ReadsUpToTheEndMarkerOnly) {
  test::TempDir dir;
  const std::string photo = Fixture("subsampling-420.jpg");
  const std::string progressive = Fixture("progressive.jpeg");
  const struct {
    const char* name;
    std::string bytes;
    int64_t size;
    std::string expected;
  } cases[] = {
      {"sparse.jpg", photo, int64_t{1} << 30, photo},
      {"appended.jpg", photo + progressive, 0, photo},
      // The decoder looks on for markers after one it does not know, up to the end marker.
      {"unknown marker.jpg", photo.substr(0, 2) + "\xFF\x02" + photo.substr(2) + progressive, 0,
       photo.substr(0, 2) + "\xFF\x02" + photo.substr(2)},
      {"progressive.jpg", progressive + std::string(1000, '\x55'), 0, progressive},
      {"no end marker.jpg", photo.substr(0, photo.size() - 2), 0, photo.substr(0, photo.size() - 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = WriteSparse(dir, c.name, c.bytes, c.size != 0 ? c.size : static_cast<int64_t>(c.bytes.size()));
    bool ok = false;
    std::string why;
    const std::string read = Read(path, &ok, &why);
    ASSERT_TRUE(ok) << why;
    EXPECT_TRUE(read == c.expected) << read.size() << " bytes read, " << c.expected.size() << " expected";
  }
}

// A file is at most MaxJpegFileBytes of the pixel limit long, and no more than
// MaxJpegFileBytes of its claimed pixels is read while no end marker shows.
TEST(JpegHeader, FileSizeBoundsAtTheirLimits) {
  test::TempDir dir;
  const std::string photo = Fixture("subsampling-420.jpg");
  const std::string no_end = photo.substr(0, photo.size() - 2);
  const int64_t claimed = MaxJpegFileBytes(1024 * 768);
  const int64_t limit = 2000 * 1000;
  const struct {
    const char* name;
    const std::string& bytes;
    int64_t size;
    bool ok;
  } cases[] = {
      {"claimed pixels: at the bound", no_end, claimed, true},
      {"claimed pixels: one byte more", no_end, claimed + 1, false},
      {"pixel limit: at the bound", photo, MaxJpegFileBytes(limit), true},
      {"pixel limit: one byte more", photo, MaxJpegFileBytes(limit) + 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool ok = false;
    std::string why;
    Read(WriteSparse(dir, "x.jpg", c.bytes, c.size), &ok, &why, limit);
    EXPECT_EQ(ok, c.ok) << why;
  }
}

// The scans of a progressive file, repeated up to the cap and one past it. The
// decoder reads on past a marker it does not know and past an APPn, COM or DNL segment
// whose length is below 2, so scans behind those count too.
TEST(JpegHeader, ScanCountAtItsCap) {
  const std::string progressive = Fixture("progressive.jpeg");
  // The last scan, from its SOS marker to the end marker.
  const size_t last_sos = progressive.rfind("\xFF\xDA");
  const std::string last_scan = progressive.substr(last_sos, progressive.size() - 2 - last_sos);
  int scans = 0;
  for (size_t at = progressive.find("\xFF\xDA"); at != std::string::npos; at = progressive.find("\xFF\xDA", at + 2)) ++scans;
  ASSERT_LT(scans, kMaxJpegScans);
  const size_t first_sos = progressive.find("\xFF\xDA");
  const struct {
    const char* name;
    std::string before_scans;  // inserted before the first scan
  } cases[] = {
      {"plain", ""},
      {"behind an unknown marker", "\xFF\x02"},
      {"behind a reserved JPGn marker", "\xFF\xF3"},
      {"behind an APP0 of length 0", std::string("\xFF\xE0\0\0", 4)},
      {"behind a comment of length 1", std::string("\xFF\xFE\0\x01", 4)},
      {"behind a DNL of length 0", std::string("\xFF\xDC\0\0", 4)},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    for (const int total : {kMaxJpegScans, kMaxJpegScans + 1}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(total) + " scans");
      std::string bytes = progressive.substr(0, first_sos) + c.before_scans +
                          progressive.substr(first_sos, progressive.size() - 2 - first_sos);
      for (int i = scans; i < total; ++i) bytes += last_scan;
      bytes += "\xFF\xD9";
      bool ok = false;
      std::string why;
      const std::string read = Read(WriteSparse(dir, "x.jpg", bytes, static_cast<int64_t>(bytes.size())), &ok, &why);
      if (total <= kMaxJpegScans) {
        EXPECT_TRUE(ok) << why;
        EXPECT_EQ(read.size(), bytes.size());
      } else {
        EXPECT_FALSE(ok);
        EXPECT_EQ(why, "more than " + std::to_string(kMaxJpegScans) + " scans");
      }
    }
  }
}

// FreeImage decodes a JFXX or EXIF thumbnail whole; one with more scans than the cap
// is left out of what it loads.
TEST(JpegHeader, ThumbnailScanCountAtTheCap) {
  const std::string photo = Fixture("subsampling-420.jpg");
  for (const int total : {kMaxJpegScans, kMaxJpegScans + 1}) {
    SCOPED_TRACE(std::to_string(total) + " scans");
    const std::string thumbnail = test::EmptyScansJpeg(8, 8, total);
    ASSERT_LT(thumbnail.size(), 65000u);
    const std::string bytes = kSoi + Segment(0xE0, std::string("JFXX\0\x10", 6) + thumbnail) + photo.substr(2);
    std::vector<uint8_t> cleaned;
    std::string why;
    const bool dropped = WithoutUnsoundExif(Bytes(bytes), bytes.size(), cleaned, &why);
    EXPECT_EQ(dropped, total > kMaxJpegScans) << why;
    if (dropped) {
      EXPECT_EQ(why, "a damaged or oversized JFXX thumbnail");
      EXPECT_TRUE(std::string(cleaned.begin(), cleaned.end()) == photo);
    }
  }
}

TEST(JpegHeader, SizeCheckAgainstThePixelLimit) {
  const auto check = [](unsigned width, unsigned height, int64_t limit) {
    const std::string bytes = kSoi + Segment(0xC0, Frame(width, height));
    return CheckJpegSize(Bytes(bytes), bytes.size(), limit, nullptr);
  };
  EXPECT_TRUE(check(16384, 16384, int64_t{1} << 28));
  EXPECT_FALSE(check(16384, 16385, int64_t{1} << 28));
  EXPECT_TRUE(check(100, 100, 10000));
  EXPECT_FALSE(check(100, 101, 10000));
  EXPECT_TRUE(check(100, 99, 10000));
  EXPECT_FALSE(check(0, 100, 10000));
  EXPECT_FALSE(check(100, 0, 10000));
  EXPECT_FALSE(check(65500, 65500, int64_t{1} << 28));
  EXPECT_TRUE(check(65500, 65500, int64_t{1} << 32));
}

}  // namespace
}  // namespace pictavon
