/*
 * Takes one RGB frame from the person model to a composited picture. run_person_finder samples the
 * frame onto the model's grid and returns probabilities; refine_mask lifts them to the mask size,
 * steadies them against the previous frame and fits them to brightness edges; composite_frame then
 * mixes person and background at full size, over the small copy from blur_background where the
 * mode wants one. The stages hand each other row-major vectors without sizes, so the width and
 * height passed along must match. MaskState carries over between frames, so a job's frames must
 * reach refine_mask in order.
 */
#include "background/masks.hpp"

#include <algorithm>
#include <cmath>
#include <thread>

#include "ai/onnx_session.hpp"
#include "perf/effective.hpp"
#include "perf/perf_config.hpp"

namespace kavra::background {
namespace {

// The clamp has to come before the cast, because casting a float outside the byte range is
// undefined. 255 becomes 255.5 and still cuts to 255.
uint8_t to_byte(float v) {
  // Halves away from zero: every value here is at least 0, so adding a half
  // and cutting off the fraction is the same rounding, without a library call.
  return static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f) + 0.5f);
}

// Where a target index lands on a source grid of `size`: the two neighbours
// and the share of the second, sampled at pixel centres and clamped.
struct Tap {
  uint32_t i0 = 0, i1 = 0;
  float f = 0;
};
// With 4 targets on 2 samples, target 1 gives 1.5 × 0.5 - 0.5 = 0.25: neighbours 0 and 1, a
// quarter of the second. Target 0 gives -0.25 and is clamped to 0. `size` must be at least 1,
// since size - 1 would wrap.
Tap tap(uint32_t target, uint32_t target_size, uint32_t size) {
  float q = (static_cast<float>(target) + 0.5f) * (static_cast<float>(size) / static_cast<float>(target_size)) - 0.5f;
  q = std::clamp(q, 0.0f, static_cast<float>(size - 1));
  Tap t;
  t.i0 = static_cast<uint32_t>(q);
  // On the last sample both neighbours are that sample, so a read never leaves the grid.
  t.i1 = std::min(t.i0 + 1, size - 1);
  t.f = q - static_cast<float>(t.i0);
  return t;
}
// Columns and rows are independent, so a picture needs one table per axis, w + h taps, instead of
// one tap per pixel.
std::vector<Tap> taps(uint32_t target_size, uint32_t size) {
  std::vector<Tap> out(target_size);
  for (uint32_t i = 0; i < target_size; ++i) out[i] = tap(i, target_size, size);
  return out;
}

// Bilinear read of a one-channel grid. `w` is the grid's row length, and both taps must have been
// made for this same grid, as nothing here checks the bounds.
float mix(const std::vector<float>& grid, uint32_t w, const Tap& tx, const Tap& ty) {
  const float* r0 = grid.data() + static_cast<size_t>(ty.i0) * w;
  const float* r1 = grid.data() + static_cast<size_t>(ty.i1) * w;
  return (1 - ty.f) * (r0[tx.i0] * (1 - tx.f) + r0[tx.i1] * tx.f) + ty.f * (r1[tx.i0] * (1 - tx.f) + r1[tx.i1] * tx.f);
}

// The same read as mix for interleaved bytes, one channel `c` at a time; the result stays on the
// 0..255 scale.
float pixel_mix(const RgbFrame& picture, const Tap& tx, const Tap& ty, int c) {
  const uint8_t* r0 = picture.pixels.data() + static_cast<size_t>(ty.i0) * picture.width * 3;
  const uint8_t* r1 = picture.pixels.data() + static_cast<size_t>(ty.i1) * picture.width * 3;
  return (1 - ty.f) * (r0[tx.i0 * 3 + c] * (1 - tx.f) + r0[tx.i1 * 3 + c] * tx.f) +
         ty.f * (r1[tx.i0 * 3 + c] * (1 - tx.f) + r1[tx.i1 * 3 + c] * tx.f);
}

