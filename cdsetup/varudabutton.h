// VarUdaButton: the text button that every page is built from.
//
// It owns two pictures of its own size: the normal one (the background
// under the button with the caption in black) and the lit one (white with
// the caption in black). Mouse motion over it lights it and announces its
// help id through mouseover(); mouseoff() puts out the light. A click
// announces the button's page through changePage().
#pragma once

#include "wizardtypes.h"

#include <QPixmap>
#include <QPushButton>

class VarUdaButton : public QPushButton {
    Q_OBJECT
public:
    VarUdaButton(QWidget *parent, const char *name, Page page, HelpTxtID help, const QString &text);
    VarUdaButton(QWidget *parent, const char *name, Page page, HelpTxtID help, const char *text);

    // Renders both pictures; call after the button's geometry is set.
    void init();
    void setDefaultBackground();
    void setActiveBackground();

    bool isLit() const { return mouseOn; }
    HelpTxtID helpId() const { return help; }
    Page page() const { return target; }
    QString caption() const { return captionText; }
    // Where the caption was drawn, in the button's coordinates.
    QRect captionArea() const { return drawnCaption; }

public slots:
    void clickedme();
    void mouseon();
    void mouseoff();

signals:
    void mouseover(HelpTxtID id);
    void changePage(Page page);

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap renderPicture(const QPixmap &ground);

    HelpTxtID help;
    Page target;
    bool mouseOn = false;
    QString captionText;
    QRect drawnCaption;
    QPixmap normalPicture;
    QPixmap litPicture;
    const QPixmap *shownPicture = nullptr;
};
