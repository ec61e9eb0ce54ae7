/*
 * Gives the button pages their shared layout and help tracking. A subclass calls preparePage, adds
 * buttons with addButton and calls startTracking in its constructor, then calls connectHelp once
 * the wizard exists. The page remembers the help id it last announced and emits setHelpTxt only
 * when that id changes. Coming back to the default id also emits mouseOffButtons, which reaches
 * every connected button.
 */
#include "buttonpage.h"

#include "backdrop.h"
#include "varudabutton.h"
#include "varudawizard.h"
#include "winfunctions.h"

ButtonPage::ButtonPage(QWidget *parent, const char *name, HelpTxtID defaultHelp)
    : QWidget(parent), defaultHelp(defaultHelp)
{
    setObjectName(QString::fromLatin1(name));
}

void ButtonPage::preparePage()
{
    hide();
    setFixedSize(610, 420);
    if (sharedBackground)
        setBackgroundPicture(this, *sharedBackground);
    move(0, 0);
}

VarUdaButton *ButtonPage::addButton(const char *name, Page page, HelpTxtID help, const char *caption,
                                    int y)
{
    auto *button = new VarUdaButton(this, name, page, help, caption);
    // Every button is 190 x 30 at x 40; only y differs from one button to the next.
    button->setGeometry(40, y, 190, 30);
    button->init();
    button->show();
    pageButtons.append(button);
    return button;
}

void ButtonPage::startTracking()
{
    setMouseTracking(true);
    // Reset so that updateHelpTxt sees the default id as a change, emits for it and records it as
    // current.
    currentHelp = 0;
    updateHelpTxt(defaultHelp);
}

void ButtonPage::connectHelp(VarudaWizard *wizard)
{
    for (VarUdaButton *button : pageButtons) {
        connect(button, &VarUdaButton::mouseover, this, &ButtonPage::updateHelpTxt);
        connect(this, &ButtonPage::mouseOffButtons, button, &VarUdaButton::mouseoff);
    }
    connect(this, &ButtonPage::setHelpTxt, wizard, &VarudaWizard::setHelpTxt);
}

void ButtonPage::updateHelpTxt(HelpTxtID id)
{
    // Repeated motion over the same button, or over the page, sends nothing; only a change of id
    // emits.
    if (id == currentHelp)
        return;
    emit setHelpTxt(id);
    currentHelp = id;
    if (id == defaultHelp)
        emit mouseOffButtons();
}

void ButtonPage::setBackgrounds()
{
    // Sets the current id without emitting setHelpTxt, so the wizard's help text is left
    // untouched.
    currentHelp = defaultHelp;
    emit mouseOffButtons();
}

// Every motion event that reaches the page itself goes back to the default id; through
// updateHelpTxt this emits, and puts out the buttons' lights, only when the id actually changes.
void ButtonPage::mouseMoveEvent(QMouseEvent *)
{
    updateHelpTxt(defaultHelp);
}
