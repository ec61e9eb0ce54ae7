/*
 * Builds the launcher's caption font at a fixed pixel size and cuts pieces out of the shared
 * background, so that a widget can show the part lying beneath it. setBackgroundPicture then
 * installs such a picture as the widget's auto-filled palette brush.
 */
#include "backdrop.h"

#include "winfunctions.h"

#include <QPainter>
#include <QPalette>
#include <QWidget>

QFont launcherFont()
{
    QFont font(QStringLiteral("helvetica"));
    font.setPixelSize(12);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    return font;
}

QPixmap backgroundUnder(const QRect &area)
{
    QPixmap piece(area.size());
    // The window colour goes in first, so the result is an opaque picture of area's size even when
    // no background is loaded or area reaches past its edges.
    piece.fill(QPalette().color(QPalette::Window));
    if (sharedBackground && !sharedBackground->isNull()) {
        QPainter painter(&piece);
        painter.drawPixmap(QPoint(0, 0), *sharedBackground, area);
    }
    return piece;
}

void setBackgroundPicture(QWidget *widget, const QPixmap &picture)
{
    if (picture.isNull())
        return;
    QPalette palette = widget->palette();
    palette.setBrush(widget->backgroundRole(), QBrush(picture));
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}
