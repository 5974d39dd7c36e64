/*
 * Renders a fixed table of synthesised sounds to audio files and lists them. build_sound_library
 * walks the table under one lock, skips a sound whose file is there, and has FFmpeg write the
 * others to a part file that is renamed once it is whole. The first failure ends the walk, but
 * files made before it stay, so the next call picks up from there. The folder must already exist,
 * as nothing here creates it.
 */
#include "account/sounds.hpp"

#include <charconv>
#include <mutex>

#include "assets/local_scope.hpp"
#include "media/ffmpeg_tool.hpp"
#include "util/utf8.hpp"

namespace kavra::account {
namespace fs = std::filesystem;
namespace {

// The id is also the file name, so a changed source or length has no effect where that file
// already exists; a new id does. Times inside an expression have to agree with the length: the
// music beds run 60 seconds and start a 3-second fade-out at 57. In typing, lt(mod(t,0.13),0.012)
// lets noise through for 12 ms every 130 ms, which makes 13 clicks in 1.6 seconds.
constexpr SoundDef kSounds[] = {
    {"whoosh", "Whoosh", "sfx", "Transition",
     "anoisesrc=d=0.8:c=pink:a=0.6,bandpass=f=1200:w=900,afade=t=in:d=0.35,afade=t=out:st=0.4:d=0.4,aecho=0.6:0.5:40:0.3",
     0.8f},
    {"swoosh-up", "Swoosh up", "sfx", "Transition",
     "anoisesrc=d=0.6:c=white:a=0.4,highpass=f=800,lowpass=f=6000,afade=t=in:d=0.45,afade=t=out:st=0.45:d=0.15", 0.6f},
    {"pop", "Pop", "sfx", "Text",
     "sine=f=880:d=0.15,volume='if(lt(t,0.01),t*100,exp(-30*t))':eval=frame,asetrate=44100*1.2,aresample=44100",
     0.15f},
    {"click", "Soft click", "sfx", "UI", "anoisesrc=d=0.08:c=white:a=0.8,highpass=f=2500,volume='exp(-80*t)':eval=frame",
     0.08f},
    {"ding", "Ding", "sfx", "Reveal", "sine=f=1318:d=1.2,volume='exp(-4*t)':eval=frame,aecho=0.8:0.6:120:0.25", 1.2f},
    {"riser", "Riser", "sfx", "Build-up",
     "aevalsrc='0.3*sin(2*PI*(200+400*t*t)*t)+0.15*random(0)*t/2':d=2,highpass=f=150,afade=t=in:d=1.6", 2.0f},
    {"boom", "Boom", "sfx", "Impact", "aevalsrc='0.9*sin(2*PI*(55-25*t)*t)*exp(-3*t)':d=1.5,lowpass=f=180", 1.5f},
    {"typing", "Typing", "sfx", "Text", "aevalsrc='0.6*random(0)*lt(mod(t,0.13),0.012)':d=1.6,highpass=f=1800", 1.6f},
    {"camera", "Camera shutter", "sfx", "Photo",
     "aevalsrc='0.7*random(0)*(lt(t,0.03)+between(t,0.18,0.21))':d=0.35,bandpass=f=3000:w=2500", 0.35f},
    {"heartbeat", "Heartbeat", "sfx", "Tension",
     "aevalsrc='0.9*sin(2*PI*55*t)*(exp(-30*mod(t,1))+0.7*exp(-30*mod(t-0.25,1))*gte(mod(t,1),0.25))':d=2,lowpass=f=200",
     2.0f},
    {"bed-calm", "Calm pad", "music", "Calm",
     "aevalsrc='0.12*(sin(2*PI*220*t)+sin(2*PI*277.2*t)+sin(2*PI*329.6*t))*(0.7+0.3*sin(2*PI*0.1*t))':d=60,lowpass=f="
     "1800,aecho=0.8:0.7:400:0.3,afade=t=in:d=2,afade=t=out:st=57:d=3",
     60.0f},
    {"bed-pulse", "Upbeat pulse", "music", "Upbeat",
     "aevalsrc='0.5*sin(2*PI*55*t)*exp(-12*mod(t,0.5))+0.12*(sin(2*PI*440*t)+sin(2*PI*554.4*t))*lt(mod(t,0.25),0.12)+"
     "0.08*random(0)*exp(-60*mod(t+0.25,0.5))':d=60,afade=t=in:d=1,afade=t=out:st=57:d=3",
     60.0f},
    {"bed-drive", "Night drive", "music", "Energetic",
     "aevalsrc='0.45*sin(2*PI*48*t)*exp(-9*mod(t,0.4))+0.1*sin(2*PI*(196+0*t)*t)*(0.5+0.5*sin(2*PI*2.5*t))+0.07*random("
     "0)*exp(-80*mod(t+0.2,0.4))':d=60,lowpass=f=5000,afade=t=in:d=1,afade=t=out:st=57:d=3",
     60.0f},
    {"bed-warm", "Warm keys", "music", "Warm",
     "aevalsrc='0.14*(sin(2*PI*261.6*t)+0.6*sin(2*PI*329.6*t)+0.5*sin(2*PI*392*t))*exp(-1.2*mod(t,2))':d=60,aecho=0.8:"
     "0.6:300:0.35,lowpass=f=2500,afade=t=in:d=1,afade=t=out:st=57:d=3",
     60.0f},
};

std::mutex& build_lock() {
  static std::mutex lock;
  return lock;
}

// A path that can't be looked up counts as no file, and so does a folder of that name.
bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec) && !fs::is_directory(p, ec);
}

}  // namespace

