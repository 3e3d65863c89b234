// The command line, run as a user runs it: the built binary in a temporary folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <FreeImage.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "support/run_binary.h"

namespace pictavon {
namespace {

using test::CopyFixture;
using test::RunQuillmer;
using test::TempDir;
using Lines = std::vector<std::string>;

// These are the four lines every debug listing starts with. DebugListingForEachFormat puts them
// ahead of its expected lines, and the last one is a lone space.
const Lines kBanner = {"Pictavon 2.6", "Copyright \u00A9 2008-2026 Brenvale", "https://pictavon.example/", " "};

// Each test gets a fresh TempDir. Run hands its path to RunQuillmer as both of the folders that
// RunQuillmer takes, so relative arguments such as "a.jpg" or "out" name files inside it.
class Cli : public ::testing::Test {
 protected:
  test::RunResult Run(const std::vector<std::string>& args) { return RunQuillmer(args, dir_.path(), dir_.path()); }
  // The name is joined with no separator added, so dir_.path() must end in one for Path("a.jpg")
  // to land inside the folder.
  std::string Path(const std::string& name) const { return dir_.path() + name; }
  // The result of mkdir is dropped, so making a folder that already exists does not stop the test.
  void MakeFolder(const std::string& name) const { mkdir(Path(name).c_str(), 0755); }
  TempDir dir_;
};

// Takes a by value, appends b to that copy and returns it, so neither argument changes.
// Concat({"x"}, {"y", "z"}) gives {"x", "y", "z"}.
Lines Concat(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(Cli, HelpTextLineForLine) {
  const auto r = Run({"-h"});
  EXPECT_EQ(r.status, 0);
  // The help is compared whole, line by line. Any change to a wording, an option or the column
  // layout must be made here too.
  const Lines expected = {
      " ",
      "Usage: quillmer -i <filename> [options]",
      " ",
      "  quillmer -i example.jpg",
      "  quillmer -i /tmp/example.jpg",
      "  quillmer -i /tmp/example.jpg -o /converted",
      "  quillmer -i /tmp/filelist.txt",
      "  quillmer -i /tmp/ -o /converted --jpg-quality=95",
      "  quillmer -i /tmp/ -o /converted -c bmp --jpg-quality=95",
      " ",
      "Options:",
      " ",
      "  -h, -?, --help            Display this help and exit",
      "  -i FILE, --input=FILE     Set input file/list/folder",
      "  -o PATH, --output=PATH    Set output folder",
      "  -c STR, --conversion=STR  Set output extension, STR = (jpg | bmp | ...)",
      " ",
      "Advanced options:",
      " ",
      "  --width=NUM               Set output image width",
      "  --height=NUM              Set output image height",
      "  --filename-mask=STR       Define output filename format",
      "  --flip-horizontal         Flip output image horizontally",
      "  --flip-vertical           Flip output image vertically",
      "  --brightness=NUM          Set output image brightness, NUM = -100..100",
      "  --contrast=NUM            Set output image contrast, NUM = -100..100",
      "  --gamma=NUM               Set output image gamma, NUM = 0.01..9.99",
      "  --invert                  Invert output image",
      "  --greyscale               Greyscale output image",
      "  --profile=FILE            Set configuration file with required settings",
      "    ...                     Refer documentation for all available options",
      " ",
      "Other options:",
      " ",
      "  -q, --quiet               Don't print status messages to stdout",
      "  -d, --debug               Print debug information to stdout",
      "  -p, --pause               Pause at exit",
      "  -v, --version             Display version information and exit",
  };
  EXPECT_EQ(r.OutLines(), expected);
  // Both other spellings must give byte-for-byte the same output. "--HELP" shows that the long
  // option is matched without regard to case.
  EXPECT_EQ(Run({"-?"}).out, r.out);
  EXPECT_EQ(Run({"--HELP"}).out, r.out);
}

TEST_F(Cli, VersionOnlyAsFirstParameter) {
  // A version request prints only the number and a newline, with no banner before it.
  EXPECT_EQ(Run({"-v"}).out, "2.6\n");
  EXPECT_EQ(Run({"--version"}).out, "2.6\n");
  // "-v" after another parameter is no version request; without an input option the
  // desktop face starts (and, without a display here, ends with status 1).
  const auto r = Run({"-q", "-v"});
  EXPECT_EQ(r.status, 1);
  // The number must not appear anywhere in the output, not merely fail to be the whole of it.
  EXPECT_EQ(r.out.find("2.6\n"), std::string::npos);
}

// Each case gets "-q" appended. It must end with status 1 and with exactly one line, its error, on
// standard output.
TEST_F(Cli, ErrorLinesAndStatus) {
  CopyFixture("jpeg/tiny-1x1.jpg", Path("a.jpg"));
  MakeFolder("out");
  MakeFolder("in");
  struct Case {
    std::vector<std::string> args;
    // This is the whole of standard output expected for the case, without its trailing newline.
    const char* line;
  };
  // An option with no value at all, or with "=" and nothing after it, is a parameter count error
  // rather than a value error, and "-o" right after "-i" is not taken as the input name. A path
  // reaching up with ".." is "Incorrect", while a path that is not there is "Invalid". Upper-case
  // "PNG" is refused though "png" is accepted elsewhere. The numeric cases sit just outside the
  // ranges the help gives, such as 0 and 101 for jpg-quality or 10 and 0.001 for gamma.
  const Case cases[] = {
      {{"-i"}, "Error: Incorrect number of parameters"},
      {{"-i", "-o", "out"}, "Error: Incorrect number of parameters"},
      {{"-i", "a.jpg", "--jpg-quality"}, "Error: Incorrect number of parameters"},
      {{"-i", "a.jpg", "--width="}, "Error: Incorrect number of parameters"},
      {{"-i", "a.jpg", "--profile=missing.ini"}, "Error: Invalid profile file"},
      {{"-i", "missing.jpg"}, "Error: Invalid input file"},
      {{"-i", "empty.jpg"}, "Error: Invalid input file"},
      {{"-i", "huge.txt"}, "Error: Invalid input file"},  // a list file beyond its bound
      {{"-i", "../in"}, "Error: Incorrect input folder"},
      {{"-i", "nowhere"}, "Error: Invalid input folder"},
      {{"-i", "in", "-o", "../out"}, "Error: Incorrect output folder"},
      {{"-i", "in", "-o", "nowhere"}, "Error: Invalid output folder"},
      {{"-i", "a.jpg", "-c", "PNG"}, "Error: Invalid conversion type"},
      {{"-i", "a.jpg", "-c", "png", "--png-bpp=16"}, "Error: Invalid png-bpp value"},
      {{"-i", "a.jpg", "-c", "tiff", "--tiff-bpp=2"}, "Error: Invalid tiff-bpp value"},
      {{"-i", "a.jpg", "--bmp-bpp=48"}, "Error: Invalid bmp-bpp value"},
      {{"-i", "a.jpg", "-c", "jpg", "--jpg-quality=0"}, "Error: Invalid jpg-quality value"},
      {{"-i", "a.jpg", "-c", "jpg", "--jpg-quality=101"}, "Error: Invalid jpg-quality value"},
      {{"-i", "a.jpg", "-c", "jpg", "--jpg-quality=abc"}, "Error: Invalid jpg-quality value"},
      {{"-i", "a.jpg", "--width=0"}, "Error: Invalid width value"},
      {{"-i", "a.jpg", "--width=10", "--height=0"}, "Error: Invalid height value"},
      {{"-i", "a.jpg", "--brightness=101"}, "Error: Invalid brightness value"},
      {{"-i", "a.jpg", "--contrast=-101"}, "Error: Invalid contrast value"},
      {{"-i", "a.jpg", "--gamma=10"}, "Error: Invalid gamma value"},
      {{"-i", "a.jpg", "--gamma=0.001"}, "Error: Invalid gamma value"},
      {{"-i", "a.jpg", "--wm-image=missing.png"}, "Error: Invalid watermark image"},
  };
  // A file that exists but is empty is refused with the same line as a missing one.
  test::WriteFile(Path("empty.jpg"), "");
  // A sparse list file one byte over the bound: refused before anything reads it.
  test::WriteFile(Path("huge.txt"), "");
  // The ASSERT stops the test if the file cannot be grown. Otherwise the huge.txt case would meet
  // an empty file, which gives the same error line, and pass for the wrong reason.
  ASSERT_EQ(truncate(Path("huge.txt").c_str(), kMaxListFileBytes + 1), 0);
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("-q");  // quiet never hides an error
    const auto r = Run(args);
    EXPECT_EQ(r.status, 1) << c.line;
    // Comparing the whole output, rather than searching it, also proves that no banner or other
    // line comes with the error under "-q".
    EXPECT_EQ(r.out, std::string(c.line) + "\n") << c.args.front() << " " << c.line;
  }
  // The checks run in a fixed order: the input before the format before the options.
  EXPECT_EQ(Run({"-q", "-i", "missing.jpg", "-c", "PNG", "--width=0"}).out, "Error: Invalid input file\n");
  // A jpg-quality out of range only matters when jpg is written.
  EXPECT_EQ(Run({"-q", "-i", "a.jpg", "-c", "png", "--jpg-quality=0"}).status, 0);
}

TEST_F(Cli, QuietRunsPrintNothingButTheFailureLines) {
  CopyFixture("jpeg/tiny-1x1.jpg", Path("a.jpg"));
  MakeFolder("out");
  // A successful quiet run gives status 0 and not a single byte on standard output.
  const auto ok = Run({"-q", "-i", "a.jpg", "-o", "out", "-c", "png"});
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(ok.out, "");
  struct stat st {};
  // The output keeps the input's base name with the new extension and lands in the "-o" folder.
  EXPECT_EQ(stat(Path("out/a.png").c_str(), &st), 0);

  // The file has content, so it gets past the empty-file check, but it is no picture the run
  // imports. With nothing left to convert, the run stops with status 1.
  test::WriteFile(Path("photo.png"), "not a jpeg but not empty");
  const auto none = Run({"-q", "-i", "photo.png", "-o", "out"});
  EXPECT_EQ(none.status, 1);
  // These two lines are printed despite "-q", just as the error lines are.
  EXPECT_EQ(none.OutLines(), (Lines{"Conversion stopped",
                                    "No input file(s) found. Please, add valid file(s) and try again!"}));
}

TEST_F(Cli, DebugListingForEachFormat) {
  CopyFixture("jpeg/tiny-1x1.jpg", Path("a.jpg"));
  const std::string out = Path("out/");
  MakeFolder("out");
  // These are the lines shared by every format case, from the flips to the name of the file being
  // processed. All of them show defaults, since no case sets these options.
  const Lines tail = {"Flip Horizontal: 0", "Flip Vertical: 0", "Greyscale: 0", "Frame: none",
                      "Watermark: none", "Filename Mask: %filename%.%ext%", "File Timestamp: current",
                      "Keep Subfolders: 1", "Importing...", "Import complete, new files added: 1",
                      "Converting...", "Processing: a.jpg"};
  struct Case {
    std::vector<std::string> options;
    std::string ext;
    Lines format_lines;
    // This is empty for most formats; the TIFF case uses it for the note printed under its "OK".
    Lines file_lines = {};  // the file's own lines after "OK"
    std::string err = "";   // standard error
  };
  // The bmp case passes no "-c", so bmp is what a run writes without a conversion option. The TIFF
  // case asks for cmyk at 24 bits: the setting is kept in the listing, but it brings a warning on
  // standard error and a note after "OK".
  const Case cases[] = {
      {{"-c", "png", "--png-compression=zlib9", "--png-interlaced"}, "png",
       {"PNG BPP: 0", "PNG Compression: pxr24", "PNG Interlaced: 1"}},
      {{"-c", "jpg", "--jpg-quality=80", "--jpg-chroma=high", "--jpg-save-as=progressive"}, "jpg",
       {"JPG BPP: 0", "JPG Quality: 80", "JPG Chroma Subsampling: high", "JPG Save As: progressive"}},
      {{"-c", "tiff", "--tiff-bpp=24", "--tiff-compression=lzw", "--tiff-color-model=cmyk"}, "tiff",
       {"TIFF BPP: 24", "TIFF Compression: lzw", "TIFF Color Model: cmyk"},
       {"TIFF colour model cmyk applies at 32 bits only: written as RGB at 24 bits"},
       "Warning: TIFF colour model cmyk applies at 32 bits only; at 24 bits TIFF outputs are RGB\n"},
      {{}, "bmp", {"BMP BPP: 0", "BMP Compression: none", "BMP Color Table: auto"}},
  };
  for (const Case& c : cases) {
    // out is the absolute path with a trailing slash. The listing echoes it as given, so "Saving
    // As:" is a plain join of out, "a." and the extension.
    std::vector<std::string> args = {"-d", "-i", "a.jpg", "-o", out};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const auto r = Run(args);
    // The expected listing is built in run order: banner, preparation, format lines, shared tail,
    // the save, the file's own lines, then the summary.
    Lines expected = Concat(kBanner, {"Preparing...", "Input: a.jpg", "Output: " + out, "Conversion: " + c.ext});
    expected = Concat(expected, c.format_lines);
    expected = Concat(expected, tail);
    expected = Concat(expected, {"Saving As: " + out + "a." + c.ext, "OK"});
    expected = Concat(expected, c.file_lines);
    expected = Concat(expected, {"Conversion complete", "Files converted: 1 of 1"});
    EXPECT_EQ(r.OutLines(), expected) << c.ext;
    // Standard error is checked separately, so only the TIFF case may write anything to it.
    EXPECT_EQ(r.err, c.err) << c.ext;
    EXPECT_EQ(r.status, 0) << c.ext;
  }
}

// With "-q" the banner and "Preparing..." are left out, but "-d" still prints the settings, so the
// listing starts at "Input:". "Output:" is empty because no "-o" is given.
TEST_F(Cli, DebugListingOfStagesAndWatermark) {
  CopyFixture("jpeg/tiny-1x1.jpg", Path("a.jpg"));
  CopyFixture("jpeg/tiny-1x1.jpg", Path("mark.jpg"));
  const auto r = Run({"-d", "-q", "-i", "a.jpg", "-c", "gif", "--rotation=90", "--rotation-type=advanced",
                      "--width=50", "--width-unit=percent", "--height=40", "--keep-aspect-ratio",
                      "--resize-algorithm=lanczos", "--brightness=-5", "--gamma=1.5", "--threshold=128",
                      "--fr-solid-left=3", "--fr-solid-top-color=FF0000", "--wm-image=mark.jpg",
                      "--file-timestamp=custom", "--file-timestamp-custom=1600000000", "--no-subfolders"});
  // Height is listed in pixels though width is in percent, so each dimension keeps its own unit.
  // Frame widths and colours are listed per side, and only the side and colour that were set
  // differ from 0 and 000000.
  const Lines expected = {"Input: a.jpg", "Output: ", "Conversion: gif", "GIF BPP: 0",
                          "Image Rotation Type: advanced", "Image Rotation: 90", "Image Rotation Back Color: 000000",
                          "Width: 50 percent", "Height: 40 pixels", "Keep Aspect Ratio: 1",
                          "Image Resize Type: allimages", "Image Resize Algorithm: lanczos",
                          "Flip Horizontal: 0", "Flip Vertical: 0", "Brightness: -5", "Contrast: 0",
                          "Gamma: 1.50", "Invert: 0", "Greyscale: 0", "Image Threshold: 128",
                          "Frame: solid", "Frame left: 3", "Frame right: 0", "Frame top: 0", "Frame bottom: 0",
                          "Frame left color: 000000", "Frame right color: 000000", "Frame top color: FF0000",
                          "Frame bottom color: 000000", "Frame opacity: 255",
                          "Watermark: image", "Watermark image: mark.jpg", "Watermark greyscale: 0",
                          "Watermark opacity: 255", "Watermark boundary: image", "Watermark position: bottomright",
                          "Watermark offset (x/y): 10/10", "Watermark rotation: 0", "Watermark size/mode: fixed",
                          "Filename Mask: %filename%.%ext%", "File Timestamp: custom",
                          "Custom Timestamp: 1600000000", "Keep Subfolders: 0"};
  const Lines out = r.OutLines();
  ASSERT_GE(out.size(), expected.size());
  // Only the first expected.size() lines are compared, leaving out whatever the conversion itself
  // prints. The ASSERT above keeps the slice from running past the end of out.
  EXPECT_EQ(Lines(out.begin(), out.begin() + static_cast<long>(expected.size())), expected);
}

TEST_F(Cli, ValuesJoinRepeatAndProfilesApplyInOrder) {
  CopyFixture("jpeg/tiny-1x1.jpg", Path("a.jpg"));
  // The profile uses a "[CLI]" section, CRLF line ends, upper-case option names, spaces around "="
  // and a quoted value, and the run must accept all of them.
  test::WriteFile(Path("p.ini"), "[CLI]\r\n--JPG-QUALITY = 80\r\n--FILENAME-MASK = \"from profile\"\r\n");
  // Runs with a fixed jpg prefix before the given args and keeps only the two listing lines under
  // test, in their listed order. The first case shows 95 as the quality when none is given.
  const auto listing = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"-d", "-q", "-i", "a.jpg", "-c", "jpg"});
    Lines picked;
    for (const std::string& line : Run(args).OutLines())
      if (line.rfind("JPG Quality: ", 0) == 0 || line.rfind("Filename Mask: ", 0) == 0) picked.push_back(line);
    return picked;
  };
  // A quoted value split over several parameters is joined again.
  EXPECT_EQ(listing({"--filename-mask=\"my", "photo", "%n%\""}),
            (Lines{"JPG Quality: 95", "Filename Mask: my photo %n%"}));
  // The later of two values wins.
  EXPECT_EQ(listing({"--jpg-quality=50", "--jpg-quality=60"})[0], "JPG Quality: 60");
  // A profile overrides what stands before it and is overridden by what follows.
  EXPECT_EQ(listing({"--jpg-quality=50", "--profile=p.ini"}),
            (Lines{"JPG Quality: 80", "Filename Mask: from profile"}));
  // Read with the case before it: the profile's quality counts only until a later option replaces
  // it. Its mask stays, because nothing after the profile sets one.
  EXPECT_EQ(listing({"--profile=p.ini", "--jpg-quality=50"}),
            (Lines{"JPG Quality: 50", "Filename Mask: from profile"}));
}

