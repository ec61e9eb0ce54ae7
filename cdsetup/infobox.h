// Information boxes with buttons given by their labels.
//
// Owns the one way the launcher asks or tells the user something in a
// message box: the buttons keep the order given (button 0 first), one is the
// default (the answer to Enter), and no button answers Escape unless the box
// has a single button.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// Shows the box modally and returns the index of the button pressed.
int showInformation(QWidget *parent, const QString &caption, const QString &text,
                    const QStringList &buttons, int defaultButton = 0);
