// The launcher under test: a fixture CD, recording stand-in programs, the
// WinFunctions object and the wizard window, made in that order, centred on
// the real (Xvfb) screen.
#pragma once

#include "fixturecd.h"
#include "varudawizard.h"
#include "winfunctions.h"

#include <QPoint>
#include <QString>

#include <memory>

class ButtonPage;
class VarUdaButton;
class WButton;

// The object name the wizard gives the widget of each page.
const char *pageName(Page page);

class Launcher {
public:
    explicit Launcher(bool commercial = false);
    ~Launcher();

    VarudaWizard *wizard() const { return window.get(); }
    ButtonPage *page(const char *name) const;
    QWidget *exitPage() const;
    VarUdaButton *button(const char *page, const char *name) const;
    WButton *cornerButton(const char *name) const;
    QString helpText() const;

    // Moves the real pointer onto widget (its centre unless at is given).
    static void hover(QWidget *widget, QPoint at = QPoint());
    // Moves the pointer over the page background, clear of buttons and help text.
    void hoverBackground(QWidget *page);

    FixtureCd cd;
    FakePrograms programs;

private:
    WinFunctions functions;
    std::unique_ptr<VarudaWizard> window;
};
