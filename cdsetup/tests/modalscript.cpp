/*
 * Runs a queue of wait-then-act steps on a 10 ms timer while a test is blocked in a modal dialog's
 * event loop. Each poll tests only the next step's condition, and the patience count restarts
 * whenever a step acts. The free helpers find the visible modal message box or wait dialog and
 * read a box's caption, text, buttons and parent.
 */
#include "modalscript.h"

#include "waitdlg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <algorithm>

namespace {
const int pollMs = 10;
// At 10 ms a poll, 8000 ms allows 800 polls for each step before the script gives up.
const int patienceMs = 8000;
}  // namespace

ModalScript::ModalScript()
{
    timer.setInterval(pollMs);
    connect(&timer, &QTimer::timeout, this, &ModalScript::poll);
}

void ModalScript::then(const Condition &ready, const Action &act)
{
    steps.append({ready, act});
}

void ModalScript::answerBox(const QString &answer)
{
    then([] { return activeMessageBox() != nullptr; },
         [this, answer] {
             QMessageBox *box = activeMessageBox();
             seenBoxes.append(readBox(box));
             QAbstractButton *button = buttonLabelled(box, answer);
             // A missing button records the reason, but the step still counts as done.
             if (button)
                 QTest::mouseClick(button, Qt::LeftButton);
             else
                 whyFailed = "no button " + answer;
         });
}

void ModalScript::pressEnterInBox()
{
    then([] { return activeMessageBox() != nullptr; },
         [this] {
             QMessageBox *box = activeMessageBox();
             seenBoxes.append(readBox(box));
             QTest::keyClick(box, Qt::Key_Return);
         });
}

void ModalScript::start()
{
    timer.start();
}

void ModalScript::poll()
{
    if (finished()) {
        // Once every step has run, any modal widget is unexpected and is closed.
        if (QApplication::activeModalWidget()) {
            whyFailed = QString("unexpected dialog ") + QApplication::activeModalWidget()->metaObject()->className();
            closeModalDialogs();
        }
        return;
    }
    waitedMs += pollMs;
    if (waitedMs > patienceMs) {
        giveUp();
        return;
    }
    if (!steps[next].ready())
        return;
    // next advances before act runs, so when an act opens a nested modal loop, later polls move on
    // to the following step instead of repeating this one.
    const Step step = steps[next++];
    waitedMs = 0;
    step.act();
}

void ModalScript::giveUp()
{
    timer.stop();
    whyFailed = QString("step %1 of %2 never became ready").arg(next + 1).arg(steps.size());
    if (onGiveUp)
        onGiveUp();
    closeModalDialogs();
}

void ModalScript::closeModalDialogs()
{
    // Each done() closes the topmost modal dialog, so five passes deal with dialogs stacked on one
    // another.
    for (int tries = 0; tries < 5; ++tries) {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        dialog->done(QDialog::Rejected);
    }
}

QMessageBox *activeMessageBox()
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    return box && box->isVisible() ? box : nullptr;
}

WaitDlg *activeWaitDlg()
{
    auto *dialog = qobject_cast<WaitDlg *>(QApplication::activeModalWidget());
    return dialog && dialog->isVisible() ? dialog : nullptr;
}

SeenBox readBox(QMessageBox *box)
{
    SeenBox seen;
    seen.caption = box->windowTitle();
    seen.text = box->text();
    seen.parent = box->parentWidget();
    QList<QAbstractButton *> buttons = box->buttons();
    // Buttons at x 200 and 100 come out as the x-100 label first, which matches their order on
    // screen.
    std::sort(buttons.begin(), buttons.end(),
              [](QAbstractButton *a, QAbstractButton *b) { return a->x() < b->x(); });
    for (QAbstractButton *button : buttons)
        seen.buttons.append(button->text());
    if (box->defaultButton())
        seen.defaultButton = box->defaultButton()->text();
    return seen;
}

QAbstractButton *buttonLabelled(QMessageBox *box, const QString &label)
{
    for (QAbstractButton *button : box->buttons())
        if (button->text() == label)
            return button;
    return nullptr;
}
