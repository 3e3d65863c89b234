// The save stage's file handling: atomic replacement, failures that leave nothing
// behind, a full disk, DevIL's outputs, the TIFF writer's EXIF crash and the routing of
// library messages.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "encoding_test_support.h"
#include "engine/encoding.h"
#include "engine/library_messages.h"
#include "engine/tiff_exif.h"
#include "platform/atomic_output.h"
#include "platform/files.h"
#include "support/run_binary.h"

namespace pictavon {
namespace {

using test::Clone;
using test::FolderNames;
using test::StateFor;

// The picture is loaded once for the whole suite and shared by every test. SetUp fails each test
// early if loading failed.
class EncodingOutput : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    test::InitImageLibraries();
    // release() moves ownership into the raw pointer, which TearDownTestSuite frees with
    // FreeImage_Unload.
    picture_ = test::SmallPicture().release();
  }
  static void TearDownTestSuite() {
    FreeImage_Unload(picture_);
    picture_ = nullptr;
  }
  void SetUp() override { ASSERT_NE(picture_, nullptr); }

  // Converts the picture to the format's automatic depth and saves it.
  static bool Save(const ConversionState& base, SaveError* err = nullptr, FIBITMAP* source = nullptr) {
    // Works on a copy of the state, so ConvertBitDepth and SaveOutputImage see the same state
    // while the caller's stays const.
    ConversionState state = base;
    // Cloning keeps the shared picture_ from being consumed by the Bitmap passed on.
    Bitmap bitmap = ConvertBitDepth(Clone(source != nullptr ? source : picture_), state);
    return SaveOutputImage(std::move(bitmap), Settings(), state, err);
  }

  static FIBITMAP* picture_;  // 64 x 48, 24 bits
};
FIBITMAP* EncodingOutput::picture_ = nullptr;

// One format of each writer: FreeImage, FreeImage through the exact-palette writer,
// each DevIL type, and jxrlib.
struct Writer {
  const char* ext;
  // 0 leaves the depth to the format's automatic choice.
  int32_t bpp;
  // Becomes the bmp_color_table setting; in these lists it is true only for bmp.
  bool exact_palette;
};
const Writer kWriters[] = {
    {"png", 0, false}, {"tiff", 0, false}, {"bmp", 8, true}, {"psd", 0, false},
    {"dds", 0, false}, {"pcx", 0, false},  {"jxr", 0, false},
};

bool SaveWith(const Writer& writer, const ConversionState& base, FIBITMAP* picture, SaveError* err) {
  Settings settings;
  settings.bmp_color_table = writer.exact_palette ? 1 : 0;
  ConversionState state = base;
  Bitmap bitmap = ConvertBitDepth(Clone(picture), state);
  return SaveOutputImage(std::move(bitmap), settings, state, err);
}

TEST_F(EncodingOutput, EveryWriterReplacesAnExistingReadOnlyOutput) {
  for (const Writer& writer : kWriters) {
    SCOPED_TRACE(writer.ext);
    test::TempDir dir;
    const ConversionState state = StateFor(writer.ext, dir.path(), writer.bpp);
    test::WriteFile(state.output_path, "old output");
    // The old output is read-only. Replacing it by rename needs write access to the folder, not to
    // the file.
    ASSERT_EQ(chmod(state.output_path.c_str(), 0444), 0);
    SaveError err;
    ASSERT_TRUE(SaveWith(writer, state, picture_, &err)) << err.message;
    // Only the final name remains, so no temporary file was left behind.
    EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{std::string("out.") + writer.ext});
    // More than 100 bytes shows that the new picture replaced the ten-byte old content.
    EXPECT_GT(FileSize(state.output_path), 100);
  }
}

