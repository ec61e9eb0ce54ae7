// FloppyDlg: the page that writes boot and module diskettes.
//
// Each of its four buttons writes one floppy image from the CD.
#pragma once

#include "buttonpage.h"

class FloppyDlg : public ButtonPage {
    Q_OBJECT
public:
    FloppyDlg(QWidget *parent, const char *name);
    void connectButtons(VarudaWizard *wizard);

    // The image, relative to the CD directory, for a floppy button's help id;
    // empty for any other id.
    static QString imageFor(HelpTxtID id);

public slots:
    void makeFloppy();

private:
    void initDialog();
};
