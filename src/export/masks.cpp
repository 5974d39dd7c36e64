// Clip masks and region blurs.
//
// A rectangle or ellipse mask is computed by geq on a small grey plane; a path
// mask is filled here into a small greyscale image that FFmpeg reads back. Mask
// images live in the per-user cache (never in the shared temporary folder),
// are named by their content, written whole through a temporary file, and
// reused only when the file there is a regular file of exactly the right size.
// Region blurs cut boxes out of the source picture, blur them, and lay them
// back where the tracked object moves.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/paths.hpp"
#include "export/effects.hpp"
#include "export/hooks.hpp"
#include "export/keyframe_expr.hpp"
#include "export/support.hpp"
#include "media/cache_key.hpp"
#include "util/atomic_write.hpp"

namespace kavra::exporting {

namespace fs = std::filesystem;

namespace {

// A NaN or infinite position or size becomes 0.5, so it never reaches the filter text, where
// FFmpeg could not parse it.
double or_half(double v) { return std::isfinite(v) ? v : 0.5; }

// save_mask_image adds this header's length to the pixel count for its size check, so both must
// come from the same text. For 10 by 4 pixels it is 12 bytes, which makes a 52-byte file.
std::string pgm_header(int w, int h) { return "P5\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n"; }

// Eight bytes, lowest first, whatever the machine's byte order, so equal numbers give equal hash
// input and neighbouring fields cannot run together.
void put_u64(std::string& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A regular file (not a link) of exactly `size` bytes at `path`.
bool reusable(const fs::path& path, uint64_t size) {
  // O_NOFOLLOW makes the open fail on a symbolic link, and O_NONBLOCK keeps it from hanging on a
  // named pipe that nobody writes to.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  // The check asks the open descriptor, not the path, so it describes the very file that was
  // opened.
  const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) == size;
  ::close(fd);
  return ok;
}

}  // namespace

// Even-odd scanline fill: each row collects where the outline crosses it and fills between pairs
// of crossings, so an area the outline covers twice becomes a hole. Points are in pixels and the
// last one joins the first. The result is row by row, 255 inside and 0 outside.
std::vector<uint8_t> rasterise_polygon(const std::vector<std::array<double, 2>>& points, int cw, int ch) {
  std::vector<uint8_t> pixels(static_cast<size_t>(cw) * ch, 0);
  const size_t n = points.size();
  std::vector<double> crossings;
  for (int r = 0; r < ch; ++r) {
    const double y = r + 0.5;
    crossings.clear();
    for (size_t i = 0; i < n; ++i) {
      const auto& a = points[i];
      const auto& b = points[(i + 1) % n];
      // One end must lie above the row's centre and the other not, so a corner exactly on it is
      // not counted twice. A level edge never passes the test, which also rules out a division by
      // zero.
      if ((a[1] > y) != (b[1] > y)) crossings.push_back(a[0] + (b[0] - a[0]) * (y - a[1]) / (b[1] - a[1]));
    }
    std::sort(crossings.begin(), crossings.end());
    // A closed outline crosses a row an even number of times, so the sorted crossings pair up as
    // entry and exit.
    for (size_t k = 0; k + 1 < crossings.size(); k += 2) {
      // A pixel is filled when its centre lies from the entry up to, but not including, the exit:
      // crossings 1.2 and 3.5 fill pixels 1 and 2. Clamping comes before the cast because
      // converting a double outside int's range is undefined.
      const int x0 = static_cast<int>(std::clamp(std::ceil(crossings[k] - 0.5), 0.0, static_cast<double>(cw)));
      const int x1 = static_cast<int>(std::clamp(std::ceil(crossings[k + 1] - 0.5), 0.0, static_cast<double>(cw)));
      for (int x = x0; x < x1; ++x) pixels[static_cast<size_t>(r) * cw + x] = 255;
    }
  }
  return pixels;
}

std::expected<fs::path, std::string> mask_folder() {
  auto cache = paths::app_cache_dir();
  if (!cache) return std::unexpected(cache.error());
  return *cache / "masks";
}

std::expected<fs::path, std::string> save_mask_image(const fs::path& folder, int w, int h,
                                                     const std::vector<uint8_t>& pixels) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(ec.message());
  // Only this user reads or writes the masks.
  if (::chmod(folder.c_str(), 0700) != 0) return std::unexpected(std::string(std::strerror(errno)));

