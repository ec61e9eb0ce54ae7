// VarUdaLabel: a text panel drawn straight onto the background picture.
//
// It owns its text and a rendered picture of it: the background under the
// label with the text word-wrapped, centred across and aligned to the top.
// The label has no frame, so it looks as if written on the background.
#pragma once

#include <QRect>
#include <QString>
#include <QWidget>

class VarUdaLabel : public QWidget {
    Q_OBJECT
public:
    VarUdaLabel(QWidget *parent, const char *name);

    // Re-renders and repaints only when text differs from the text shown.
    void setText(const QString &text);
    QString text() const { return shownText; }
    // Where the text was drawn, in the label's coordinates.
    QRect textArea() const { return drawnArea; }

private:
    void render();

    QString shownText;
    QRect drawnArea;
};
