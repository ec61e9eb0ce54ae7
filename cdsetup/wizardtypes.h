// Page and help-text numbers shared by the wizard window and its pages.
//
// A Page names what the wizard shows; a HelpTxtID picks one of the texts the
// help panel can show (see helptexts.h). Both travel through the signals
// changePage(Page) and setHelpTxt(HelpTxtID).
#pragma once

enum Page {
    NoPage = 0,
    HomePage = 2,
    FloppyPage = 3,
    PromoPage = 4,       // carried by the promotions button, which runs an action
    InstallPage = 5,
    RpmPage = 6,         // carried by the additional-packages button
    CommercialPage = 7,  // carried by the commercial-packages button
    PQPage = 8,
    ExitPage = 9,
};

// 1 to 24 select a help text; any other number selects "INVALID????".
using HelpTxtID = int;