// Copies the values out, because the tensor's memory goes away with the Ort::Value. A wrong
// element type is thrown as an Ort::Exception so that run_person_finder's catch turns it into an
// error text like any failed run.
std::vector<float> read_floats(const Ort::Value& value) {
  auto info = value.GetTensorTypeAndShapeInfo();
  if (info.GetElementType() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT)
    throw Ort::Exception("the answer is not made of 32-bit floats", ORT_INVALID_ARGUMENT);
  const float* data = value.GetTensorData<float>();
  return std::vector<float>(data, data + info.GetElementCount());
}

}  // namespace

std::expected<PersonFinder, std::string> make_person_finder(Ort::Session session) {
  PersonFinder finder;
  std::vector<int64_t> shape;
  try {
    if (session.GetInputCount() > 0) {
      auto type = session.GetInputTypeInfo(0);
      if (type.GetONNXType() == ONNX_TYPE_TENSOR) shape = type.GetTensorTypeAndShapeInfo().GetShape();
    }
  } catch (const Ort::Exception&) {
    // An unreadable shape is treated like a missing one: the empty vector leads to channels-first
    // and the default size below.
    shape.clear();
  }
  // {1, 256, 256, 3} ends in 3 and is channels-last; {1, 3, 256, 256} ends in 256 and is
  // channels-first.
  const bool last = shape.size() >= 4 && shape[3] == 3;
  finder.layout = last ? TensorLayout::ChannelsLast : TensorLayout::ChannelsFirst;
  if (shape.size() >= 4) {
    int64_t h = last ? shape[1] : shape[2], w = last ? shape[2] : shape[3];
    // ONNX Runtime reports a dynamic dimension as -1. If either side is dynamic, both keep their
    // defaults, even when the other one is fixed.
    if (h > 0 && w > 0) {
      // Compared while still 64-bit, so a huge side can't shrink into range when it is narrowed.
      if (h > kMaxFinderSide || w > kMaxFinderSide) return std::unexpected(kOddFinderAnswer);
      finder.width = static_cast<uint32_t>(w);
      finder.height = static_cast<uint32_t>(h);
    }
  }
  finder.session = std::move(session);
  return finder;
}

std::vector<float> person_finder_tensor(const RgbFrame& frame, uint32_t mw, uint32_t mh, TensorLayout layout) {
  const size_t plane = static_cast<size_t>(mw) * mh;
  std::vector<float> tensor(plane * 3);
  const auto xs = taps(mw, frame.width), ys = taps(mh, frame.height);
  for (uint32_t n = 0; n < mh; ++n)
    for (uint32_t j = 0; j < mw; ++j) {
      // For a grid 256 wide and high, row 1, column 2 is point 258. Channels-last stores its
      // colours at 774, 775 and 776; channels-first stores them at 258, 65794 and 131330, one
      // whole plane apart.
      const size_t point = static_cast<size_t>(n) * mw + j;
      for (int c = 0; c < 3; ++c) {
        float v = pixel_mix(frame, xs[j], ys[n], c) / 255.0f;
        if (layout == TensorLayout::ChannelsLast) tensor[point * 3 + c] = v;
        else tensor[c * plane + point] = v;
      }
    }
  return tensor;
}

