/*
 * Shows modal information boxes whose buttons are given as labels, and reports the pressed button
 * by its position in that list. Before showing, textAsShown prepares tab-indented text:
 * withTabsExpanded turns each tab into spaces, and every space is made non-breaking so the box
 * cannot wrap a line.
 */
#include "infobox.h"

#include <QList>
#include <QMessageBox>
#include <QPushButton>

namespace {

const int tabStopColumns = 8;
const QChar unbreakableSpace(0x00a0);

QString withTabsExpanded(const QString &line)
{
    QString expanded;
    // Columns count from the start of each line, since expansion runs on one line at a time.
    for (const QChar c : line) {
        if (c != '\t') {
            expanded += c;
            continue;
        }
        // Each tab adds at least one space, then more until the length is a multiple of eight.
        // After "ab" a tab adds six spaces to reach column 8; a tab already at column 8 adds a
        // full eight.
        do
            expanded += ' ';
        while (expanded.size() % tabStopColumns != 0);
    }
    return expanded;
}

}  // namespace

QString textAsShown(const QString &text)
{
    // Text without tabs comes back untouched, so ordinary messages still wrap.
    if (!text.contains('\t'))
        return text;
    QStringList lines = text.split('\n');
    for (QString &line : lines)
        line = withTabsExpanded(line).replace(' ', unbreakableSpace);
    return lines.join('\n');
}

int showInformation(QWidget *parent, const QString &caption, const QString &text,
                    const QStringList &buttons, int defaultButton)
{
    QMessageBox box(QMessageBox::Information, caption, textAsShown(text), QMessageBox::NoButton, parent);
    box.setTextFormat(Qt::PlainText);
    QList<QPushButton *> added;
    for (const QString &label : buttons)
        added.append(box.addButton(label, QMessageBox::ActionRole));
    // An out-of-range defaultButton sets no default of its own.
    if (defaultButton >= 0 && defaultButton < added.size())
        box.setDefaultButton(added.at(defaultButton));
    box.exec();
    // When the box closes without one of the added buttons (clickedButton gives null), indexOf
    // finds nothing and the result is -1.
    return added.indexOf(static_cast<QPushButton *>(box.clickedButton()));
}
