// The program's entry point: `vrel [FILE|FOLDER]...` opens the designs named on the command
// line, one after the other; without any the start dialog asks what to do. A first argument
// beginning with "-" keeps the window hidden.
//
// Start-up: the splash window slides in, the user's data is set up on the first start, the
// main window is built, the splash goes, and the command line is handed to the main window,
// which opens its files (or runs the start dialog) from the event loop. The slide-in runs on a
// timer and leaves the program idle between its steps: when no setup is due, the main window is
// built (hidden) while the splash waits for its first step, so that it is ready once the strips
// are in place, and the printers are asked for on a thread of their own. The setup of a first
// start shows its own window, so it and the main window come after the slide-in as before.
// Shutdown: the main window's close query saves designs and settings; the window and
// everything else holding Qt objects go before the application object.

#include "app/AppEvents.h"
#include "app/FirstRun.h"
#include "app/SplashForm.h"
#include "app/VTMainForm.h"
#include "base/Helpers.h"
#include "base/ProgramIdentity.h"
#include "platform/Application.h"
#include "platform/PaintProbe.h"
#include "platform/PrintSystem.h"
#include "platform/UserPrompts.h"

#include <memory>

int main(int argc, char* argv[])
{
    Application app(argc, argv);
    SetProgramIdentity();

    int result = 0;
    {
        if (IsDeveloperMode())
            UserPrompts::instance().messageBox(QStringLiteral("開発者モードで起動します"), UserPrompts::caption(),
                                               UserPrompts::Ok, UserPrompts::NoIcon);
        auto splash = std::make_unique<TSplashForm>();
        bool setUpDue = true;
        runGuarded([&] { setUpDue = FirstProcDue(); });
        std::unique_ptr<TVTMainForm> window;
        const auto buildWindow = [&] {
            UserPrompts::setCaption(QStringLiteral("VistrelⅡ"));
            window = std::make_unique<TVTMainForm>();
        };
        runGuarded([&] { splash->StartAnimation(); });
        // Opening a design, and a new one's paper, ask for the printers: the question goes to
        // the print server meanwhile.
        runGuarded([] { PrintSystem::instance().prefetchPrinters(); });
        if (!setUpDue)
            buildWindow();
        runGuarded([&] { splash->WaitForAnimation(); });
        if (setUpDue) {
            RunFirstProc();
            buildWindow();
        }
        InstallPaintProbe(window.get());
        splash.reset();
        runGuarded([&] {
            SendCommandLine(window.get(), PrepareCommandLine(QCoreApplication::arguments().mid(1)), true);
        });
        if (window->ShowMainForm)
            window->show();
        result = app.exec();
        window.reset();
    }
    ClearProgramIdentity();
    return result;
}