// Each failure comes back as text: a thrown runtime error goes through ai_run_error, and an answer
// that is too short gives kOddFinderAnswer.
std::expected<std::vector<float>, std::string> run_person_finder(PersonFinder& finder, const RgbFrame& frame) {
  const uint32_t mw = finder.width, mh = finder.height;
  std::vector<float> tensor = person_finder_tensor(frame, mw, mh, finder.layout);
  std::vector<float> out;
  try {
    Ort::AllocatorWithDefaultOptions alloc;
    if (finder.session.GetOutputCount() < 1) return std::unexpected(kOddFinderAnswer);
    // The allocated name is freed at the end of this statement, so it is copied into a string that
    // outlives Run, which gets only its pointer.
    std::string input_name = finder.session.GetInputNameAllocated(0, alloc).get();
    std::string output_name = finder.session.GetOutputNameAllocated(0, alloc).get();
    int64_t shape[4] = {1, mh, mw, 3};
    if (finder.layout == TensorLayout::ChannelsFirst) shape[1] = 3, shape[2] = mh, shape[3] = mw;
    auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
    // The value refers to `tensor` without copying it, so the vector must stay alive and unresized
    // until Run returns.
    Ort::Value value = Ort::Value::CreateTensor<float>(memory, tensor.data(), tensor.size(), shape, 4);
    const char* in_names[] = {input_name.c_str()};
    const char* out_names[] = {output_name.c_str()};
    auto results = finder.session.Run(Ort::RunOptions{nullptr}, in_names, &value, 1, out_names, 1);
    out = read_floats(results[0]);
  } catch (const Ort::Exception& e) {
    return std::unexpected(ai::ai_run_error(e.what()));
  }
  // Extra values are tolerated: the first mw × mh are kept and the rest cut off. Fewer would leave
  // the mask reading past the end.
  const size_t need = static_cast<size_t>(mw) * mh;
  if (out.size() < need) return std::unexpected(kOddFinderAnswer);
  out.resize(need);
  // NaN passes through std::clamp, so it is caught first. A single one would spread through
  // box_mean's running sums and stay in the mask state for the following frames.
  for (float& v : out) v = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
  return out;
}

float steady_probability(float previous, float next) {
  const float change = next - previous;
  return previous + std::min(0.45f + 0.55f * std::fabs(change), 1.0f) * change;
}

// The division drops the fraction: 480 gives 4, 360 gives 3, and 359 gives 2. Tiny masks, where it
// would be 0, get 2 as well, so the filter still has a window to work with.
int guided_radius(uint32_t sw, uint32_t sh) {
  const int r = static_cast<int>(std::max(sw, sh) / 120);
  return r < 3 ? 2 : r;
}

// Builds a table of sums once and reads each window from four of its corners, so the cost doesn't
// grow with `r`. The table has an extra row and column of zeros, which lets windows at the top and
// left edge use the same formula.
std::vector<float> box_mean(const std::vector<float>& v, uint32_t w, uint32_t h, int r) {
  const size_t stride = static_cast<size_t>(w) + 1;
  std::vector<double> S(stride * (h + 1), 0.0);
  for (uint32_t y = 0; y < h; ++y) {
    double row = 0;
    for (uint32_t x = 0; x < w; ++x) {
      row += v[static_cast<size_t>(y) * w + x];
      // Entry (y + 1, x + 1) is the sum of everything above and to the left, this value included.
      // For the rows 1 2 and 3 4, the table's last row becomes 0, 4, 10.
      S[(y + 1) * stride + x + 1] = S[y * stride + x + 1] + row;
    }
  }
  std::vector<float> out(static_cast<size_t>(w) * h);
  for (uint32_t y = 0; y < h; ++y) {
    // `y` is made signed before `r` is taken off; unsigned, it would wrap near the top. The end is
    // exclusive, so with r = 2 row 0 covers rows 0 to 2.
    const int64_t y0 = std::max<int64_t>(0, static_cast<int64_t>(y) - r), y1 = std::min<int64_t>(h, y + r + 1);
    for (uint32_t x = 0; x < w; ++x) {
      const int64_t x0 = std::max<int64_t>(0, static_cast<int64_t>(x) - r), x1 = std::min<int64_t>(w, x + r + 1);
      // The corner above and to the left is taken off twice and so added back once. Dividing by
      // the cells really covered keeps the edges from fading: a 2 × 2 grid of 1 2 3 4 with r = 1
      // gives 10 / 4 = 2.5 everywhere.
      const double sum = S[y1 * stride + x1] - S[y0 * stride + x1] - S[y1 * stride + x0] + S[y0 * stride + x0];
      out[static_cast<size_t>(y) * w + x] = static_cast<float>(sum / static_cast<double>((x1 - x0) * (y1 - y0)));
    }
  }
  return out;
}

