// Information boxes with buttons given by their labels.
//
// Owns the one way the launcher asks or tells the user something in a
// message box: the buttons keep the order given (button 0 first), one is the
// default (the answer to Enter), and no button answers Escape unless the box
// has a single button.
//
// A text that carries tabs was written as lines indented with tabs. Such a
// text is shown line by line as written: each tab becomes the spaces up to
// the next tab stop (every eight columns) and no line is broken, so the box
// grows wide enough for the longest line instead of wrapping indented lines
// into each other.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// text as the box shows it: unchanged when it has no tabs, else with tabs
// expanded and every space made non-breaking.
QString textAsShown(const QString &text);

// Shows the box modally and returns the index of the button pressed.
int showInformation(QWidget *parent, const QString &caption, const QString &text,
                    const QStringList &buttons, int defaultButton = 0);
