#pragma once
// A page icon from the bytes a site serves, decoded only when its bounds hold: the site chooses the bytes, and a
// small file can claim a huge picture, thousands of frames or a drawing that takes minutes and gigabytes to render.

#include <QByteArray>
#include <QImage>

namespace PageIconDecode {

inline constexpr qsizetype MaxBytes = qsizetype{256} * 1024;
inline constexpr int MaxSide = 256;  // pixels across, checked from the header before any pixel is decoded
inline constexpr int MaxFrames = 64; // of an ICO
// An icon drawing is a few shapes; anything far beyond is no icon.
inline constexpr qsizetype MaxSvgElements = 2000;
inline constexpr qsizetype MaxSvgUses = 8;

// "png", "ico", "gif", "jpg", "svg" by the bytes themselves, nullptr for anything else.
const char* sniffFormat(const QByteArray& bytes);

// Why an SVG is refused before it is rendered, "" when it may be: scripts, references to anything outside the
// document (a local file, /dev/stdin, a web address), and the features whose rendering cost has no bound in the
// drawing's size (dashed strokes, filters).
QString svgRefusal(const QByteArray& bytes);

// Why the bytes are refused before any decoder sees them, "" when one may try: the size, the format, the SVG
// features above, and what the fixed headers claim (a PNG's or GIF's pixels across, an ICO's number of frames). It
// reads only those bytes, so it costs little enough for the window's thread; decode() checks it first too.
QString refusal(const QByteArray& bytes);

// The icon, at most side pixels across (in its own proportions), or a null image when the bytes are no icon we
// can show or break a bound. Safe to call on any thread.
QImage decode(const QByteArray& bytes, int side);

// The decoder process's answer (page_icon_worker.h): a fixed header and the raw pixels, so the agent reads back
// nothing compressed that a decoder gone wrong could have shaped.
QByteArray answerOf(const QImage& image);
// The icon an answer holds, or a null image when it is not exactly one picture at most side pixels across.
QImage imageOfAnswer(const QByteArray& answer, int side);
qsizetype maxAnswerBytes(int side);

} // namespace PageIconDecode