// A guided filter: within each window the mask is modelled as a × brightness + b, so it changes
// where the picture's brightness does. Frame and probabilities are first sampled on the same sw ×
// sh grid, because the filter pairs them pixel by pixel.
std::vector<float> refine_mask(const RgbFrame& frame, const std::vector<float>& probabilities, uint32_t mw,
                               uint32_t mh, uint32_t sw, uint32_t sh, MaskState& state) {
  const size_t n = static_cast<size_t>(sw) * sh;
  std::vector<float> I(n), p(n);
  const auto fx = taps(sw, frame.width), fy = taps(sh, frame.height);
  const auto px = taps(sw, mw), py = taps(sh, mh);
  for (uint32_t y = 0; y < sh; ++y)
    for (uint32_t x = 0; x < sw; ++x) {
      const size_t i = static_cast<size_t>(y) * sw + x;
      // The weights add up to 1, so brightness lies in 0..1. The 0.001 in the fit below is
      // measured against that scale.
      I[i] = (0.299f * pixel_mix(frame, fx[x], fy[y], 0) + 0.587f * pixel_mix(frame, fx[x], fy[y], 1) +
              0.114f * pixel_mix(frame, fx[x], fy[y], 2)) /
             255.0f;
      p[i] = mix(probabilities, mw, px[x], py[y]);
    }
  // The smaller size bounds the loop, so a state left from another mask size can't be overread;
  // pixels beyond it are taken unsteadied.
  if (!state.empty())
    for (size_t i = 0; i < std::min(state.size(), n); ++i) p[i] = steady_probability(state[i], p[i]);
  // Stored before the edge filter, so the filter's output doesn't feed into the next frame.
  state = p;

  const int r = guided_radius(sw, sh);
  std::vector<float> Ip(n), II(n);
  for (size_t i = 0; i < n; ++i) Ip[i] = I[i] * p[i], II[i] = I[i] * I[i];
  auto mean_I = box_mean(I, sw, sh, r), mean_p = box_mean(p, sw, sh, r);
  auto corr_Ip = box_mean(Ip, sw, sh, r), corr_II = box_mean(II, sw, sh, r);
  std::vector<float> a(n), b(n);
  for (size_t i = 0; i < n; ++i) {
    // Covariance over variance. On a flat patch both are 0, the 0.001 prevents 0 / 0, and a = 0
    // leaves the plain mean. On a half black, half white window whose mask matches, a = 0.25 /
    // 0.251, about 0.996, and the edge survives.
    a[i] = (corr_Ip[i] - mean_I[i] * mean_p[i]) / (corr_II[i] - mean_I[i] * mean_I[i] + 0.001f);
    b[i] = mean_p[i] - a[i] * mean_I[i];
  }
  // Each pixel lies in many windows, each with its own fit; averaging the fits avoids seams
  // between them.
  auto mean_a = box_mean(a, sw, sh, r), mean_b = box_mean(b, sw, sh, r);
  std::vector<float> mask(n);
  // The fitted line can overshoot on very bright or dark pixels, hence the clamp.
  for (size_t i = 0; i < n; ++i) mask[i] = std::clamp(mean_a[i] * I[i] + mean_b[i], 0.0f, 1.0f);
  return mask;
}

