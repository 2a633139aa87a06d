/* The PDF layer on poppler-glib and cairo. See varlo_pdf.h for the contract. */
#include "varlo_pdf.h"
#include "varlo_pdf_gap.h"

#include <cairo.h>
#include <math.h>
#include <poppler.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

/* Opens PDFs from memory and reports page sizes, page text and RGB pixels behind a plain C
   interface. An opened document handle goes to the page calls, each of which takes its own page
   reference through load_page and releases it before returning. Text loading builds a separate
   result that keeps no link to the document, and the text accessors read only that. Calls that
   fail put a message in a per-thread buffer and return a code; rendering expects pixel dimensions
   worked out beforehand at the same scale. */
#define API __attribute__((visibility("default")))

/* Cairo refuses image surfaces with a side above this. */
#define MAX_SIDE 32767

struct VarloPdfDoc {
  PopplerDocument* doc;
};

struct VarloPdfText {
  int count;
  uint32_t* unicode;
  uint8_t* generated;
  PopplerRectangle* boxes;
};

/* Starts as an empty string and is not cleared by calls that succeed, so it means something only
   right after a failure code. */
static _Thread_local char last_error[512];

/* Hands `code` back so that callers can store the message and return in one statement. Text beyond
   511 bytes is cut off. */
static int fail(int code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vsnprintf(last_error, sizeof last_error, format, args);
  va_end(args);
  return code;
}

API int varlo_pdf_abi_version(void) { return VARLO_PDF_ABI_VERSION; }

API void varlo_pdf_init(void) {}

API const char* varlo_pdf_last_error(void) { return last_error; }

API int varlo_pdf_open(const void* data, size_t size, VarloPdfDoc** out) {
  /* Null data is accepted only together with size 0. */
  if (!out || (!data && size)) return fail(VARLO_PDF_BAD_ARGUMENT, "invalid argument");
  *out = NULL;
  GBytes* bytes = g_bytes_new(data, size);
  GError* error = NULL;
  PopplerDocument* doc = poppler_document_new_from_bytes(bytes, NULL, &error);
  g_bytes_unref(bytes);
  if (!doc) {
    /* The code is worked out, and the message copied by fail(), before the GError that both read
       from is freed. */
    const int code = error && error->domain == POPPLER_ERROR && error->code == POPPLER_ERROR_ENCRYPTED
                         ? VARLO_PDF_PASSWORD
                         : VARLO_PDF_DAMAGED;
    fail(code, "%s", error ? error->message : "unknown error");
    if (error) g_error_free(error);
    return code;
  }
  VarloPdfDoc* d = g_new0(VarloPdfDoc, 1);
  d->doc = doc;
  *out = d;
  return VARLO_PDF_OK;
}

API void varlo_pdf_close(VarloPdfDoc* doc) {
  if (!doc) return;
  g_object_unref(doc->doc);
  g_free(doc);
}

API int varlo_pdf_page_count(const VarloPdfDoc* doc) {
  return doc ? poppler_document_get_n_pages(doc->doc) : 0;
}

/* A new reference to page `page`, or NULL with the error set. */
static PopplerPage* load_page(VarloPdfDoc* doc, int page) {
  /* The null test comes first because the page count is read through the handle; a null document
     is therefore reported as a missing page. */
  if (!doc || page < 0 || page >= poppler_document_get_n_pages(doc->doc)) {
    fail(VARLO_PDF_NO_PAGE, "page index %d out of range", page);
    return NULL;
  }
  PopplerPage* p = poppler_document_get_page(doc->doc, page);
  if (!p) fail(VARLO_PDF_NO_PAGE, "page %d cannot be loaded", page);
  return p;
}

API int varlo_pdf_page_size(VarloPdfDoc* doc, int page, double* width, double* height) {
  PopplerPage* p = load_page(doc, page);
  if (!p) return VARLO_PDF_NO_PAGE;
  double w = 0, h = 0;
  poppler_page_get_size(p, &w, &h);
  g_object_unref(p);
  /* Either pointer may be null when the caller wants one side only. On failure neither is written. */
  if (width) *width = w;
  if (height) *height = h;
  return VARLO_PDF_OK;
}

/* Also takes a half-built object: g_free ignores null, so it can run before the three arrays are
   allocated. */
static void text_free(VarloPdfText* t) {
  if (!t) return;
  g_free(t->unicode);
  g_free(t->generated);
  g_free(t->boxes);
  g_free(t);
}

/* Appends one character to `t` (sized by the caller). */
static void text_push(VarloPdfText* t, uint32_t c, uint8_t generated, const PopplerRectangle* box) {
  t->unicode[t->count] = c;
  t->generated[t->count] = generated;
  if (box) t->boxes[t->count] = *box;
  ++t->count;
}

