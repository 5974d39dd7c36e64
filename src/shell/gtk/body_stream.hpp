#pragma once
// A GInputStream over a streamed answer body (HttpAnswer::pieces), so the
// window's own scheme sends file answers of any length a buffer at a time.
// GIO runs its reads on a worker thread; the stream owns the reader.
#include <gio/gio.h>

#include <vector>

#include "assets/http_answer.hpp"

namespace kavra::shell::desktop {

// A new reference; `length` receives the body's byte count.
GInputStream* body_stream_new(std::vector<assets::BodyPiece> pieces, gint64* length);

}  // namespace kavra::shell::desktop
