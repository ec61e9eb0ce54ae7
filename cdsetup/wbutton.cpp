/*
 * A bare widget that emits clicked() on any mouse press.
 */
#include "wbutton.h"

WButton::WButton(QWidget *parent, const char *name) : QWidget(parent)
{
    setObjectName(QString::fromLatin1(name));
}

void WButton::mousePressEvent(QMouseEvent *)
{
    emit clicked();
}
