// The run's watermark picture, prepared once and shared read-only by every job.
//
// A watermark is drawn from its top-left corner, and on a photo smaller than the
// picture only a part of it is drawn (see OverlayPartDrawn). The prepared picture
// therefore holds the overlay (grey and faded as the settings say) of a top-left part
// of the picture, and a job copies out only the part its photo needs. A small picture,
// and any BMP or JPEG, is prepared whole when it is loaded. A PNG picture of more than
// kWholeWatermarkPixels pixels is prepared in parts: the run holds its file's bytes,
// and the held part grows, by decoding the rows it needs again, when a photo needs
// more of it than it holds; a part already held serves every smaller photo. Only its
// first pixel is decoded when it is loaded.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/bitmap.h"
#include "settings/settings.h"

namespace pictavon {

// The largest picture prepared whole: 4096 x 4096 pixels, 64 MiB of overlay.
inline constexpr int64_t kWholeWatermarkPixels = int64_t{4096} * 4096;

// A prepared part grows in steps of this many pixels a side, so that photos of
// slightly different sizes do not each decode the picture again.
inline constexpr int32_t kWatermarkPartStep = 256;

class PreparedWatermark {
 public:
  // Loads the "Image" file and prepares it as the settings say (greyscale, opacity).
  // Null, with a reason, when it cannot be loaded. `whole_pixels` is the size up to
  // which a PNG is prepared whole.
  static std::shared_ptr<const PreparedWatermark> Load(const Settings& settings, std::string* why,
                                                       int64_t whole_pixels = kWholeWatermarkPixels);

  // The picture's size.
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }

  // A new bitmap of the overlay's top-left columns x rows pixels (1 to the picture's
  // side each). Safe to call from several jobs at once; a job waits only while the
  // held part grows. Null, with a reason, when the part cannot be made.
  Bitmap Part(int32_t columns, int32_t rows, std::string* why) const;

  // The overlay's top-left columns x rows pixels turned by `angle` degrees (1 to 359),
  // as RotateOverlay turns them, shared read-only. The last kKeptTurnedParts turned
  // parts of at most kMaxKeptTurnedPixels pixels are kept, so that photos of one size
  // turn the part once. Null, with a reason, when the part cannot be made; a non-null
  // holder of a null bitmap when the part cannot be turned.
  std::shared_ptr<const Bitmap> Turned(int32_t columns, int32_t rows, int32_t angle, std::string* why) const;

  static constexpr size_t kKeptTurnedParts = 2;
  static constexpr int64_t kMaxKeptTurnedPixels = int64_t{4096} * 4096;

  // How much of the picture is prepared now.
  int32_t held_columns() const;
  int32_t held_rows() const;

  PreparedWatermark(const PreparedWatermark&) = delete;
  PreparedWatermark& operator=(const PreparedWatermark&) = delete;

 private:
  struct Held {
    Bitmap overlay;    // at least columns x rows; only those are used
    int32_t columns = 0;
    int32_t rows = 0;
  };

  PreparedWatermark() = default;
  std::shared_ptr<const Held> Current() const;
  // The overlay of the top-left columns x rows of a picture prepared in parts.
  std::shared_ptr<const Held> Prepare(int32_t columns, int32_t rows, std::string* why) const;

  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t greyscale_ = 0;
  int32_t opacity_ = 255;
  std::vector<uint8_t> png_;  // the file, when the picture is prepared in parts

  struct TurnedPart {
    int32_t columns = 0;
    int32_t rows = 0;
    int32_t angle = 0;
    std::shared_ptr<const Bitmap> turned;
  };

  mutable std::mutex turn_lock_;  // one job at a time turns a part not kept yet
  mutable std::vector<TurnedPart> turned_;  // the latest last; guarded by turn_lock_
  mutable std::mutex grow_lock_;  // one job at a time makes a larger part
  mutable std::mutex held_lock_;  // guards held_ itself, never the drawing
  mutable std::shared_ptr<const Held> held_;
};

}  // namespace pictavon
