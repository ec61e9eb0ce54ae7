// Helpers for painting widgets over the shared background picture.
//
// Widgets of the launcher have no frames of their own: each shows a picture
// as its background, usually the piece of the shared background picture that
// lies under it, so that it looks transparent.
#pragma once

#include <QFont>
#include <QPixmap>
#include <QRect>

class QWidget;

// The font of captions and help texts: helvetica, normal weight, 12 pixels
// high. The window's geometry was laid out for a 12-point font on a 75-dpi
// screen, where that comes to 12 pixels; a size in points would grow with the
// screen's dpi and push help texts out of the bottom of their fixed panel and
// captions out of their fixed buttons, so the size is given in pixels.
QFont launcherFont();

// A picture of area's size showing the shared background under area (given
// in the coordinates of the full-window background).
QPixmap backgroundUnder(const QRect &area);

// Makes picture the widget's background; a null picture leaves it as it is.
void setBackgroundPicture(QWidget *widget, const QPixmap &picture);
