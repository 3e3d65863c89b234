#include "overlay/overlay.h"

#include <mutex>
#include <utility>

#include "engine/pipeline.h"
#include "overlay/frame.h"
#include "overlay/image_file.h"
#include "overlay/watermark.h"

namespace pictavon {

namespace {

// The run's font is loaded on the starting thread and read by the conversion worker.
struct FontSlot {
  std::mutex lock;
  std::optional<Font> font;
};

FontSlot& TheFontSlot() {
  static FontSlot slot;
  return slot;
}

// The run's watermark picture, prepared on the starting thread and shared by the jobs;
// the lock guards the slot, never the drawing.
struct PictureSlot {
  std::mutex lock;
  std::shared_ptr<const PreparedWatermark> picture;
};

PictureSlot& ThePictureSlot() {
  static PictureSlot slot;
  return slot;
}

}  // namespace

void InstallOverlayStages() {
  // The frame and the watermark draw inside the picture: its size is the output's.
  OverlayStages stages;
  stages.frame = [](Bitmap picture, const Settings& settings, ConversionState& file) {
    return FrameStage(std::move(picture), file.image_width, file.image_height, settings);
  };
  stages.watermark = [](Bitmap picture, const Settings& settings, ConversionState& file) {
    return WatermarkStage(std::move(picture), file.image_width, file.image_height, settings, file);
  };
  SetOverlayStages(std::move(stages));
}

FontRequest WatermarkFontRequest(const Settings& s) {
  FontRequest request;
  request.family = s.font;
  request.size_points = s.font_size;
  request.bold = s.font_style == 1 || s.font_style == 3;
  request.italic = s.font_style == 2 || s.font_style == 3;
  request.underline = s.font_effect == 1;
  request.strike_out = s.font_effect == 2;
  return request;
}

bool LoadWatermarkFont(const Settings& settings) {
  std::optional<Font> font = Font::Load(WatermarkFontRequest(settings));
  FontSlot& slot = TheFontSlot();
  std::lock_guard<std::mutex> guard(slot.lock);
  slot.font = std::move(font);
  return slot.font.has_value();
}

void ReleaseWatermarkFont() {
  FontSlot& slot = TheFontSlot();
  std::lock_guard<std::mutex> guard(slot.lock);
  slot.font.reset();
}

bool LoadWatermarkPicture(const Settings& settings, std::string* why, int64_t whole_pixels) {
  // The previous picture goes first: two large ones are never held at once.
  ReleaseWatermarkPicture();
  std::shared_ptr<const PreparedWatermark> picture = PreparedWatermark::Load(settings, why, whole_pixels);
  PictureSlot& slot = ThePictureSlot();
  std::lock_guard<std::mutex> guard(slot.lock);
  slot.picture = std::move(picture);
  return slot.picture != nullptr;
}

void ReleaseWatermarkPicture() {
  PictureSlot& slot = ThePictureSlot();
  std::lock_guard<std::mutex> guard(slot.lock);
  slot.picture.reset();
}

std::shared_ptr<const PreparedWatermark> HeldWatermarkPicture() {
  PictureSlot& slot = ThePictureSlot();
  std::lock_guard<std::mutex> guard(slot.lock);
  return slot.picture;
}

std::optional<Font> WatermarkFont(const Settings& settings) {
  FontSlot& slot = TheFontSlot();
  std::lock_guard<std::mutex> guard(slot.lock);
  if (!slot.font) slot.font = Font::Load(WatermarkFontRequest(settings));
  return slot.font;
}

}  // namespace pictavon