TEST_F(EncodingOutput, AFailedSaveLeavesNothingBehindAndTheOldOutputAlone) {
  for (const Writer& writer : kWriters) {
    SCOPED_TRACE(writer.ext);
    {
      // The output folder does not exist.
      test::TempDir dir;
      // The output folder is a missing subfolder; the save must report ENOENT and create nothing
      // in the parent.
      const ConversionState state = StateFor(writer.ext, dir.path() + "missing/", writer.bpp);
      SaveError err;
      EXPECT_FALSE(SaveWith(writer, state, picture_, &err));
      EXPECT_EQ(err.errno_value, ENOENT) << err.message;
      EXPECT_TRUE(FolderNames(dir.path()).empty());
    }
    {
      // The final name is taken by a folder: everything is written, the rename fails.
      test::TempDir dir;
      const ConversionState state = StateFor(writer.ext, dir.path(), writer.bpp);
      // A non-empty folder takes the output name, so the final rename cannot replace it. The
      // folder and its file must survive, and the temporary file must be gone.
      ASSERT_TRUE(CreateFolder(state.output_path));
      test::WriteFile(state.output_path + "/keep", "x");
      SaveError err;
      EXPECT_FALSE(SaveWith(writer, state, picture_, &err));
      // Only a nonzero errno is required here.
      EXPECT_NE(err.errno_value, 0) << err.message;
      EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{std::string("out.") + writer.ext});
      EXPECT_EQ(test::ReadFile(state.output_path + "/keep"), "x");
    }
    {
      // The temporary name is taken: the save must not write through somebody else's file.
      test::TempDir dir;
      const ConversionState state = StateFor(writer.ext, dir.path(), writer.bpp);
      // A file already sits at the temporary name. EEXIST is expected, and both that file and the
      // old output must keep their bytes.
      test::WriteFile(state.temp_output_path, "not ours");
      test::WriteFile(state.output_path, "old output");
      SaveError err;
      EXPECT_FALSE(SaveWith(writer, state, picture_, &err));
      EXPECT_EQ(err.errno_value, EEXIST) << err.message;
      EXPECT_EQ(test::ReadFile(state.temp_output_path), "not ours");
      EXPECT_EQ(test::ReadFile(state.output_path), "old output");
    }
  }
}

TEST_F(EncodingOutput, AnEncoderFailureKeepsTheOldOutput) {
  test::TempDir dir;
  // No icon holds a picture wider than 256 pixels: the encoder refuses it.
  const ConversionState state = StateFor("ico", dir.path(), 24);
  test::WriteFile(state.output_path, "old output");
  SaveError err;
  // At 300 pixels wide, this is over the icon limit of 256.
  const Bitmap wide(FreeImage_Allocate(300, 20, 24));
  EXPECT_FALSE(Save(state, &err, wide.get()));
  EXPECT_FALSE(err.message.empty());
  EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{"out.ico"});
  EXPECT_EQ(test::ReadFile(state.output_path), "old output");

  // A null bitmap also fails without touching the old output.
  EXPECT_FALSE(SaveOutputImage(nullptr, Settings(), state, &err));
  EXPECT_EQ(test::ReadFile(state.output_path), "old output");
}

TEST_F(EncodingOutput, DdsCarriesMipmapsAndPsdAndPcxDoNot) {
  struct Case {
    const char* ext;
    unsigned bpp;
    int mipmaps;  // levels below the full picture: 32x24, 16x12, 8x6, 4x3, 2x1, 1x1
  };
  for (const Case& c : {Case{"dds", 32, 6}, Case{"psd", 32, 0}, Case{"pcx", 24, 0}}) {
    SCOPED_TRACE(c.ext);
    test::TempDir dir;
    const ConversionState state = StateFor(c.ext, dir.path(), 0);
    SaveError err;
    ASSERT_TRUE(Save(state, &err)) << err.message;
    // Reads the file back with DevIL, passing the state's format id as an ILenum.
    const test::ReadBack back = test::ReadWithDevil(state.output_path, static_cast<ILenum>(state.format_id));
    ASSERT_TRUE(back.loaded);
    EXPECT_EQ(back.width, 64u);
    EXPECT_EQ(back.height, 48u);
    EXPECT_EQ(back.bpp, c.bpp);
    EXPECT_EQ(back.mipmaps, c.mipmaps);
  }
}

