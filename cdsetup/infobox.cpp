#include "infobox.h"

#include <QList>
#include <QMessageBox>
#include <QPushButton>

int showInformation(QWidget *parent, const QString &caption, const QString &text,
                    const QStringList &buttons, int defaultButton)
{
    QMessageBox box(QMessageBox::Information, caption, text, QMessageBox::NoButton, parent);
    QList<QPushButton *> added;
    for (const QString &label : buttons)
        added.append(box.addButton(label, QMessageBox::ActionRole));
    if (defaultButton >= 0 && defaultButton < added.size())
        box.setDefaultButton(added.at(defaultButton));
    box.exec();
    return added.indexOf(static_cast<QPushButton *>(box.clickedButton()));
}