// Blurs cheaply by shrinking: composite_rows stretches the small copy back bilinearly. The blur's
// reach grows with `k`, while the smoothing costs less as the cells get fewer.
RgbFrame blur_background(const RgbFrame& frame, uint32_t k) {
  k = std::max(k, 1u);
  RgbFrame out;
  // Rounded up so the last columns and rows have a cell: 1080 rows with k = 16 give 68 block rows,
  // the last holding only 8 rows.
  out.width = (frame.width + k - 1) / k;
  out.height = (frame.height + k - 1) / k;
  const size_t cells = static_cast<size_t>(out.width) * out.height;
  std::vector<uint64_t> sums(cells * 3, 0);
  std::vector<uint32_t> counts(cells, 0);
  for (uint32_t y = 0; y < frame.height; ++y) {
    const uint8_t* row = frame.pixels.data() + static_cast<size_t>(y) * frame.width * 3;
    const size_t block_row = static_cast<size_t>(y / k) * out.width;
    // One block at a time along the row: no division per pixel.
    for (uint32_t bx = 0, x = 0; bx < out.width; ++bx) {
      // The last block of a row may be narrower than `k`, so the pixels really added are counted
      // and the mean uses that count.
      const uint32_t x_end = std::min(x + k, frame.width);
      uint64_t* s = &sums[(block_row + bx) * 3];
      counts[block_row + bx] += x_end - x;
      for (; x < x_end; ++x) s[0] += row[x * 3], s[1] += row[x * 3 + 1], s[2] += row[x * 3 + 2];
    }
  }
  out.pixels.resize(cells * 3);
  std::vector<float> channel(cells);
  for (int c = 0; c < 3; ++c) {
    for (size_t i = 0; i < cells; ++i)
      channel[i] = static_cast<float>(sums[i * 3 + c]) / static_cast<float>(std::max(counts[i], 1u));
    // The radius is in cells, so each pass reaches 2k pixels to either side. A second pass weights
    // near cells more than far ones, which hides the box shape of the first.
    auto smooth = box_mean(box_mean(channel, out.width, out.height, 2), out.width, out.height, 2);
    for (size_t i = 0; i < cells; ++i) out.pixels[i * 3 + c] = to_byte(smooth[i]);
  }
  return out;
}

