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

// The font of captions and help texts: helvetica, 12 points, normal weight.
QFont launcherFont();

// A picture of area's size showing the shared background under area (given
// in the coordinates of the full-window background).
QPixmap backgroundUnder(const QRect &area);

// Makes picture the widget's background; a null picture leaves it as it is.
void setBackgroundPicture(QWidget *widget, const QPixmap &picture);
