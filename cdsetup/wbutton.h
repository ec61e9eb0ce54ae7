// WButton: a small picture button.
//
// Its look is its background picture; pressing the mouse on it (not
// releasing) emits clicked().
#pragma once

#include <QWidget>

class WButton : public QWidget {
    Q_OBJECT
public:
    WButton(QWidget *parent, const char *name);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
};