  // The sides are hashed along with the pixels, because a 2 by 6 and a 3 by 4 image can hold the
  // same twelve bytes.
  std::string hashed;
  put_u64(hashed, static_cast<uint64_t>(w));
  put_u64(hashed, static_cast<uint64_t>(h));
  put_u64(hashed, pixels.size());
  hashed.append(reinterpret_cast<const char*>(pixels.data()), pixels.size());
  const fs::path file = folder / (media::cache_key_text(media::siphash13(hashed)) + ".pgm");

  const std::string header = pgm_header(w, h);
  // Only type and size are compared here; that the content matches rests on the hash in the name.
  if (reusable(file, header.size() + pixels.size())) return file;
  std::string bytes = header;
  bytes.append(reinterpret_cast<const char*>(pixels.data()), pixels.size());
  if (auto written = atomic_write(file, bytes); !written) return std::unexpected(written.error());
  return file;
}

// Takes the picture in "[{current}]" and leaves it, with the mask as its alpha, in "[gm{index}]".
// The clip must have a mask, as it is dereferenced unchecked. Only a path mask can fail, since
// only it writes a file.
std::expected<void, std::string> mask_chain(const VideoClip& clip, size_t index, const std::string& current,
                                            double preroll, double length, const Frame& frame, GraphText& graph) {
  const Mask& mask = *clip.mask;
  const std::string ix = std::to_string(index);
  // About a quarter of the frame's side, rounded down to an even number and at least 2: 1080 gives
  // 270 and 1100 gives 274.
  auto plane_side = [](int side) { return side < 12 ? 2 : (side / 4) & ~1; };
  const int mw = plane_side(frame.W), mh = plane_side(frame.H);
  const double bw = std::clamp(or_half(mask.w), 0.01, 2.0), bh = std::clamp(or_half(mask.h), 0.01, 2.0);
  // The lower bound also keeps the geq expression from dividing by zero when no feather is asked
  // for.
  const double feather = std::clamp(std::isfinite(mask.feather) ? mask.feather : 0.0, 0.02, 1.0);

  std::vector<PosKey> keys;
  for (auto& k : mask.keys)
    if (std::isfinite(k.t) && std::isfinite(k.x) && std::isfinite(k.y)) keys.push_back(k);
  std::stable_sort(keys.begin(), keys.end(), [](const PosKey& a, const PosKey& b) { return a.t < b.t; });

  std::vector<std::array<double, 2>> corners;
  for (auto& p : mask.points)
    if (std::isfinite(p[0]) && std::isfinite(p[1])) corners.push_back(p);
  // A path with fewer than three usable corners goes on to the geq branch below and is drawn as a
  // rectangle.
  const bool path = mask.shape == "path" && corners.size() >= 3;

  auto centre = [&](int axis, std::string_view var) {
    if (keys.empty()) return fmt_num(or_half(axis == 0 ? mask.x : mask.y));
    std::vector<std::pair<double, double>> points;
    // The plane's clock starts `preroll` seconds before the clip's, so a key at 2 s with a 0.5 s
    // preroll is reached at 2.5 s.
    for (auto& k : keys) points.emplace_back(k.t + preroll, axis == 0 ? k.x : k.y);
    return lerp_expr(points, var);
  };
  // The overlay filter calls its time "t" and geq calls it "T"; the wrong one makes FFmpeg refuse
  // the expression.
  const std::string time = path ? "t" : "T";
  const std::string x = centre(0, time), y = centre(1, time);
  const std::string plane = "color=c=black:s=" + std::to_string(mw) + "x" + std::to_string(mh) +
                            ":r=" + std::to_string(frame.FPS) + ":d=" + fmt_secs(length + preroll);
  const std::string merge = "scale=" + std::to_string(frame.W) + ":" + std::to_string(frame.H) + "[mk" + ix +
                            "m];[" + current + "]format=yuva420p[mk" + ix + "a];[mk" + ix + "a][mk" + ix +
                            "m]alphamerge[gm" + ix + "]";

  if (path) {
    const double sw = bw * mw, sh = bh * mh;
    const int cw = static_cast<int>(std::ceil(sw)) + 2, ch = static_cast<int>(std::ceil(sh)) + 2;
    std::vector<std::array<double, 2>> placed;
    // Corners are measured from the mask's centre, -0.5 to 0.5 across its box. The extra pixel
    // leaves an empty border: a box 240 wide gets an image 242 wide, with its corners from 1 to
    // 241.
    for (auto& p : corners) placed.push_back({(p[0] + 0.5) * sw + 1, (p[1] + 0.5) * sh + 1});
    auto folder = mask_folder();
    if (!folder) return std::unexpected("Couldn't save the mask: " + folder.error());
    auto file = save_mask_image(*folder, cw, ch, rasterise_polygon(placed, cw, ch));
    if (!file) return std::unexpected("Couldn't save the mask: " + file.error());
    // The overlay subtracts half the box plus the border pixel, so the box's centre lands on the
    // mask's position. On a 480 plane with x at 0.5 and a box of 240, the image starts at 240 -
    // 121 = 119. Inverting comes after the blur, so the soft edge is turned round with the rest.
    graph.push("movie=filename=" + filter_escape(file->string()) + "[mk" + ix + "p];" + plane + ",format=gray[mk" +
               ix + "c];[mk" + ix + "c][mk" + ix + "p]overlay=x='" + std::to_string(mw) + "*(" + x + ")-" +
               fmt_num(sw * 0.5 + 1) + "':y='" + std::to_string(mh) + "*(" + y + ")-" + fmt_num(sh * 0.5 + 1) +
               "':eval=frame,format=gray,gblur=sigma=" + fmt_num(feather * sw / 6) +
               ":sigmaV=" + fmt_num(feather * sh / 6) + "," + (mask.invert ? "negate," : "") + merge);
    return {};
  }
  const std::string u = "(X/W-(" + x + "))/" + fmt_num(std::min(bw * 0.5, 1.0));
  const std::string v = "(Y/H-(" + y + "))/" + fmt_num(std::min(bh * 0.5, 1.0));
  // Both forms give 1 at the centre, 0 on the edge and less outside, since u and v reach 1 at the
  // box's sides.
  const std::string distance =
      mask.shape == "ellipse" ? "1-hypot(" + u + "," + v + ")" : "1-max(abs(" + u + "),abs(" + v + "))";
  // The ramp runs inwards from the edge. With feather 0.25, a point nine tenths of the way out
  // gives 0.1 / 0.25 = 0.4, a grey of 102, and everything within three quarters is full white.
  std::string value = "255*clip((" + distance + ")/" + fmt_num(feather) + ",0,1)";
  if (mask.invert) value = "255-" + value;
  graph.push(plane + ",format=gray,geq=lum='" + value + "'," + merge);
  return {};
}

