// The help panel's texts, kept exactly as they are shown (spacing included).
#include "helptexts.h"

#include <map>

namespace {

// Returned for any id missing from the table below, which holds 1 to 14 and 16 to 24; 0, 15 and
// anything above 24 all get this text rather than a null pointer.
const char *const invalidText = "INVALID????";

// A function-local static is built on the first call and shared afterwards. The language runs its
// initialisation exactly once, even when several first calls race, and it does not depend on the
// order in which other files' statics are constructed.
const std::map<HelpTxtID, const char *> &texts()
{
    // Keys are the help ids the pages pass. The home page uses 1 as its default and 2, 4, 5 or 6,
    // and 8 for its buttons. The floppy page uses 10 with 11 to 14, the partitioning page 16 with
    // 17 and 18, and the install page 19 with 20 to 23. Values point at string literals, so every
    // pointer handed out stays valid for the whole run. Text 24 matches the exit page's goodbye
    // label word for word.
    static const std::map<HelpTxtID, const char *> table = {
        {1, "Welcome to Orvenix Deskara 2.4.\n\nDeskara combines the power of Linux, and the ease of the K Desktop Environment to provide a stable desktop which allows you to accomplish more within your network environment.\nThe options on the left will help you prepare your computer to install Deskara on your computer.\n\nFor more help, just move your mouse over each option."},
        {2, "Click here to create installation diskettes if your computer will not boot from it's CD-ROM."},
        {3, "Click here to start your installation.  This will use the loadlin program to directly go into the installation without rebooting.  This will only work under Windows 95/98."},
        {4, "We've provided an update script that will update an existing Orvenix 2.2 or 2.3 system to this Deskara 2.4 release.\nYou will need root access in order to perform the update."},
        {5, "Click here to install the Commercial Products included with the retail version of Deskara."},
        {6, "To install other packages on your system, click here to open the directory on the CD that contains the Orvenix RPMS.\nTo install any of them, simply click on the package's icon. You will be prompted for the root password. Once kpackage appears, you can simply click 'Install' to install the package."},
        {7, "Click here to install PartitionMagic and BootMagic. These utilities will allow you to easily and safely prepare your computer for installing Orvenix."},
        {8, "Click Here to view our special promotions with Deskara. You can also find out what else is happening at Velkor Systems."},
        {9, "Click here to exit."},
        {10, "If your computer will not boot from the CD-ROM, you will need to use floppies to install. You will need both the Installation Disk and the Modules Disk to install.  Simply click on the button of the disk you want to create.\n\nThere are batch files in <cdrom>:rivudiva\\batch\\\nthat can be run from a dos prompt to create them as well"},
        {11, "The Zerith Modules disk provides extra data to help detect your computer's hardware. This is not necessary, but will allow the Zerith to detect a broader range of hardware. These modules are built for the 2.2.14 kernel that the install disk uses. Do not use this disk with the TAMO Install disk."},
        {12, "The Zerith Installation Disk will allow you to begin your installation. Simply reboot with this disk inserted and the Installation CD in your CD-ROM drive. The Zerith will detect your hardware and then automatically begin."},
        {13, "These modules are for use with the TAMO installation. They are built with the 2.0.36 kernel. Some newer hardware will not be autodetected, but you can set it up following installation with KORP."},
        {14, "If Zerith fails on your hardware, you can use the TAMO installer which is text-based. It uses the older 2.0.36 Linux kernel."},
        {16, "These utilities from PowerQuest simplify the installation of Linux.  PartitionMagic will allow you to easily partition your hard drive, while BootMagic will allow you to choose which operating system you want to use each time you boot your computer."},
        {17, "Click here to install the Velkor Version of PartitionMagic. It will allow you to effortlessly prepare a partition to install Orvenix to, without destroying any data."},
        {18, "Click here to install BootMagic, which will allow you to dual boot with your Orvenix Installation."},
        {19, "If you are currently running Windows 95 or 98, you can begin the installation without rebooting. For more information on each installation method, move your mouse over the option.\n\n**PLEASE NOTE** \nThis method of starting the installation may cause some odd behavior, especially if you have sound cards, etc. which are initialized by Windows. If you experience strange behavior and/or sounds, please try installing by booting your machine from the CD or boot diskette."},
        {20, "The Standard Installation will probe all possible hardware. Zerith will autodetect your video card and  will use an appropriate X-Server for your video card.\n\nIf Zerith will not start on your machine, please try the FrameBuffer(VESA) Installation."},
        {21, "The Cautious Install will avoid detecting hardware whose drivers are known to have problems in certain configurations.  Also, your mouse will not be autodetected- you will need to manually configure it in Zerith.\n\nIf your installation freezes during autoprobing, please try this method.\nYou can also do a cautious install from a boot diskette by typing 'install er=cautious' at the prompt."},
        {22, "The FrameBuffer installation will use the Linux FrameBuffer as the display driver.  This option is an alternative if your video card is not supported by the Zerith.\n\nOn the CD menu, this option is called the VESA Install."},
        {23, "This option will install using FrameBuffer Mode with cautious autoprobing."},
        {24, "Thank You for trying\nOrvenix Deskara 2.4."},
    };
    // Returned by reference, so callers never copy the map and always see the one static instance.
    return table;
}

}  // namespace

// There is no range check on id; the lookup alone decides between a stored text and invalidText.
const char *helpText(HelpTxtID id)
{
    // Both calls to texts() return the same static map, so found and end() belong to one
    // container. For example, helpText(15) finds nothing and yields invalidText, while
    // helpText(24) yields the goodbye text.
    const auto found = texts().find(id);
    return found == texts().end() ? invalidText : found->second;
}