TEST_F(EncodingOutput, DevilSeesOnlyTheAsciiTemporaryName) {
  test::TempDir dir;
  ConversionState state = StateFor("psd", dir.path(), 0);
  // A non-ASCII final name; the file must appear under exactly that name.
  state.output_path = dir.path() + "Zürich – 東京.psd";
  SaveError err;
  ASSERT_TRUE(Save(state, &err)) << err.message;
  EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{"Zürich – 東京.psd"});
  // "8BPS" is the PSD signature, so the bytes under the new name are the saved picture.
  EXPECT_EQ(test::ReadFile(state.output_path).substr(0, 4), "8BPS");
}

// A tmpfs of 64 KiB mounted on a fresh folder, unmounted at the end.
class TinyDisk {
 public:
  // mount needs privileges; a failure is kept in error_ so the test can skip instead of failing.
  TinyDisk() {
    folder_ = dir_.path() + "disk/";
    mkdir(folder_.c_str(), 0755);
    if (mount("tmpfs", folder_.c_str(), "tmpfs", 0, "size=64k") != 0) {
      error_ = std::strerror(errno);
    }
  }
  ~TinyDisk() {
    // Unmounts only what was mounted. MNT_DETACH detaches the mount even if it is still busy.
    if (error_.empty()) umount2(folder_.c_str(), MNT_DETACH);
  }
  TinyDisk(const TinyDisk&) = delete;
  TinyDisk& operator=(const TinyDisk&) = delete;
  const std::string& error() const { return error_; }
  const std::string& folder() const { return folder_; }

 private:
  // Declared first, so it is destroyed last, after the destructor body has unmounted the tmpfs
  // inside it.
  test::TempDir dir_;
  std::string folder_;
  std::string error_;
};

TEST_F(EncodingOutput, AFullDiskFailsTheSaveWithNoSpace) {
  // 256 x 256 pixels: about 192 KiB as an uncompressed 24-bit bmp, 256 KiB as a psd,
  // 196 KiB as a pcx of this noisy picture.
  Bitmap big = test::SmallPicture(256, 256);
  ASSERT_TRUE(big);
  // bmp is forced to 24 bits.
  const Writer writers[] = {{"bmp", 24, false}, {"png", 0, false}, {"psd", 0, false}, {"pcx", 0, false}};
  for (const Writer& writer : writers) {
    SCOPED_TRACE(writer.ext);
    TinyDisk disk;
    // GTEST_SKIP returns from the test body, so the writers after this one are skipped too.
    if (!disk.error().empty()) GTEST_SKIP() << "cannot mount a small tmpfs: " << disk.error();
    const ConversionState state = StateFor(writer.ext, disk.folder(), writer.bpp);
    // The old output takes space on the small disk. After the failed save it must be intact, with
    // no temporary file left.
    test::WriteFile(state.output_path, "old output");
    SaveError err;
    EXPECT_FALSE(SaveWith(writer, state, big.get(), &err));
    EXPECT_EQ(err.errno_value, ENOSPC) << err.message;
    EXPECT_EQ(FolderNames(disk.folder()), std::vector<std::string>{std::string("out.") + writer.ext});
    EXPECT_EQ(test::ReadFile(state.output_path), "old output");
  }
}

TEST_F(EncodingOutput, WriteFileAtomicallyWritesEveryByte) {
  test::TempDir dir;
  // An odd length just past 3 MiB, so a write split into fixed-size pieces ends with a partial
  // piece.
  std::string bytes(3 * 1024 * 1024 + 17, '\0');
  // A slowly shifting byte pattern, so dropped or reordered bytes change the content.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 + i / 977);
  SaveError err;
  // "t" is the temporary name and "f" the final one; only "f" may remain.
  ASSERT_TRUE(WriteFileAtomically(bytes.data(), bytes.size(), dir.path() + "t", dir.path() + "f", &err))
      << err.message;
  EXPECT_EQ(test::ReadFile(dir.path() + "f"), bytes);
  EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{"f"});
}

// ---------------------------------------------------------------------------- TIFF and EXIF

const char kExifInMain[] = PICTAVON_FIXTURES "/jpeg/exif-in-main-ifd.jpg";

// JPEG_EXIFROTATE turns the picture by its orientation tag while loading.
Bitmap LoadPhoto(const char* path) {
  return Bitmap(FreeImage_Load(FIF_JPEG, path, JPEG_ACCURATE | JPEG_EXIFROTATE));
}

