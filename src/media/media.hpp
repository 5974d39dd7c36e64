#pragma once
// The media toolchain: everything that touches a video goes through here.
// Read this header first; each piece has its own short header with contracts.
//
//   ffmpeg_tool.hpp  find and run FFmpeg/FFprobe, start-failure sentences,
//                    -hwaccel, media paths and times as arguments, read_full
//   probe.hpp        MediaInfo and probe_file (FFprobe's report reduced)
//   readers.hpp      one RGB frame, a decoded range read piece by piece,
//                    one JPEG filmstrip picture
//   cache_key.hpp    the 16-digit keys that name cached results of a file
//   media_files.hpp  files_exist, list_videos, find_media (moved files)
//   encoders.hpp     working H.264 encoders (ranked) and their arguments
//   speed_test.hpp   the encoder speed test that saves the preferred order
//   waveform.hpp     cached waveform peaks of a file's sound
//   filmstrip.hpp    cached filmstrip pictures along a video
//   proxy.hpp        light H.264 copies of heavy sources for playback
//
// Example: probe a clip, then read one second of its sound as 16 kHz mono.
//
//   auto info = media::probe_file(path);
//   if (!info) return std::unexpected(info.error());
//   auto dec = media::spawn_range_decoder(path, 0, 1, {}, {"-vn", "-ac", "1", "-ar", "16000", "-f", "s16le"});
//   std::vector<uint8_t> samples(32000);
//   size_t got = (*dec)->read_full(samples).value_or(0);
//   (*dec)->finish();
//
// Rules every caller can rely on:
// - No FFmpeg run goes through a shell; media paths are made absolute before
//   they reach FFmpeg, so a file name is never an option or a URL.
// - Failures are one user-facing sentence; a missing FFmpeg is always the same
//   sentence (kMissingFfmpeg).
// - Apart from the encoder list (found once per process) nothing keeps state:
//   every function may run on any thread, several at once.
#include "media/cache_key.hpp"
#include "media/encoders.hpp"
#include "media/filmstrip.hpp"
#include "media/ffmpeg_tool.hpp"
#include "media/media_files.hpp"
#include "media/probe.hpp"
#include "media/proxy.hpp"
#include "media/readers.hpp"
#include "media/speed_test.hpp"
#include "media/waveform.hpp"
