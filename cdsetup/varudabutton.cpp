/*
 * Draws a page button from two prebuilt pixmaps. init renders the caption onto the background
 * under the button for the normal state and onto plain white for the lit state, so it must run
 * once the geometry is final. Mouse motion emits the help id and switches to the lit pixmap,
 * mouseoff switches back, and a click is turned into changePage with the button's own page. Until
 * init runs, shownPicture is null and nothing is painted.
 */
#include "varudabutton.h"

#include "backdrop.h"

#include <QMouseEvent>
#include <QPainter>
#include <qdrawutil.h>

VarUdaButton::VarUdaButton(QWidget *parent, const char *name, Page page, HelpTxtID help,
                           const QString &text)
    : QPushButton(parent), help(help), target(page)
{
    setObjectName(QString::fromLatin1(name));
    setMouseTracking(true);
    captionText = tr(text.toUtf8().constData());
    setText(captionText);
    connect(this, &QPushButton::clicked, this, &VarUdaButton::clickedme);
}

VarUdaButton::VarUdaButton(QWidget *parent, const char *name, Page page, HelpTxtID help,
                           const char *text)
    : VarUdaButton(parent, name, page, help, QString::fromUtf8(text))
{
}

void VarUdaButton::init()
{
    // geometry() is in the parent's coordinates, so the cut-out lines up with the backdrop only
    // after the button has been placed.
    normalPicture = renderPicture(backgroundUnder(geometry()));
    QPixmap white(size());
    white.fill(Qt::white);
    litPicture = renderPicture(white);
    setDefaultBackground();
}

QPixmap VarUdaButton::renderPicture(const QPixmap &ground)
{
    QPixmap picture = ground;
    QPainter painter(&picture);
    painter.setPen(Qt::black);
    painter.setFont(launcherFont());
    painter.drawText(rect(), Qt::AlignCenter, captionText, &drawnCaption);
    return picture;
}

void VarUdaButton::setDefaultBackground()
{
    shownPicture = &normalPicture;
    repaint();
}

void VarUdaButton::setActiveBackground()
{
    shownPicture = &litPicture;
    repaint();
}

void VarUdaButton::clickedme()
{
    emit changePage(target);
}

void VarUdaButton::mouseon()
{
    mouseOn = true;
    setActiveBackground();
}

void VarUdaButton::mouseoff()
{
    // Skips the repaint when the button is already unlit.
    if (!mouseOn)
        return;
    mouseOn = false;
    setDefaultBackground();
}

void VarUdaButton::mouseMoveEvent(QMouseEvent *event)
{
    QPushButton::mouseMoveEvent(event);
    event->accept();  // the page behind must not take this move as one over its background
    emit mouseover(help);
    if (!mouseOn)
        mouseon();
}

void VarUdaButton::paintEvent(QPaintEvent *)
{
    if (!shownPicture)
        return;
    QPainter painter(this);
    painter.drawPixmap(0, 0, *shownPicture);
    if (isDown())
        qDrawShadeRect(&painter, rect(), palette(), true);
}
