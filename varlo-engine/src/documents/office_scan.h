// office_scan.h — text recognition of page images into a document's flat text, and the pixel
// helpers of the blacked-out export of scans.
//
// Thread safety: `ocr_pages` runs on the opening thread with the engine's lock held by the
// caller; it reads up to the model's `pages_at_once` pages at a time on threads of its own, which
// call the page source (each index once, possibly at the same time as other indices). The
// progress callback is called on the opening thread only and must not take the engine's lock.
// The rest are pure functions.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "documents/office.h"
#include "documents/seals.h"

namespace varlo::office {

// Gives page image i of n, or an error that ends the run unchanged.
using PageSource = std::function<std::expected<RgbImage, std::string>(std::size_t i)>;

// Recognises pages 0 to n − 1, several at a time when the model allows: `progress` (i + 1, n)
// before any work on page i, one report per page in page order, then the lines (the
// straightened page is what is kept, so boxes match it; a page with ink that reads as almost
// nothing is read turned by 90, 180 and 270 degrees as well, and the best reading and its
// upright page are kept), laid out as page text. The texts are joined in page order; `origins` map every character to (page, line,
// character) or nothing for inserted white space. A page without text keeps its entry. Fails
// with NeedsOcr without a model (nothing is read or reported), with the first page or
// recognition error unchanged, or "没有识别出文字。如果是照片，请确认文字清晰、没有严重倾斜"
// when the whole text is blank.
std::expected<std::pair<std::string, ScanData>, DocError> ocr_pages(std::size_t n,
                                                                    const PageSource& page,
                                                                    const Ocr* ocr_model,
                                                                    const ProgressFn& progress);
// The same over images in memory, each released as soon as it is done.
std::expected<std::pair<std::string, ScanData>, DocError> ocr_pages(std::vector<RgbImage> pages,
                                                                    const Ocr* ocr_model,
                                                                    const ProgressFn& progress);

// Calls `fn` (first character's origin, last character's index) for every run of consecutive
// characters of one recognised line among characters [start, end) of the text; characters
// without an origin are passed over and do not end a run.
void for_each_run(const ScanData& scan, std::size_t start, std::size_t end,
                  const std::function<void(const ScanData::Origin& first, std::size_t last)>& fn);

// An image file (JPEG, PNG, TIFF, BMP, WebP) opened as a one-page scan through recognition.
// Undecodable or oversized images fail with "图片无法打开，可能已损坏或格式不支持".
std::expected<OfficeDoc, DocError> open_image(std::string_view ext, std::string_view bytes,
                                              const Ocr* ocr_model, const ProgressFn& progress);

// `box` with its left and right edges moved out to the nearest columns without ink in its rows,
// so that blacking it out hides whole characters. Top and bottom stay.
PixelBox snap_to_gaps(const RgbImage& image, PixelBox box);

}  // namespace varlo::office
