// The small modal dialog shown while a floppy image is written.
//
// It owns a label and one button. The button stays disabled ("WAIT") until
// the copy reports back through stop() or error(); then it reads "DONE" and
// closes the dialog. Until then a close request from the window manager or
// the Escape key is refused, so the dialog cannot vanish under a running copy.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

class WaitDlg : public QDialog {
    Q_OBJECT
public:
    WaitDlg(QWidget *parent, const char *name);

    bool isFinished() const { return finished; }

public slots:
    void stop();
    void error(const QString &text);
    // Refused until the copy has reported; the window manager's close comes here too.
    void reject() override;

private:
    QLabel *label;
    QPushButton *button;
    bool finished = false;
};
