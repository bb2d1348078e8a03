// Drawing a scaled part of one bitmap into another (bilinear), in pieces of
// rows as they arrive.
#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/image.h"

namespace plat {

#if defined(__SSE2__)
namespace {

// One target column from its two neighbouring source pixels in one step:
// lanes 0-2 of the result hold pixelA * (256 - w) + pixelB * w of the
// three channels (the weights are the column's eight lanes of the table).
inline __m128i BlendColumn(const uint8_t* pixelA, const uint16_t* weights) {
  const __m128i px =
      _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pixelA)), _mm_setzero_si128());
  const __m128i prod = _mm_mullo_epi16(px, _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights)));
  return _mm_add_epi16(prod, _mm_srli_si128(prod, 6));
}

}  // namespace
#endif

ScaledDraw::ScaledDraw(const PixelRect& dst, int targetWidth, int targetHeight, const PixelRect& src,
                       int imageWidth, int imageHeight) {
  if (dst.width <= 0 || dst.height <= 0 || src.width <= 0 || src.height <= 0) return;
  if (imageWidth <= 0 || imageHeight <= 0) return;
  x0_ = std::max(dst.x, 0);
  x1_ = static_cast<int>(std::min<int64_t>(int64_t{dst.x} + dst.width, targetWidth));
  y0_ = std::max(dst.y, 0);
  y1_ = static_cast<int>(std::min<int64_t>(int64_t{dst.y} + dst.height, targetHeight));
  if (x0_ >= x1_ || y0_ >= y1_) return;
  empty_ = false;
  dstY_ = dst.y;
  srcY_ = src.y;
  imageWidth_ = imageWidth;
  imageHeight_ = imageHeight;
  scaleY_ = static_cast<double>(src.height) / dst.height;

  // Per target column: the two source columns and the weight of the second
  // (8-bit fixed point); columns whose point lies outside the image draw
  // nothing.
  const double sx = static_cast<double>(src.width) / dst.width;
  const size_t n = static_cast<size_t>(x1_ - x0_);
  offA_.resize(n);
  offB_.resize(n);
  wx_.resize(n);
  inside_.resize(n);
  allInside_ = true;
  for (int i = x0_; i < x1_; ++i) {
    double pos = src.x + (i - dst.x + 0.5) * sx;  // point in source pixels
    const size_t k = static_cast<size_t>(i - x0_);
    inside_[k] = pos >= 0 && pos < imageWidth;
    allInside_ = allInside_ && inside_[k];
    double c = std::clamp(pos - 0.5, 0.0, static_cast<double>(imageWidth - 1));
    int a = static_cast<int>(c);
    offA_[k] = a * 3;
    offB_[k] = std::min(a + 1, imageWidth - 1) * 3;
    wx_[k] = static_cast<int>((c - a) * 256 + 0.5);
  }
  weights_.assign(n * 8, 0);
  for (size_t k = 0; k < n; ++k)
    for (int c = 0; c < 3; ++c) {
      weights_[k * 8 + c] = static_cast<uint16_t>(256 - wx_[k]);
      weights_[k * 8 + 3 + c] = static_cast<uint16_t>(wx_[k]);
    }
  // The columns up to the first that reads a pixel other than the next one,
  // or eight bytes past the row's end (the columns go left to right).
  const int rowBytes = imageWidth * 3;
  simdColumns_ = 0;
  while (simdColumns_ < n && offB_[simdColumns_] == offA_[simdColumns_] + 3 && offA_[simdColumns_] + 8 <= rowBytes)
    ++simdColumns_;
}