TEST_F(Cli, FolderTreeWithSubfoldersAndADamagedFile) {
  MakeFolder("in");
  MakeFolder("in/2019");
  MakeFolder("in/2019/may");
  MakeFolder("out");
  CopyFixture("jpeg/subsampling-420.jpg", Path("in/a.jpg"));
  CopyFixture("jpeg/odd-size-1023x767.jpg", Path("in/2019/b.jpg"));
  CopyFixture("jpeg/orient-6.jpg", Path("in/2019/may/c.JPG"));
  // This file is not a picture. The summary below counts three files, so the run passes over it
  // rather than counting it as a failure.
  test::WriteFile(Path("in/notes.txt"), "not a picture");

  // Width and height are both given without keeping the aspect ratio, so every output must come
  // out at exactly 800 x 600, whatever the source's shape.
  const auto r = Run({"-i", "in", "-o", "out", "-c", "png", "--width=800", "--height=600"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.OutLines().back(), "Files converted: 3 of 3");
  // Subfolders are rebuilt under "out", and "c.JPG" becomes "c.png", taking the extension from
  // "-c".
  for (const char* name : {"out/a.png", "out/2019/b.png", "out/2019/may/c.png"}) {
    FIBITMAP* bitmap = FreeImage_Load(FIF_PNG, Path(name).c_str(), 0);
    ASSERT_NE(bitmap, nullptr) << name;
    EXPECT_EQ(FreeImage_GetWidth(bitmap), 800u) << name;
    EXPECT_EQ(FreeImage_GetHeight(bitmap), 600u) << name;
    // Each bitmap is freed once it has been checked. An ASSERT failure above returns before
    // reaching this line.
    FreeImage_Unload(bitmap);
  }

  CopyFixture("jpeg/header-then-garbage.jpg", Path("in/2019/broken.jpg"));
  // The trailing slashes on "in/" and "out/" are accepted. The damaged file is counted in the
  // total but not converted, and a run that converts only some of its files ends with status 2.
  const auto partial = Run({"-i", "in/", "-o", "out/", "-c", "png", "--width=800", "--height=600"});
  EXPECT_EQ(partial.status, 2);
  EXPECT_EQ(partial.OutLines().back(), "Files converted: 3 of 4");
}

}  // namespace
}  // namespace pictavon
