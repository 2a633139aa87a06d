/* varlo_pdf.h — the PDF layer: open, measure, read the text of and render PDF pages.
 *
 * A small C library of ours, loaded at run time by the engine's `pdfium` module. Handles are
 * opaque. Coordinates are PDF points with the origin at the top left corner of the page as it
 * is displayed (after the page's /Rotate), x to the right, y downwards.
 *
 * Thread safety: none. The caller serialises every call (the engine holds one process-wide lock
 * around each use of the library).
 */
#ifndef VARLO_PDF_H
#define VARLO_PDF_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VARLO_PDF_ABI_VERSION 1

/* Results of the calls that can fail. */
enum {
  VARLO_PDF_OK = 0,
  VARLO_PDF_PASSWORD = 1,     /* the document needs a password */
  VARLO_PDF_DAMAGED = 2,      /* the bytes are not a readable PDF */
  VARLO_PDF_NO_PAGE = 3,      /* the page index does not exist or the page cannot be loaded */
  VARLO_PDF_FAILED = 4,       /* the operation failed; see varlo_pdf_last_error */
  VARLO_PDF_BAD_ARGUMENT = 5, /* a null handle, a bad size or scale */
};

typedef struct VarloPdfDoc VarloPdfDoc;
typedef struct VarloPdfText VarloPdfText;

/* VARLO_PDF_ABI_VERSION of the library; a loader refuses a library with another value. */
int varlo_pdf_abi_version(void);
/* Prepares the library; call once before anything else. Calling it again does nothing. */
void varlo_pdf_init(void);
/* Description of the last failure of this thread (UTF-8, never null, valid until the next call). */
const char* varlo_pdf_last_error(void);

/* Opens a document from `size` bytes without a password. The bytes are copied. */
int varlo_pdf_open(const void* data, size_t size, VarloPdfDoc** out);
void varlo_pdf_close(VarloPdfDoc* doc);
/* Number of pages (0 or more). */
int varlo_pdf_page_count(const VarloPdfDoc* doc);
/* Size of page `page` (from 0) in points, as displayed (a page rotated by 90 degrees reports its
 * height as width). */
int varlo_pdf_page_size(VarloPdfDoc* doc, int page, double* width, double* height);

/* The text of page `page`: one entry per character (code point) in reading order. Between the
 * glyphs the layer inserts what the page shows (see varlo_pdf_gap.h): a blank where they are
 * apart, a tab where a column boundary lies between them, a line break between lines; nothing
 * where they stand together, whatever fonts they are set in. Space glyphs themselves are not
 * characters of the text: the gap they leave is. */
int varlo_pdf_text_load(VarloPdfDoc* doc, int page, VarloPdfText** out);
void varlo_pdf_text_close(VarloPdfText* text);
int varlo_pdf_text_count(const VarloPdfText* text);
/* The code point of character `index`, or 0 for an index out of range. */
uint32_t varlo_pdf_text_unicode(const VarloPdfText* text, int index);
/* 1 when the layer inserted the character (line breaks, separators), 0 when it is on the page,
 * -1 for an index out of range. */
int varlo_pdf_text_is_generated(const VarloPdfText* text, int index);
/* The box of character `index`: left, top, right, bottom. */
int varlo_pdf_text_char_box(const VarloPdfText* text, int index, double* left, double* top,
                            double* right, double* bottom);

/* Size in pixels of page `page` rendered at `scale` pixels per point: the displayed page size
 * times the scale, rounded, at least 1. Fails for a scale that is not finite and positive. */
int varlo_pdf_render_size(VarloPdfDoc* doc, int page, double scale, int* width, int* height);
/* Renders page `page` at `scale` onto white into `rgb` (8-bit R, G, B; rows of `stride` bytes,
 * top to bottom). `width` and `height` must be what varlo_pdf_render_size gave; they may not
 * exceed 32767. Annotations and form fields are drawn as a viewer shows them. */
int varlo_pdf_render_rgb(VarloPdfDoc* doc, int page, double scale, uint8_t* rgb, int width,
                         int height, size_t stride);

#ifdef __cplusplus
}
#endif

#endif