std::span<const SoundDef> sound_defs() { return kSounds; }

// The text is made at float precision: widened to double first, 0.8f would come out as
// 0.800000011920929.
std::string shortest_seconds(float seconds) {
  char text[32];
  auto [end, ec] = std::to_chars(text, text + sizeof text, seconds);
  return ec == std::errc() ? std::string(text, end) : "0";
}

Json to_json(const SoundEntry& e) {
  Json j = Json::object();
  j["id"] = e.id;
  j["name"] = e.name;
  j["kind"] = e.kind;
  j["mood"] = e.mood;
  // The float's shortest text read back as a number, so 0.8 stays 0.8 in JSON.
  j["seconds"] = std::stod(shortest_seconds(e.seconds));
  j["path"] = e.path;
  return j;
}

std::expected<std::vector<SoundEntry>, std::string> build_sound_library(const fs::path& folder) {
  std::lock_guard hold(build_lock());
  std::vector<SoundEntry> out;
  for (const SoundDef& def : kSounds) {
    fs::path target = folder / (std::string(def.id) + ".m4a");
    if (!is_file(target)) {
      // The part name keeps the .m4a ending because FFmpeg picks the container from it. Being in
      // the same folder, it can be renamed in one step, so a half-written sound never has the
      // final name; -y replaces a part left by an earlier run.
      fs::path part = folder / (std::string(def.id) + ".part.m4a");
      auto cmd = media::ffmpeg_command("ffmpeg");
      cmd.argv.insert(cmd.argv.end(), {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", def.source, "-t",
                                       shortest_seconds(def.seconds), "-ac", "2", "-ar", "44100", "-c:a", "aac", "-b:a",
                                       "160k", part.string()});
      auto run = run_subprocess(std::move(cmd));
      // No result at all is reported as FFmpeg missing; a run that ended badly is handled below.
      if (!run) return std::unexpected(media::kMissingFfmpeg);
      std::error_code ec;
      if (!run->ok()) {
        fs::remove(part, ec);
        return std::unexpected("We couldn't make the " + std::string(def.name) + " sound.");
      }
      fs::rename(part, target, ec);
      if (ec) {
        std::error_code ignored;
        // A folder in the way, or a full disk: either way the part file is of no use.
        bool made_elsewhere = is_file(target);
        fs::remove(part, ignored);
        if (!made_elsewhere)
          return std::unexpected("We couldn't save the " + std::string(def.name) +
                                 " sound. Check there is free space on your drive and try again.");
      }
    }
    (void)assets::allow_asset_file(target);
    out.push_back({def.id, def.name, def.kind, def.mood, def.seconds, lossy_utf8(target.string())});
  }
  return out;
}

}  // namespace kavra::account