/* Four zeros mark "no box". Separators are stored that way too, and varlo_pdf_text_char_box
   applies the same test. */
static int has_box(const PopplerRectangle* r) {
  return !(r->x1 == 0 && r->y1 == 0 && r->x2 == 0 && r->y2 == 0);
}

/* Puts the corners in order, since varlo_pdf_separator subtracts top from bottom and left from
   right and relies on x0 <= x1 and y0 <= y1. */
static VarloGlyph glyph_of(uint32_t c, const PopplerRectangle* r) {
  const VarloGlyph g = {c, fmin(r->x1, r->x2), fmin(r->y1, r->y2), fmax(r->x1, r->x2),
                        fmax(r->y1, r->y2)};
  return g;
}

/* The extractor's own blanks and line breaks stand for word breaks it made at font changes and
   small gaps, not for what the page shows, so they are dropped and the separators are made
   again from the glyph boxes. Between glyphs of which one has no box the extractor's separator
   is kept (a line break if it had one, else a blank), having nothing better. */
API int varlo_pdf_text_load(VarloPdfDoc* doc, int page, VarloPdfText** out) {
  if (!out) return fail(VARLO_PDF_BAD_ARGUMENT, "invalid argument");
  *out = NULL;
  PopplerPage* p = load_page(doc, page);
  if (!p) return VARLO_PDF_NO_PAGE;
  char* utf8 = poppler_page_get_text(p);
  PopplerRectangle* rects = NULL;
  guint n_rects = 0;
  /* Without a layout every character counts as having no box, and the extractor's own separators
     are used throughout. */
  if (!poppler_page_get_text_layout(p, &rects, &n_rects)) n_rects = 0;
  g_object_unref(p);

  VarloPdfText* t = g_new0(VarloPdfText, 1);
  glong n_chars = 0;
  gunichar* chars = NULL;
  /* A page without text skips the conversion: n_chars stays 0 and the result is a valid object
     with count 0. */
  if (utf8 && *utf8) {
    GError* error = NULL;
    chars = g_utf8_to_ucs4(utf8, -1, NULL, &n_chars, &error);
    if (!chars) {
      g_free(utf8);
      g_free(rects);
      text_free(t);
      const int code = fail(VARLO_PDF_FAILED, "text is not valid UTF-8: %s",
                            error ? error->message : "");
      if (error) g_error_free(error);
      return code;
    }
  }
  g_free(utf8);
  /* Every glyph is followed by at most one separator. */
  t->unicode = g_new0(uint32_t, 2 * n_chars + 1);
  /* Three glyphs need at most 3 + 2 = 5 entries and get 7. The extra 1 keeps the arrays non-null
     when there are no characters. */
  t->generated = g_new0(uint8_t, 2 * n_chars + 1);
  t->boxes = g_new0(PopplerRectangle, 2 * n_chars + 1);
  static const PopplerRectangle no_box = {0, 0, 0, 0};
  glong prev = -1;         /* index into `chars` of the last glyph written */
  int saw_space = 0, saw_break = 0; /* extractor separators since that glyph */
  for (glong i = 0; i < n_chars; ++i) {
    const gunichar c = chars[i];
    /* Skipped characters still advance `i`, because `i` indexes `chars` and `rects` alike. */
    if (g_unichar_isspace(c)) {
      if (c == '\n' || c == '\r') saw_break = 1;
      else saw_space = 1;
      continue;
    }
    const PopplerRectangle* box = (guint)i < n_rects && has_box(&rects[i]) ? &rects[i] : NULL;
    /* Blanks before the first glyph give no separator, and those after the last are never written. */
    if (prev >= 0) {
      const PopplerRectangle* prev_box =
          (guint)prev < n_rects && has_box(&rects[prev]) ? &rects[prev] : NULL;
      char sep = saw_break ? '\n' : saw_space ? ' ' : 0;
      /* With both boxes known, geometry overrides the extractor. For boxes 10 high on one line, a
         gap of 2 gives a blank between Latin letters (2 > 1.2) but nothing beside a wide character
         (2 < 4.5); a gap of 11 gives a tab. */
      if (box && prev_box) {
        const VarloGlyph a = glyph_of(chars[prev], prev_box), b = glyph_of(c, box);
        sep = varlo_pdf_separator(&a, &b);
      }
      if (sep) text_push(t, (uint32_t)sep, 1, &no_box);
    }
    text_push(t, c, 0, box ? box : &no_box);
    prev = i;
    saw_space = saw_break = 0;
  }
  g_free(chars);
  g_free(rects);
  *out = t;
  return VARLO_PDF_OK;
}

API void varlo_pdf_text_close(VarloPdfText* text) { text_free(text); }

API int varlo_pdf_text_count(const VarloPdfText* text) { return text ? text->count : 0; }