// Scales one image row across: for each target column and channel the sum
// pixelA * (256 - w) + pixelB * w, unrounded (at most 65280), or rounded to
// eight bits. Two pixels side by side are blended in one step with SSE2.
// (The tables are read through locals: the stores could otherwise alias
// them and make every column reload them.)
void ScaledDraw::ScaleAcross(const uint8_t* row, uint16_t* sums) const {
  const size_t n = offA_.size();
  const int* const offA = offA_.data();
  const int* const offB = offB_.data();
  const int* const wx = wx_.data();
  size_t i = 0;
#if defined(__SSE2__)
  const uint16_t* const weights = weights_.data();
  for (const size_t simd = simdColumns_; i < simd; ++i) {
    // Eight bytes out, the last two overwritten by the next column.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(sums + i * 3), BlendColumn(row + offA[i], weights + i * 8));
  }
#endif
  for (; i < n; ++i) {
    const int w1 = wx[i], w0 = 256 - w1;
    const uint8_t* pa = row + offA[i];
    const uint8_t* pb = row + offB[i];
    for (int c = 0; c < 3; ++c) sums[i * 3 + c] = static_cast<uint16_t>(pa[c] * w0 + pb[c] * w1);
  }
}

void ScaledDraw::ScaleAcross(const uint8_t* row, uint8_t* out) const {
  const size_t n = offA_.size();
  const int* const offA = offA_.data();
  const int* const offB = offB_.data();
  const int* const wx = wx_.data();
  size_t i = 0;
#if defined(__SSE2__)
  // Four bytes are stored per column; the last column goes the plain way so
  // that nothing past the drawn pixels is touched.
  const uint16_t* const weights = weights_.data();
  const size_t simd = std::min(simdColumns_, n > 0 ? n - 1 : 0);
  const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(128);
  for (; i < simd; ++i) {
    const __m128i sum = _mm_srli_epi16(_mm_add_epi16(BlendColumn(row + offA[i], weights + i * 8), half), 8);
    const int bytes = _mm_cvtsi128_si32(_mm_packus_epi16(sum, zero));
    std::memcpy(out + i * 3, &bytes, 4);
  }
#endif
  for (; i < n; ++i) {
    const int w1 = wx[i], w0 = 256 - w1;
    const uint8_t* pa = row + offA[i];
    const uint8_t* pb = row + offB[i];
    for (int c = 0; c < 3; ++c) out[i * 3 + c] = static_cast<uint8_t>((pa[c] * w0 + pb[c] * w1 + 128) >> 8);
  }
}

ScaledDraw::Tap ScaledDraw::RowTap(int y) const {
  Tap t;
  double pos = srcY_ + (y - dstY_ + 0.5) * scaleY_;
  t.inside = pos >= 0 && pos < imageHeight_;
  double c = std::clamp(pos - 0.5, 0.0, static_cast<double>(imageHeight_ - 1));
  t.a = static_cast<int>(c);
  t.b = std::min(t.a + 1, imageHeight_ - 1);
  t.w = static_cast<int>((c - t.a) * 256 + 0.5);
  return t;
}

bool ScaledDraw::SourceRows(int y, int* first, int* last) const {
  if (empty_ || y < y0_ || y >= y1_) return false;
  Tap t = RowTap(y);
  if (!t.inside) return false;
  *first = t.a;
  *last = t.b;
  return true;
}

const uint16_t* ScaledDraw::ScaledRow(int row, const uint8_t* pixels) {
  for (int k = 0; k < 2; ++k)
    if (scaledRow_[k] == row) return scaled_[k].data();
  // Replace the one not used by the row before (rows come top to bottom).
  const int k = scaledRow_[0] < scaledRow_[1] ? 0 : 1;
  std::vector<uint16_t>& out = scaled_[k];
  out.resize(offA_.size() * 3 + 2);  // room for the last column's eight bytes
  ScaleAcross(pixels, out.data());
  scaledRow_[k] = row;
  return out.data();
}