// Returns false and adds nothing to the graph when no blur falls within the clip, so `head` is
// then still the caller's to use. Otherwise the blurred picture is in "[bo{index}]".
bool region_blur_chains(const VideoClip& clip, size_t index, const std::string& head, double seek,
                        double source_duration, const Frame&, GraphText& graph) {
  const std::string ix = std::to_string(index);
  struct Item {
    std::string crop, place;
  };
  std::vector<Item> items;
  const double sw = clip.sourceWidth == 0 || clip.sourceHeight == 0 ? 1920 : clip.sourceWidth;
  const double sh = clip.sourceWidth == 0 || clip.sourceHeight == 0 ? 1080 : clip.sourceHeight;
  for (const auto& track : clip.blurs) {
    std::vector<BoxKey> keys;
    for (auto& k : track)
      if (std::isfinite(k.t) && std::isfinite(k.x) && std::isfinite(k.y) && std::isfinite(k.w) && std::isfinite(k.h))
        keys.push_back(k);
    if (keys.empty()) continue;
    std::stable_sort(keys.begin(), keys.end(), [](const BoxKey& a, const BoxKey& b) { return a.t < b.t; });
    // Key times are in the source's time and the filters count from `seek`. Keys from 3 to 5 s
    // with a seek of 2 blur from 0.8 to 3.2 s, with a margin of 0.2 s at both ends.
    const double start = keys.front().t - 0.2 - seek, end = keys.back().t + 0.2 - seek;
    if (start > source_duration || end < 0) continue;
    double bw = 0, bh = 0;
    // The crop filter fixes its width and height at the start and moves only x and y, so the box
    // takes the largest size any key asks for.
    for (auto& k : keys) bw = std::max(bw, k.w), bh = std::max(bh, k.h);
    bw = std::clamp(bw, 0.01, 1.0), bh = std::clamp(bh, 0.01, 1.0);

    size_t first = 0, last = keys.size() - 1;
    // Keeps the last key at or before the start and the first at or after the end, so the movement
    // across both cuts is still interpolated between its real keys.
    for (size_t i = 0; i < keys.size(); ++i)
      if (keys[i].t <= seek) first = i;
    for (size_t i = 0; i < keys.size(); ++i)
      if (keys[i].t >= seek + source_duration) {
        last = i;
        break;
      }
    // Several keys at the seek time with a duration of zero can put `last` before `first`.
    if (last < first) last = first;
    std::vector<TimedPoint> points;
    for (size_t i = first; i <= last; ++i)
      points.push_back({keys[i].t - seek, std::clamp(keys[i].x + keys[i].w / 2 - bw / 2, 0.0, 1 - bw),
                        std::clamp(keys[i].y + keys[i].h / 2 - bh / 2, 0.0, 1 - bh)});
    points = simplify_keys(points);
    std::vector<std::pair<double, double>> xs, ys;
    for (auto& p : points) xs.emplace_back(p.t, p.x), ys.emplace_back(p.t, p.y);
    const std::string x = lerp_expr(xs, "t"), y = lerp_expr(ys, "t");
    const std::string sigma = fmt_num(std::clamp(std::min(bw * sw, bh * sh) * 0.2, 2.0, 300.0));
    // Crop and overlay share the same position expressions, so the blurred patch goes back exactly
    // where it was cut.
    items.push_back({"crop=w=iw*" + fmt_num(bw) + ":h=ih*" + fmt_num(bh) + ":x='iw*(" + x + ")':y='ih*(" + y +
                         ")',gblur=sigma=" + sigma + ":steps=2",
                     "overlay=x='main_w*(" + x + ")':y='main_h*(" + y + ")':enable='between(t," + fmt_secs(start) +
                         "," + fmt_secs(end) + ")'"});
  }
  if (items.empty()) return false;
  graph.push(head + "[bh" + ix + "]");
  const size_t n = items.size();
  std::string chain = "[bh" + ix + "]split=" + std::to_string(n + 1);
  for (size_t k = 0; k <= n; ++k) chain += "[bl" + ix + "s" + std::to_string(k) + "]";
  std::string previous = "bl" + ix + "s0";
  // Copy 0 is the base and each patch is laid over the previous result: with two items, s0 and b1
  // give o1, then o1 and b2 give the final output. Every patch is cut from an untouched copy, so
  // where boxes overlap the later one covers the earlier.
  for (size_t k = 1; k <= n; ++k) {
    const std::string ks = std::to_string(k);
    const std::string out = k < n ? "bl" + ix + "o" + ks : "bo" + ix;
    chain += ";[bl" + ix + "s" + ks + "]" + items[k - 1].crop + "[bl" + ix + "b" + ks + "];[" + previous + "][bl" +
             ix + "b" + ks + "]" + items[k - 1].place + "[" + out + "]";
    previous = out;
  }
  graph.push(chain);
  return true;
}

}  // namespace kavra::exporting