bool HasMainTag(FIBITMAP* bitmap, uint16_t id) {
  bool found = false;
  FITAG* tag = nullptr;
  // A null search means the main EXIF model has no tags, and tag would be unset in the loop.
  FIMETADATA* search = FreeImage_FindFirstMetadata(FIMD_EXIF_MAIN, bitmap, &tag);
  if (search == nullptr) return false;
  do {
    // Scans every tag; found stays true once it has been set.
    found = found || FreeImage_GetTagID(tag) == id;
  } while (FreeImage_FindNextMetadata(search, &tag));
  FreeImage_FindCloseMetadata(search);
  return found;
}

// The tag ids of the first directory of a little-endian TIFF file.
std::vector<uint16_t> TiffMainTags(const std::string& file) {
  // Reads a little-endian 16-bit value and does no bounds check of its own, so callers check sizes
  // first.
  const auto u16 = [&](size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(file[at]) | static_cast<uint8_t>(file[at + 1]) << 8);
  };
  std::vector<uint16_t> tags;
  // "II*\0" is the little-endian TIFF byte order mark followed by the magic number 42.
  if (file.size() < 8 || file.compare(0, 4, std::string_view("II*\0", 4)) != 0) return tags;
  // The 32-bit offset of the first directory is at byte 4, assembled from two 16-bit halves.
  const size_t offset = u16(4) | static_cast<size_t>(u16(6)) << 16;
  if (offset + 2 > file.size()) return tags;
  // A directory starts with a 2-byte entry count. Each entry is 12 bytes, with its tag id in the
  // first 2.
  const size_t count = u16(offset);
  // Stops at the count, or sooner if an entry's tag id would run past the end of the file.
  for (size_t i = 0; i < count && offset + 2 + 12 * i + 2 <= file.size(); ++i) {
    tags.push_back(u16(offset + 2 + 12 * i));
  }
  return tags;
}

using EncodingOutputDeathTest = EncodingOutput;

