/*
 * Prepares the run's watermark picture once and gives each job a copy of the top-left part it
 * needs. A BMP or JPEG, a small PNG, or a PNG whose header cannot be read is decoded whole into a
 * Held overlay at load time. A larger PNG keeps its file bytes, and Part decodes a growing
 * top-left part of it through ExtractPngPart when a photo needs more than is held. held_ is
 * swapped under held_lock_, and each reader takes a shared_ptr snapshot, so an old part lives on
 * while a job still uses it. Growth is serialized by grow_lock_. Turned caches rotated parts under
 * turn_lock_ and calls Part while holding it, so the locks are taken in the order turn_lock_,
 * grow_lock_, held_lock_.
 */
#include "overlay/watermark_picture.h"

#include <algorithm>
#include <utility>

#include "overlay/image_file.h"
#include "overlay/png_part.h"
#include "overlay/watermark.h"

namespace pictavon {

namespace {

// Rounds a needed side up to a multiple of kWatermarkPartStep, capped at the picture's side, and
// never shrinks. Example: held 0, wanted 300 and side 1000 give 512; with side 400 the result is
// 400.
int32_t GrownSide(int32_t held, int32_t wanted, int32_t side) {
  if (wanted <= held) return held;
  const int64_t steps = (int64_t{wanted} + kWatermarkPartStep - 1) / kWatermarkPartStep;
  return static_cast<int32_t>(std::min<int64_t>(steps * kWatermarkPartStep, side));
}

}  // namespace

std::shared_ptr<const PreparedWatermark> PreparedWatermark::Load(const Settings& settings, std::string* why,
                                                                 int64_t whole_pixels) {
  std::vector<uint8_t> bytes;
  if (!ReadWatermarkFile(settings.image, bytes, why)) return nullptr;
  std::shared_ptr<PreparedWatermark> prepared(new PreparedWatermark());
  prepared->greyscale_ = settings.image_greyscale;
  prepared->opacity_ = settings.image_opacity;

  PngHeader header;
  // Only a PNG whose header reads and whose pixel count, computed in 64 bits, exceeds whole_pixels
  // is prepared in parts. Example: 5000 × 4000 = 20,000,000 is more than 4096 × 4096.
  if (IdentifyWatermarkFormat(bytes.data(), bytes.size()) == WatermarkFormat::kPng && ReadPngHeader(bytes, header) &&
      int64_t{header.width} * header.height > whole_pixels) {
    if (!CheckWatermarkHeader(WatermarkFormat::kPng, bytes.data(), bytes.size(), why)) return nullptr;
    prepared->width_ = header.width;
    prepared->height_ = header.height;
    prepared->png_ = std::move(bytes);
    // The first pixel is decoded now, so that a picture that cannot be decoded at all
    // stops the run before it starts; the parts are made as the photos need them.
    std::vector<uint8_t> first;
    // The decoded pixel is not kept; held_ stays null until the first Part call prepares a part.
    if (!ExtractPngPart(prepared->png_, 1, 1, first, why) || !DecodeWatermarkFile({}, first, why)) return nullptr;
    return prepared;
  }

  // ImageOverlayOf reads only these two fields.
  Settings look;
  look.image_greyscale = prepared->greyscale_;
  look.image_opacity = prepared->opacity_;
  auto whole = std::make_shared<Held>();
  {
    // The scope releases the decoded raster, so only the overlay is kept.
    const RasterImage image = DecodeWatermarkFile(settings.image, bytes, why);
    whole->overlay = ImageOverlayOf(image, look);
  }
  if (!whole->overlay) return nullptr;
  // The held part is the whole picture, so Part never needs to grow it.
  whole->columns = prepared->width_ = static_cast<int32_t>(FreeImage_GetWidth(whole->overlay.get()));
  whole->rows = prepared->height_ = static_cast<int32_t>(FreeImage_GetHeight(whole->overlay.get()));
  prepared->held_ = std::move(whole);
  return prepared;
}

std::shared_ptr<const PreparedWatermark::Held> PreparedWatermark::Current() const {
  // The lock guards only the copy of the pointer; the shared owner keeps the part alive for the
  // caller after a later swap.
  std::lock_guard<std::mutex> guard(held_lock_);
  return held_;
}

int32_t PreparedWatermark::held_columns() const {
  const std::shared_ptr<const Held> held = Current();
  return held ? held->columns : 0;
}

int32_t PreparedWatermark::held_rows() const {
  const std::shared_ptr<const Held> held = Current();
  return held ? held->rows : 0;
}

std::shared_ptr<const PreparedWatermark::Held> PreparedWatermark::Prepare(int32_t columns, int32_t rows,
                                                                          std::string* why) const {
  std::vector<uint8_t> part;
  if (!ExtractPngPart(png_, columns, rows, part, why)) return nullptr;
  Settings look;
  look.image_greyscale = greyscale_;
  look.image_opacity = opacity_;
  auto held = std::make_shared<Held>();
  {
    const RasterImage image = DecodeWatermarkFile({}, part, why);
    held->overlay = ImageOverlayOf(image, look);
  }
  if (!held->overlay) return nullptr;
  held->columns = columns;
  held->rows = rows;
  return held;
}

Bitmap PreparedWatermark::Part(int32_t columns, int32_t rows, std::string* why) const {
  // Checked before any lock is taken; the picture's size is fixed after Load.
  if (columns < 1 || rows < 1 || columns > width_ || rows > height_) {
    if (why != nullptr) *why = "the part asked for lies outside the picture";
    return nullptr;
  }
  std::shared_ptr<const Held> held = Current();
  if (!held || columns > held->columns || rows > held->rows) {
    std::lock_guard<std::mutex> grow(grow_lock_);
    // Read again under grow_lock_, since another job may have grown the part while this one
    // waited.
    held = Current();
    if (!held || columns > held->columns || rows > held->rows) {
      // Growth covers both the old part and the new request. Example: held 512 × 512 and wanted
      // 600 × 300 give 768 × 512.
      const int32_t held_columns = held ? held->columns : 0;
      const int32_t held_rows = held ? held->rows : 0;
      // Let the smaller part go before the larger one is made.
      {
        std::lock_guard<std::mutex> guard(held_lock_);
        // While held_ is null, other jobs find no part and wait on grow_lock_ until the larger
        // part is set.
        held_.reset();
      }
      held.reset();
      held = Prepare(GrownSide(held_columns, columns, width_), GrownSide(held_rows, rows, height_), why);
      // held_ stays null, so the next call tries again.
      if (!held) return nullptr;
      std::lock_guard<std::mutex> guard(held_lock_);
      held_ = held;
    }
  }
  // A new bitmap for the caller; the shared overlay is only read.
  Bitmap part(FreeImage_Copy(held->overlay.get(), 0, 0, columns, rows));
  if (!part && why != nullptr) *why = "no memory for the picture";
  return part;
}

std::shared_ptr<const Bitmap> PreparedWatermark::Turned(int32_t columns, int32_t rows, int32_t angle,
                                                      std::string* why) const {
  // Held across Part and the rotation, so concurrent jobs asking for the same turn wait and then
  // find it kept.
  std::lock_guard<std::mutex> guard(turn_lock_);
  for (const TurnedPart& kept : turned_)
    if (kept.columns == columns && kept.rows == rows && kept.angle == angle) return kept.turned;
  const Bitmap part = Part(columns, rows, why);
  if (!part) return nullptr;
  auto turned = std::make_shared<const Bitmap>(FreeImage_Rotate(part.get(), angle, nullptr));
  const int64_t pixels = *turned ? int64_t{FreeImage_GetWidth(turned->get())} * FreeImage_GetHeight(turned->get()) : 0;
  // Failed turns are not kept, so they are tried again. When two parts are kept, the oldest one is
  // dropped first.
  if (*turned && pixels <= kMaxKeptTurnedPixels) {
    if (turned_.size() == kKeptTurnedParts) turned_.erase(turned_.begin());
    turned_.push_back({columns, rows, angle, turned});
  }
  return turned;
}

}  // namespace pictavon
