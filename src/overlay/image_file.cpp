#include "overlay/image_file.h"

#include <FreeImage.h>

#include <cstring>

#include "engine/bitmap.h"
#include "engine/pipeline.h"

namespace pictavon {

RasterImage LoadRasterImageFile(const std::string& path) {
  FREE_IMAGE_FORMAT format = FreeImage_GetFileType(path.c_str(), 0);
  if (format == FIF_UNKNOWN) format = FreeImage_GetFIFFromFilename(path.c_str());
  if (format == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(format)) return {};

  // The size is checked from the header first, so that a file claiming an enormous
  // size is refused before its pixels are decoded; formats whose header FreeImage
  // cannot read alone are not taken. A JPEG goes through the loader of the inputs,
  // with every guard that applies to them.
  Bitmap loaded;
  if (format == FIF_JPEG) {
    loaded = LoadJpeg(path, RasterImage::kMaxPixels);
  } else {
    if (!FreeImage_FIFSupportsNoPixels(format)) return {};
    Bitmap header(FreeImage_Load(format, path.c_str(), FIF_LOAD_NOPIXELS));
    if (!header) return {};
    const int64_t w = FreeImage_GetWidth(header.get());
    const int64_t h = FreeImage_GetHeight(header.get());
    if (w > RasterImage::kMaxSide || h > RasterImage::kMaxSide || w * h > RasterImage::kMaxPixels) return {};
    loaded.reset(FreeImage_Load(format, path.c_str(), 0));
  }
  if (!loaded) return {};
  const FREE_IMAGE_TYPE type = FreeImage_GetImageType(loaded.get());
  const bool has_alpha = FreeImage_GetColorType(loaded.get()) == FIC_RGBALPHA;
  const auto source_bpp = static_cast<int32_t>(FreeImage_GetBPP(loaded.get()));

  Bitmap standard;
  if (type != FIT_BITMAP && type != FIT_RGB16 && type != FIT_RGBA16) {
    standard.reset(FreeImage_ConvertToStandardType(loaded.get(), TRUE));
    if (!standard) return {};
  }
  // Palette transparency becomes per-pixel alpha here.
  Bitmap rgba(FreeImage_ConvertTo32Bits(standard ? standard.get() : loaded.get()));
  if (!rgba) return {};

  const auto width = static_cast<int32_t>(FreeImage_GetWidth(rgba.get()));
  const auto height = static_cast<int32_t>(FreeImage_GetHeight(rgba.get()));
  RasterImage image = RasterImage::Create(width, height);
  if (!image) return image;
  // FreeImage's 32-bit rows are bottom-up, bytes blue, green, red, alpha: the stored
  // pixel words of a raster image.
  for (int32_t y = 0; y < height; ++y)
    std::memcpy(image.Row(y), FreeImage_GetScanLine(rgba.get(), height - 1 - y), static_cast<size_t>(width) * 4);
  image.set_source_bpp(has_alpha ? 32 : source_bpp);
  return image;
}

}  // namespace pictavon
