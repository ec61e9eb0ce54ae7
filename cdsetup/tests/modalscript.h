// Drives modal dialogs from inside their own event loops.
//
// A test that clicks a button whose action opens a modal dialog is blocked
// in that dialog's loop. A ModalScript, started before the click, polls the
// application and runs its steps in order: each waits until its condition
// holds, then acts (reads the dialog, presses its buttons). If a step waits
// too long, the script gives up, closes every modal dialog and records why.
// Once its steps are done it keeps watching: a modal dialog that appears
// after that is unexpected, so it is closed and recorded as a failure.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

class QAbstractButton;
class QMessageBox;
class QWidget;
class WaitDlg;

// What a message box showed, its buttons in screen order from the left.
struct SeenBox {
    QString caption;
    QString text;
    QStringList buttons;
    QString defaultButton;
    QWidget *parent = nullptr;
};

class ModalScript : public QObject {
    Q_OBJECT
public:
    using Condition = std::function<bool()>;
    using Action = std::function<void()>;

    ModalScript();
    void then(const Condition &ready, const Action &act);
    // Answers the next message box: records it and presses the button labelled answer.
    void answerBox(const QString &answer);
    // Answers the next message box by pressing Enter.
    void pressEnterInBox();
    void start();

    bool finished() const { return next == steps.size(); }
    // All steps ran and nothing unexpected happened.
    bool succeeded() const { return finished() && whyFailed.isEmpty(); }
    QString failure() const { return whyFailed; }
    const QList<SeenBox> &boxes() const { return seenBoxes; }

    // Called when the script gives up, before it closes the dialogs.
    Action onGiveUp;

private:
    void poll();
    void giveUp();
    void closeModalDialogs();

    struct Step {
        Condition ready;
        Action act;
    };
    QList<Step> steps;
    qsizetype next = 0;
    int waitedMs = 0;
    QTimer timer;
    QString whyFailed;
    QList<SeenBox> seenBoxes;
};

QMessageBox *activeMessageBox();
WaitDlg *activeWaitDlg();
SeenBox readBox(QMessageBox *box);
QAbstractButton *buttonLabelled(QMessageBox *box, const QString &label);
