/* varlo_pdf_gap.h — what a reader sees between two glyphs that follow each other on a page.
 *
 * Text extractors break words at every font change and at small gaps, and then print a blank
 * there or nothing at all; neither is what the page shows. This rule looks only at the two glyph
 * boxes (points, origin at the top left, y downwards; y0 is the top, y1 the bottom) and their
 * characters, so the rendering layer and the object reader separate text the same way.
 *
 * The thresholds are fractions of the taller box's height h (the font's ascent plus descent,
 * about 1.15 to 1.3 times the font size). What they have to tell apart, in h:
 *   - letters of one word: gap 0 (boxes are advance boxes), kerning up to about 0.05;
 *   - a word space between Latin letters or digits: about 0.17 (narrow fonts) to 0.3;
 *   - the automatic spacing word processors put between Chinese and Latin letters or digits
 *     (a quarter em, about 0.21), and the extra spacing of justified Chinese lines (a fraction
 *     of a character spread over the line): no blank, since the page shows none;
 *   - neighbouring table cells: at least the two cell paddings, about 0.45 (0.1 cm each side
 *     at 10.5 pt) to 0.9 (0.19 cm each side), usually far more; tab stops and column gaps:
 *     more than 1.
 * So a blank needs 0.12 h between two narrow characters and 0.45 h when either is a wide
 * (Chinese, Japanese, Korean or full-width) character, and a gap wider than h is a column
 * boundary, written as a tab so that the line reads as a table row.
 *
 * Header-only and pure; safe from any thread.
 */
#ifndef VARLO_PDF_GAP_H
#define VARLO_PDF_GAP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VarloGlyph {
  uint32_t c;
  double x0, y0, x1, y1;
} VarloGlyph;

#define VARLO_GAP_NARROW 0.12
#define VARLO_GAP_WIDE 0.45
#define VARLO_GAP_COLUMN 1.0

/* Characters set on a full em: CJK symbols and ideographs, kana, Hangul, full-width forms. */
static inline int varlo_pdf_is_wide(uint32_t c) {
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
         (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

/* The separator between glyph `a` and the glyph `b` that follows it in reading order: 0 for
 * none, ' ', '\t' or '\n'. A line break when b is not on a's line (their boxes share less than
 * half of the lower one's height) or lies back to the left of a's start. */
static inline char varlo_pdf_separator(const VarloGlyph* a, const VarloGlyph* b) {
  const double ha = a->y1 - a->y0, hb = b->y1 - b->y0;
  const double low = ha < hb ? ha : hb, h = ha < hb ? hb : ha;
  const double top = a->y0 > b->y0 ? a->y0 : b->y0;
  const double bottom = a->y1 < b->y1 ? a->y1 : b->y1;
  if (!(h > 0)) return a->y0 == b->y0 && b->x0 >= a->x0 ? 0 : '\n'; /* boxes without height */
  if (bottom - top <= 0.5 * low || b->x0 < a->x0) return '\n';
  const double gap = b->x0 - a->x1;
  if (gap > VARLO_GAP_COLUMN * h) return '\t';
  const double blank =
      varlo_pdf_is_wide(a->c) || varlo_pdf_is_wide(b->c) ? VARLO_GAP_WIDE : VARLO_GAP_NARROW;
  return gap > blank * h ? ' ' : 0;
}

#ifdef __cplusplus
}
#endif

#endif
