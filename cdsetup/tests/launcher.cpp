/*
 * Builds the launcher under test and finds its widgets by object name. Pages are looked for only
 * among the window's direct children, and buttons anywhere inside their page. The hover helpers
 * move the real pointer with QTest, so hover effects fire as they would for a user.
 */
#include "launcher.h"

#include "buttonpage.h"
#include "varudabutton.h"
#include "varudalabel.h"
#include "wbutton.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

namespace {
QRect screenArea()
{
    return QGuiApplication::primaryScreen()->geometry();
}
}  // namespace

const char *pageName(Page page)
{
    // Any page without a case, such as NoPage or PromoPage, falls through to the default branch
    // and is named Exit.
    switch (page) {
    case HomePage: return "Home";
    case FloppyPage: return "Floppies";
    case InstallPage: return "Install";
    case PQPage: return "PowerQuest";
    default: return "Exit";
    }
}

Launcher::Launcher(bool commercial)
    : cd(commercial),
      window(std::make_unique<VarudaWizard>(nullptr, "chief", screenArea().width(), screenArea().height()))
{
}

Launcher::~Launcher() = default;

ButtonPage *Launcher::page(const char *name) const
{
    return window->findChild<ButtonPage *>(name, Qt::FindDirectChildrenOnly);
}

QWidget *Launcher::exitPage() const
{
    return window->findChild<QWidget *>("Exit", Qt::FindDirectChildrenOnly);
}

VarUdaButton *Launcher::button(const char *pageName, const char *name) const
{
    QWidget *owner = window->findChild<QWidget *>(pageName, Qt::FindDirectChildrenOnly);
    return owner ? owner->findChild<VarUdaButton *>(name) : nullptr;
}

WButton *Launcher::cornerButton(const char *name) const
{
    return window->findChild<WButton *>(name);
}

QString Launcher::helpText() const
{
    return window->helpPanel()->text();
}

void Launcher::hover(QWidget *widget, QPoint at)
{
    // A null point, including a QPoint(0, 0) passed on purpose, means the widget's centre.
    QTest::mouseMove(widget, at.isNull() ? widget->rect().center() : at);
}

void Launcher::hoverBackground(QWidget *page)
{
    static int nudge = 0;
    // nudge runs 1 to 7 and then 0, so x goes 310, 320 … 370, then 300, and the cycle repeats.
    nudge = (nudge + 1) % 8;  // a fresh spot each time, so the pointer really moves
    hover(page, QPoint(300 + 10 * nudge, 165));
}