API uint32_t varlo_pdf_text_unicode(const VarloPdfText* text, int index) {
  return text && index >= 0 && index < text->count ? text->unicode[index] : 0;
}

API int varlo_pdf_text_is_generated(const VarloPdfText* text, int index) {
  return text && index >= 0 && index < text->count ? text->generated[index] : -1;
}

API int varlo_pdf_text_char_box(const VarloPdfText* text, int index, double* left, double* top,
                                double* right, double* bottom) {
  /* A null text is reported the same way as a bad index. */
  if (!text || index < 0 || index >= text->count)
    return fail(VARLO_PDF_BAD_ARGUMENT, "character index %d out of range", index);
  const PopplerRectangle* r = &text->boxes[index];
  if (r->x1 == 0 && r->y1 == 0 && r->x2 == 0 && r->y2 == 0)
    return fail(VARLO_PDF_FAILED, "character %d has no box", index);
  if (left) *left = fmin(r->x1, r->x2);
  if (top) *top = fmin(r->y1, r->y2);
  if (right) *right = fmax(r->x1, r->x2);
  if (bottom) *bottom = fmax(r->y1, r->y2);
  return VARLO_PDF_OK;
}

/* Rounds to whole pixels, with a minimum of 1: 595.3 points at scale 2 give 1191, and 0.3 gives 1.
   The negated comparison also rejects NaN, and it runs before the cast to int, which would be
   undefined for larger values. */
static int scaled_side(double points, double scale, int* out) {
  const double v = round(points * scale);
  if (!(v < 2147483647.0)) return fail(VARLO_PDF_BAD_ARGUMENT, "rendered page too large");
  *out = v < 1 ? 1 : (int)v;
  return VARLO_PDF_OK;
}

API int varlo_pdf_render_size(VarloPdfDoc* doc, int page, double scale, int* width, int* height) {
  if (!width || !height || !isfinite(scale) || scale <= 0)
    return fail(VARLO_PDF_BAD_ARGUMENT, "invalid scale");
  double w = 0, h = 0;
  const int rc = varlo_pdf_page_size(doc, page, &w, &h);
  if (rc != VARLO_PDF_OK) return rc;
  /* `*width` is already written if the height then turns out too large, so use the outputs only
     after VARLO_PDF_OK. */
  if (scaled_side(w, scale, width) != VARLO_PDF_OK) return VARLO_PDF_BAD_ARGUMENT;
  return scaled_side(h, scale, height);
}

API int varlo_pdf_render_rgb(VarloPdfDoc* doc, int page, double scale, uint8_t* rgb, int width,
                             int height, size_t stride) {
  /* A stride above width * 3 is allowed, and the padding bytes at the end of each row are left
     untouched. The sign of `width` is checked before its cast to size_t. */
  if (!rgb || !isfinite(scale) || scale <= 0 || width < 1 || height < 1 || width > MAX_SIDE ||
      height > MAX_SIDE || stride < (size_t)width * 3)
    return fail(VARLO_PDF_BAD_ARGUMENT, "invalid render arguments");
  PopplerPage* p = load_page(doc, page);
  if (!p) return VARLO_PDF_NO_PAGE;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  /* A new surface is all zeros, which would show as black wherever the page draws nothing. */
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  /* Makes one user-space unit, a PDF point, cover `scale` pixels. */
  cairo_scale(cr, scale, scale);
  poppler_page_render(p, cr);
  g_object_unref(p);
  /* Read before cairo_destroy, after which the context can't be asked. A failed surface creation
     also shows up here, since cairo then returns objects in an error state rather than null. */
  const cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  /* Pending drawing must reach the pixel memory before it is read directly. */
  cairo_surface_flush(surface);
  int rc = VARLO_PDF_OK;
  if (status != CAIRO_STATUS_SUCCESS || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    rc = fail(VARLO_PDF_FAILED, "%s",
              cairo_status_to_string(status != CAIRO_STATUS_SUCCESS ? status
                                                                    : cairo_surface_status(surface)));
  } else {
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int src_stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y) {
      /* The cast to size_t matters: 32767 rows of about 131068 bytes exceed the range of int. */
      const uint32_t* src = (const uint32_t*)(data + (size_t)y * src_stride);
      uint8_t* dst = rgb + (size_t)y * stride;
      for (int x = 0; x < width; ++x) {
        const uint32_t px = src[x]; /* xRGB in native byte order */
        /* Shifts rather than byte access keep this independent of endianness: 0x00FF8040 becomes
           FF, 80, 40. */
        dst[3 * x] = (uint8_t)(px >> 16);
        dst[3 * x + 1] = (uint8_t)(px >> 8);
        dst[3 * x + 2] = (uint8_t)px;
      }
    }
  }
  /* Must follow the copy, because the surface owns the pixels `data` points to. */
  cairo_surface_destroy(surface);
  return rc;
}
