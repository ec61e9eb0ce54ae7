/*
 * Keeps the help panel's text and draws it, word-wrapped, onto a copy of the background under the
 * label, then installs that picture as the label's own background; an unchanged text skips all of
 * this.
 */
#include "varudalabel.h"

#include "backdrop.h"

#include <QPainter>

VarUdaLabel::VarUdaLabel(QWidget *parent, const char *name) : QWidget(parent)
{
    setObjectName(QString::fromLatin1(name));
}

void VarUdaLabel::setText(const QString &text)
{
    if (text == shownText)
        return;
    shownText = text;
    const QSize hint = sizeHint();
    if (hint.isValid() && hint != size())
        resize(hint);
    updateGeometry();
    render();
    repaint();
}

void VarUdaLabel::render()
{
    QPixmap picture = backgroundUnder(geometry());
    QPainter painter(&picture);
    painter.setFont(launcherFont());
    painter.drawText(rect(), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, shownText, &drawnArea);
    painter.end();
    setBackgroundPicture(this, picture);
}