void ScaledDraw::DrawRows(Bitmap& target, int targetTop, int y0, int y1, const Bitmap& rows, int rowsTop) {
  if (empty_ || rows.width != imageWidth_) return;
  const bool hasAlpha = !rows.alpha.empty();
  const size_t iw = static_cast<size_t>(imageWidth_);
  const int64_t rowsHeld = static_cast<int64_t>(rows.rgb.size() / (iw * 3));
  const size_t n = offA_.size();
  for (int y = std::max(y0, y0_); y < std::min(y1, y1_); ++y) {
    const Tap ry = RowTap(y);
    if (!ry.inside) continue;
    if (y - targetTop < 0 || y - targetTop >= target.height) continue;
    if (ry.a < rowsTop || ry.b - rowsTop >= rowsHeld) continue;
    const uint8_t* rowA = rows.rgb.data() + static_cast<size_t>(ry.a - rowsTop) * iw * 3;
    const uint8_t* rowB = rows.rgb.data() + static_cast<size_t>(ry.b - rowsTop) * iw * 3;
    const size_t outRow = static_cast<size_t>(y - targetTop) * target.width + x0_;
    uint8_t* out = target.rgb.data() + outRow * 3;
    uint8_t* outAlpha = target.alpha.empty() ? nullptr : target.alpha.data() + outRow;
    const int wy = ry.w;

    if (!hasAlpha && allInside_) {
      // The common case: an opaque picture wholly inside. The image rows are
      // scaled across once each (two target rows mostly share them), then
      // blended down; rows that fall on an image row need no vertical blend.
      // The sums are those of the one-step bilinear blend, to the bit.
      const size_t m = n * 3;
      if (wy == 0 && scaledRow_[0] != ry.a && scaledRow_[1] != ry.a) {
        // A row no other target row blends: scaled across straight into place.
        ScaleAcross(rowA, out);
      } else if (wy == 0) {
        const uint16_t* top = ScaledRow(ry.a, rowA);
        for (size_t i = 0; i < m; ++i) out[i] = static_cast<uint8_t>((top[i] + 128) >> 8);
      } else {
        const uint16_t* top = ScaledRow(ry.a, rowA);
        const uint16_t* bottom = ScaledRow(ry.b, rowB);
        const uint32_t vy1 = static_cast<uint32_t>(wy), vy0 = 256 - vy1;
        for (size_t i = 0; i < m; ++i) out[i] = static_cast<uint8_t>((top[i] * vy0 + bottom[i] * vy1 + 32768) >> 16);
      }
      if (outAlpha) std::fill(outAlpha, outAlpha + n, 255);
      continue;
    }

    for (size_t i = 0; i < n; ++i) {
      if (!inside_[i]) continue;
      const int w1 = wx_[i];
      const int w00 = (256 - w1) * (256 - wy), w01 = w1 * (256 - wy), w10 = (256 - w1) * wy, w11 = w1 * wy;
      int alpha = 255;
      if (hasAlpha) {
        const uint8_t* aA = rows.alpha.data() + static_cast<size_t>(ry.a - rowsTop) * iw;
        const uint8_t* aB = rows.alpha.data() + static_cast<size_t>(ry.b - rowsTop) * iw;
        const int ca = offA_[i] / 3, cb = offB_[i] / 3;
        alpha = (aA[ca] * w00 + aA[cb] * w01 + aB[ca] * w10 + aB[cb] * w11 + 32768) >> 16;
        if (alpha == 0) continue;
      }
      uint8_t* o = out + i * 3;
      for (int c = 0; c < 3; ++c) {
        int v = (rowA[offA_[i] + c] * w00 + rowA[offB_[i] + c] * w01 + rowB[offA_[i] + c] * w10 +
                 rowB[offB_[i] + c] * w11 + 32768) >> 16;
        o[c] = alpha == 255 ? static_cast<uint8_t>(v)
                            : static_cast<uint8_t>((v * alpha + o[c] * (255 - alpha) + 127) / 255);
      }
      if (outAlpha) outAlpha[i] = static_cast<uint8_t>(alpha + outAlpha[i] * (255 - alpha) / 255);
    }
  }
}

void DrawImage(Bitmap& target, const PixelRect& dst, const Bitmap& image, const PixelRect& src) {
  ScaledDraw draw(dst, target.width, target.height, src, image.width, image.height);
  draw.DrawRows(target, 0, 0, target.height, image, 0);
}

}  // namespace plat
