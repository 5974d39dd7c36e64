/*
 * Wraps a body made of pieces in a GInputStream subclass that reads from a running offset.
 * body_stream_new creates the object, gives it a reader and reports the total length. GIO then
 * reaches body_stream_read through the class table, and finalize deletes the reader with the last
 * reference.
 */
#include "shell/gtk/body_stream.hpp"

#include "assets/body_reader.hpp"

namespace kavra::shell::desktop {
namespace {

struct BodyStream {
  GInputStream parent;
  assets::BodyReader* reader;
  guint64 at;
};

struct BodyStreamClass {
  GInputStreamClass parent_class;
};

G_DEFINE_TYPE(BodyStream, body_stream, G_TYPE_INPUT_STREAM)

gssize body_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable, GError** error) {
  auto* self = reinterpret_cast<BodyStream*>(stream);
  if (g_cancellable_set_error_if_cancelled(cancellable, error)) return -1;
  const gint64 got = self->reader->read(self->at, static_cast<char*>(buffer), count);
  if (got < 0) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, "The file could not be read.");
    return -1;
  }
  // Advances by what was read, which may be less than asked for; to GIO, a return of 0 means the
  // end of the stream.
  self->at += static_cast<guint64>(got);
  return static_cast<gssize>(got);
}

void body_stream_finalize(GObject* object) {
  delete reinterpret_cast<BodyStream*>(object)->reader;
  G_OBJECT_CLASS(body_stream_parent_class)->finalize(object);
}

void body_stream_class_init(BodyStreamClass* klass) {
  G_INPUT_STREAM_CLASS(klass)->read_fn = body_stream_read;
  G_OBJECT_CLASS(klass)->finalize = body_stream_finalize;
}

void body_stream_init(BodyStream* self) {
  self->reader = nullptr;
  self->at = 0;
}

}  // namespace

GInputStream* body_stream_new(std::vector<assets::BodyPiece> pieces, gint64* length) {
  auto* stream = static_cast<BodyStream*>(g_object_new(body_stream_get_type(), nullptr));
  stream->reader = new assets::BodyReader(std::move(pieces));
  *length = static_cast<gint64>(stream->reader->length());
  return G_INPUT_STREAM(stream);
}

}  // namespace kavra::shell::desktop