// 0.325 gives t = 0.25 and 0.0625 × 2.5 = 0.156; 0.5 gives 0.5. The ends are exactly 0 and 1,
// which the whole-person shortcut in composite_rows relies on.
float edge_alpha(float m) {
  const float t = std::clamp((m - 0.15f) / (0.85f - 0.15f), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

// The distance is measured in shares of each side, so the shading is an ellipse on a wide frame.
// At the top left corner it is (1 - 0.9 × 0.5) × 0.78 = 0.429.
float studio_shade(uint32_t x, uint32_t y, uint32_t W, uint32_t H) {
  const float dx = static_cast<float>(x) / static_cast<float>(W) - 0.5f;
  const float dy = static_cast<float>(y) / static_cast<float>(H) - 0.5f;
  return std::max(1 - 0.9f * (dx * dx + dy * dy), 0.3f) * 0.78f;
}

uint32_t composite_threads() {
  return std::max(perf::job_threads(perf::perf_snapshot(), perf::system_processors()).threads, 1u);
}

// `out` must already have its full size, and a replacement must match the frame's size. Only rows
// y0 to y1 are written and the other inputs are just read, so bands can run at once without a
// lock.
void composite_rows(const RgbFrame& frame, const std::vector<float>& mask, uint32_t sw, uint32_t sh,
                    const ModeData& mode, const RgbFrame* blurred, std::vector<uint8_t>& out, uint32_t y0,
                    uint32_t y1) {
  const uint32_t W = frame.width, H = frame.height;
  const bool remove = mode.mode == BackgroundMode::Remove;
  const bool studio = mode.mode == BackgroundMode::Studio;
  // Without a blurred copy, blur and studio fall through to copying the frame unchanged.
  const bool soft = (mode.mode == BackgroundMode::Blur || studio) && blurred;
  const size_t channels = remove ? 4 : 3;
  // Both small grids are read bilinearly: the vertical mix is made once per
  // row, so each pixel only mixes two neighbours of that row.
  const auto mx = taps(W, sw);
  const auto bx = soft ? taps(W, blurred->width) : std::vector<Tap>{};
  std::vector<float> mask_row(sw), back_row(soft ? size_t{blurred->width} * 3 : 0);
  for (uint32_t y = y0; y < y1; ++y) {
    const Tap my = tap(y, H, sh);
    for (uint32_t i = 0; i < sw; ++i)
      mask_row[i] = mask[size_t{my.i0} * sw + i] * (1 - my.f) + mask[size_t{my.i1} * sw + i] * my.f;
    if (soft) {
      const Tap by = tap(y, H, blurred->height);
      const uint8_t* r0 = blurred->pixels.data() + size_t{by.i0} * blurred->width * 3;
      const uint8_t* r1 = blurred->pixels.data() + size_t{by.i1} * blurred->width * 3;
      for (size_t i = 0; i < back_row.size(); ++i) back_row[i] = r0[i] * (1 - by.f) + r1[i] * by.f;
    }
    const uint8_t* in = frame.pixels.data() + static_cast<size_t>(y) * W * 3;
    uint8_t* dst = out.data() + static_cast<size_t>(y) * W * channels;
    const uint8_t* fill =
        mode.replacement ? mode.replacement->pixels.data() + static_cast<size_t>(y) * W * 3 : nullptr;
    for (uint32_t x = 0; x < W; ++x) {
      const Tap& t = mx[x];
      const float a = edge_alpha(mask_row[t.i0] * (1 - t.f) + mask_row[t.i1] * t.f);
      const uint8_t* f = in + x * 3;
      uint8_t* o = dst + x * channels;
      if (remove) {
        // The colours are stored unmixed and the mask goes into the alpha byte alone, so whoever
        // shows the picture does the mixing.
        o[0] = f[0], o[1] = f[1], o[2] = f[2];
        o[3] = to_byte(a * 255.0f);
        continue;
      }
      if (mode.mode == BackgroundMode::Replace) {
        // With no replacement picture the frame stands in as its own background, so the mix gives
        // the frame back.
        const uint8_t* g = fill ? fill + x * 3 : f;
        for (int c = 0; c < 3; ++c) o[c] = to_byte(g[c] * (1 - a) + f[c] * a);
        continue;
      }
      // Studio is left out of the shortcut because it also brightens the person: with a = 1 its
      // pixels still differ from the frame.
      if (!soft || (a >= 1.0f && !studio)) {  // the person whole: the frame as it is
        o[0] = f[0], o[1] = f[1], o[2] = f[2];
        continue;
      }
      const Tap& u = bx[x];
      const float* b0 = back_row.data() + size_t{u.i0} * 3;
      const float* b1 = back_row.data() + size_t{u.i1} * 3;
      const float shade = studio ? studio_shade(x, y, W, H) : 1.0f;
      for (int c = 0; c < 3; ++c) {
        const float b = (b0[c] * (1 - u.f) + b1[c] * u.f) * shade;
        // Studio lifts the person a little: 100 becomes 110, and 240 would be 255.6 and is held at
        // 255.
        const float person = studio ? std::min(f[c] * 1.04f + 6.0f, 255.0f) : f[c];
        o[c] = to_byte(b * (1 - a) + person * a);
      }
    }
  }
}

void composite_frame(const RgbFrame& frame, const std::vector<float>& mask, uint32_t sw, uint32_t sh,
                     const ModeData& mode, const RgbFrame* blurred, std::vector<uint8_t>& out, uint32_t threads) {
  const uint32_t H = frame.height;
  const size_t channels = mode.mode == BackgroundMode::Remove ? 4 : 3;
  // Sized before a thread starts, since the bands write through pointers into this buffer and a
  // later resize would move it.
  out.assign(static_cast<size_t>(frame.width) * H * channels, 0);
  threads = std::max(threads, 1u);
  // Rounded up so that no rows are left over: 1080 rows over 7 threads give bands of 155, the last
  // with 150. Few rows may give fewer bands than threads.
  const uint32_t rows = std::max((H + threads - 1) / threads, 1u);
  // The jthreads join when this vector is destroyed, also if the first band throws, so the
  // references they hold stay valid. `y0` is captured by value because the loop goes on changing
  // it.
  std::vector<std::jthread> bands;
  for (uint32_t y0 = rows; y0 < H; y0 += rows)
    bands.emplace_back([&, y0] {
      try {
        composite_rows(frame, mask, sw, sh, mode, blurred, out, y0, std::min(H, y0 + rows));
      } catch (...) {
        // Out of memory for a band's tables: its rows stay black rather than end the program.
      }
    });
  // The first band runs here, so one thread's worth never waits on a start.
  composite_rows(frame, mask, sw, sh, mode, blurred, out, 0, std::min(H, rows));
}

}  // namespace kavra::background
