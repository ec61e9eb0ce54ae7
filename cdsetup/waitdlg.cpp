/*
 * Builds the modal wait dialog and moves it once from waiting to finished. Only stop() or error()
 * enables the button and lets close requests through.
 */
#include "waitdlg.h"

#include <QLabel>
#include <QPushButton>

WaitDlg::WaitDlg(QWidget *parent, const char *name) : QDialog(parent)
{
    setObjectName(QString::fromLatin1(name));
    setModal(true);
    resize(250, 150);

    label = new QLabel(this);
    label->setObjectName("label");
    label->setGeometry(50, 20, 150, 75);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setText(tr("Please wait while the disk is created..."));

    button = new QPushButton(this);
    button->setObjectName("button");
    button->setGeometry(75, 100, 100, 40);
    button->setText(tr("WAIT"));
    // Disabled so the dialog cannot be accepted before stop() runs.
    button->setEnabled(false);
    connect(button, &QPushButton::clicked, this, &QDialog::accept);
}

void WaitDlg::stop()
{
    // Set before the button is enabled; reject() reads it to decide whether closing is allowed.
    finished = true;
    button->setText(tr("DONE"));
    button->setEnabled(true);
    button->update();
}

void WaitDlg::error(const QString &text)
{
    stop();
    // The message is passed through tr() again, so a translation is shown when one exists for it.
    label->setText(tr(text.toUtf8().constData()));
}

void WaitDlg::reject()
{
    if (finished)
        QDialog::reject();
}

