#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "engine/jpeg/file_read.h"
#include "engine/jpeg/scan_check.h"
#include "support/run_binary.h"

namespace pictavon {
namespace {

std::string Fixture(const std::string& name) { return test::ReadFile(std::string(PICTAVON_FIXTURES) + "/" + name); }

// The offset just past the baseline frame header (SOF0) of a JPEG.
size_t AfterFrameHeader(const std::string& jpeg) {
  const size_t at = jpeg.find("\xFF\xC0");
  const auto length = static_cast<size_t>((static_cast<uint8_t>(jpeg[at + 2]) << 8) | static_cast<uint8_t>(jpeg[at + 3]));
  return at + 2 + length;
}

TEST(JpegScan, CountsEveryWarningNotOnlyTheFirst) {
  const std::string photo = Fixture("jpeg/subsampling-420.jpg");
  const size_t sof_end = AfterFrameHeader(photo);
  // Three stray bytes give the decoder's first warning, which is harmless on its own.
  const std::string stray = photo.substr(0, sof_end) + std::string("\x00\x11\x22", 3) + photo.substr(sof_end);
  // Bytes just before the end marker, where cameras put padding and where the bytes
  // of an inserted or shifted piece of scan end up.
  const size_t eoi = photo.size() - 2;
  const auto before_eoi = [&](const std::string& bytes) { return photo.substr(0, eoi) + bytes + photo.substr(eoi); };
  const size_t middle = photo.size() / 2;
  struct Case {
    const char* what;
    std::string data;
    bool whole;
  } const cases[] = {
      {"undamaged", photo, true},
      {"stray bytes only", stray, true},
      {"stray bytes, then cut in the scan", stray.substr(0, stray.size() * 2 / 3), false},
      {"cut in the scan", photo.substr(0, photo.size() / 2), false},
      {"scan data replaced by a marker", photo.substr(0, photo.size() / 2) + "\xFF\xD9", false},
      {"not a JPEG", "hello", false},
      {"zeros before the end", before_eoi(std::string(32, '\0')), true},
      {"0xFF fill before the end", before_eoi(std::string(32, '\xFF')), true},
      {"zeros and 0xFF fill before the end", before_eoi(std::string(8, '\0') + std::string(8, '\xFF')), true},
      {"data before the end", before_eoi("\x12\x34\x56\x78"), false},
      {"one data byte among zeros before the end", before_eoi(std::string(8, '\0') + "\x01" + std::string(8, '\0')),
       false},
      {"bytes inserted in the scan", photo.substr(0, middle) + "\x5A\xC3\x96" + photo.substr(middle), false},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_EQ(JpegDataIsWhole(reinterpret_cast<const uint8_t*>(c.data.data()), c.data.size(), &why), c.whole)
        << c.what;
    EXPECT_EQ(why.empty(), c.whole) << c.what << ": " << why;
  }
}

// Whole files from the fixtures, read the way the loader reads them.
TEST(JpegScan, JudgesFixtureFiles) {
  const struct {
    const char* file;
    bool whole;
  } cases[] = {{"jpeg/progressive.jpeg", true}, {"jpeg/truncated-scan.jpg", false}, {"jpeg/orient-1.jpg", true},
               {"jpeg/cmyk-adobe.jpg", true},       {"jpeg/greyscale.jif", true},      {"jpeg/exif-in-main-ifd.jpg", true}};
  for (const auto& c : cases) {
    FileBuffer bytes;
    ASSERT_TRUE(ReadJpegBytes(std::string(PICTAVON_FIXTURES) + "/" + c.file, bytes, nullptr)) << c.file;
    std::string why;
    EXPECT_EQ(JpegDataIsWhole(bytes.data(), bytes.size(), &why), c.whole) << c.file << ": " << why;
  }
}

// The check looks at the run's flag while it decodes: once cleared, it ends and says
// it was stopped, whole or damaged as the data may be.
TEST(JpegScan, EndsWhenTheRunIsStopped) {
  const std::string photo = Fixture("jpeg/progressive.jpeg");
  const std::string cut = photo.substr(0, photo.size() / 2);
  for (const std::string* data : {&photo, &cut}) {
    for (const bool run_goes_on : {true, false}) {
      SCOPED_TRACE(std::string(data == &photo ? "whole" : "cut") + (run_goes_on ? ", running" : ", stopped"));
      const std::atomic<bool> running{run_goes_on};
      std::string why;
      bool stopped = false;
      const bool whole =
          JpegDataIsWhole(reinterpret_cast<const uint8_t*>(data->data()), data->size(), &why, &running, &stopped);
      EXPECT_EQ(stopped, !run_goes_on);
      EXPECT_EQ(whole, run_goes_on && data == &photo) << why;
      if (!run_goes_on) {
        EXPECT_EQ(why, "the run was stopped");
      }
    }
  }
}

}  // namespace
}  // namespace pictavon
