#pragma once
// Geometry in twips: 15 twips are one logical pixel at 96 dpi; Qt's high-DPI scaling does the rest.

#include <QPoint>
#include <QRect>
#include <QSize>
#include <cmath>

inline int twips(int tw) {
    return static_cast<int>(std::lround(tw / 15.0));
}
inline int toTwips(int px) {
    return px * 15;
}
inline QRect twipsRect(int left, int top, int width, int height) {
    return {twips(left), twips(top), twips(width), twips(height)};
}
inline QPoint twipsPoint(int left, int top) {
    return {twips(left), twips(top)};
}
inline QSize twipsSize(int width, int height) {
    return {twips(width), twips(height)};
}
