// ButtonPage: what every wizard page with a column of buttons has in common.
//
// A page is a full-window widget over the background picture with up to four
// VarUdaButtons at x 40, y 200/250/300/350. It owns its buttons and its
// current help id. As the mouse moves it lights buttons and asks the wizard
// for help texts: motion over a button announces that button's id, motion
// over the page itself announces the page's default id and puts out every
// light.
#pragma once

#include "wizardtypes.h"

#include <QList>
#include <QWidget>

class VarUdaButton;
class VarudaWizard;

class ButtonPage : public QWidget {
    Q_OBJECT
public:
    HelpTxtID defaultHelpId() const { return defaultHelp; }
    HelpTxtID currentHelpId() const { return currentHelp; }
    const QList<VarUdaButton *> &buttons() const { return pageButtons; }

    // Makes every button start unlit, with the page's own help text current.
    void setBackgrounds();

public slots:
    void updateHelpTxt(HelpTxtID id);

signals:
    void setHelpTxt(HelpTxtID id);
    void mouseOffButtons();

protected:
    ButtonPage(QWidget *parent, const char *name, HelpTxtID defaultHelp);

    // Hidden, 610 x 420 at (0, 0), painted with the background picture.
    void preparePage();
    VarUdaButton *addButton(const char *name, Page page, HelpTxtID help, const char *caption, int y);
    // Turns mouse tracking on and takes the page's default help id.
    void startTracking();
    // The connections every page makes with its buttons and the wizard.
    void connectHelp(VarudaWizard *wizard);

    void mouseMoveEvent(QMouseEvent *event) override;

private:
    HelpTxtID defaultHelp;
    HelpTxtID currentHelp = 0;
    QList<VarUdaButton *> pageButtons;
};