// EXPECT_EXIT runs the block in a child process. Proving the crash first keeps the second half
// meaningful, and _Exit ends the child without running destructors.
TEST_F(EncodingOutputDeathTest, TiffOfAPhotoWithExifSubTagsInItsMainBlockIsWritten) {
  // The fixture does crash FreeImage's TIFF writer when nothing is dropped ...
  EXPECT_EXIT(
      {
        Bitmap photo = LoadPhoto(kExifInMain);
        MemoryStream stream(FreeImage_OpenMemory());
        FreeImage_SaveToMemory(FIF_TIFF, photo.get(), stream.get(), TIFF_NONE);
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGSEGV), "");

  // ... and the save stage writes it. Run apart too, so that a crash fails only this test.
  test::TempDir dir;
  // The state is built in the parent so the output path can be read after the child exits.
  const ConversionState state = StateFor("tiff", dir.path(), 0);
  EXPECT_EXIT(
      {
        Bitmap photo = LoadPhoto(kExifInMain);
        ConversionState s = state;
        Bitmap bitmap = ConvertBitDepth(std::move(photo), s);
        std::_Exit(SaveOutputImage(std::move(bitmap), Settings(), s) ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");

  // The file is a TIFF of the photo; its main directory keeps the orientation.
  Bitmap back(FreeImage_Load(FIF_TIFF, state.output_path.c_str(), 0));
  ASSERT_TRUE(back);
  EXPECT_EQ(FreeImage_GetWidth(back.get()), 1u);
  const std::vector<uint16_t> tags = TiffMainTags(test::ReadFile(state.output_path));
  // 0x0112 is Orientation and must stay; 0xA403 is one of the dropped ids.
  EXPECT_NE(std::find(tags.begin(), tags.end(), 0x0112), tags.end());
  EXPECT_EQ(std::find(tags.begin(), tags.end(), 0xA403), tags.end());
}

TEST_F(EncodingOutput, OnlyExifSubDirectoryTagsAreDropped) {
  Bitmap photo = LoadPhoto(kExifInMain);
  ASSERT_TRUE(photo);
  ASSERT_TRUE(HasMainTag(photo.get(), 0xA403));
  // Returns how many tags were removed: five here, one for each id checked below. A second call
  // finds none, and null also gives 0.
  EXPECT_EQ(DropExifSubDirectoryTagsFromMain(photo.get()), 5);
  for (const uint16_t id : {0x8827, 0xA401, 0xA402, 0xA403, 0xA406}) {
    EXPECT_FALSE(HasMainTag(photo.get(), id)) << std::hex << id;
  }
  EXPECT_TRUE(HasMainTag(photo.get(), 0x010F));  // Make
  EXPECT_TRUE(HasMainTag(photo.get(), 0x0112));  // Orientation
  EXPECT_EQ(DropExifSubDirectoryTagsFromMain(photo.get()), 0);
  EXPECT_EQ(DropExifSubDirectoryTagsFromMain(nullptr), 0);

  // Main-directory tags near the Exif ranges stay: pointers, copyright, XP tags.
  for (const uint16_t id : {0x8769, 0x8825, 0x8298, 0x9C9B, 0x0132, 0xC4A5}) {
    EXPECT_FALSE(IsExifSubDirectoryTag(id)) << std::hex << id;
  }
  for (const uint16_t id : {0x829A, 0x9003, 0x927C, 0xA005, 0xA40C, 0xA420, 0xA434}) {
    EXPECT_TRUE(IsExifSubDirectoryTag(id)) << std::hex << id;
  }
}

// ---------------------------------------------------------------------------- messages

// Runs body with standard error sent to a file and returns what was written there.
template <typename Body>
std::string CaptureStderr(Body body) {
  test::TempDir dir;
  const std::string path = dir.path() + "stderr";
  // Flushing before fd 2 is swapped keeps earlier buffered output on the real standard error.
  std::fflush(stderr);
  // The duplicate keeps the real standard error so it can be put back after body runs.
  const int saved = dup(2);
  const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
  dup2(fd, 2);
  close(fd);
  body();
  // Flushing again makes the body's buffered output reach the file before fd 2 is restored.
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  return test::ReadFile(path);
}

TEST_F(EncodingOutput, LibraryMessagesGoToTheSinkNotToStandardError) {
  ASSERT_TRUE(InstallLibraryMessageHandlers());
  std::vector<std::string> messages;
  SetLibraryMessageSink([&](std::string_view line) { messages.emplace_back(line); });
  // The sink is reset on every exit, including a failed ASSERT, so it never points at the messages
  // vector after that vector is destroyed.
  struct SinkReset {
    ~SinkReset() { SetLibraryMessageSink(nullptr); }
  } reset_sink;

  test::TempDir dir;
  const ConversionState state = StateFor("tiff", dir.path(), 0);
  Bitmap photo = LoadPhoto(PICTAVON_FIXTURES "/jpeg/orient-1.jpg");
  ASSERT_TRUE(photo);
  bool saved = false;
  const std::string err = CaptureStderr([&] {
    ConversionState s = state;
    Bitmap bitmap = ConvertBitDepth(std::move(photo), s);
    saved = SaveOutputImage(std::move(bitmap), Settings(), s);
  });
  EXPECT_TRUE(saved);
  EXPECT_EQ(err, "");
  bool from_tiff = false;
  // The TIFF save of this photo is expected to raise a libtiff message naming TIFFFieldWithTag,
  // and it must reach the sink.
  for (const std::string& line : messages) from_tiff = from_tiff || line.find("TIFFFieldWithTag") != std::string::npos;
  EXPECT_TRUE(from_tiff);

  // FreeImage's own messages take the same way.
  messages.clear();
  const std::string load_err = CaptureStderr([] {
    // Loading the truncated JPEG raises a library message; the loaded result itself is discarded.
    Bitmap broken(FreeImage_Load(FIF_JPEG, PICTAVON_FIXTURES "/jpeg/truncated-scan.jpg", 0));
  });
  EXPECT_EQ(load_err, "");
  EXPECT_FALSE(messages.empty());
}

}  // namespace
}  // namespace pictavon
