// The program's entry point: `vrel [FILE|FOLDER]...` opens the designs named on the command
// line; a first argument beginning with "-" keeps the window hidden.

#include "app/AppEvents.h"
#include "app/ScaffoldWindow.h"
#include "base/ProgramIdentity.h"
#include "document/SheetObject.h"
#include "document/VrelSheetObject.h"
#include "editor/ObjectKinds.h"
#include "platform/Application.h"
#include "printing/PaperType.h"

int main(int argc, char* argv[])
{
    Application app(argc, argv);
    SetProgramIdentity();
    RegisterPaperTypeClasses();
    RegisterDrawObjectKinds();
    SheetManager().SetSheetClass<TVrelSheetObject>();

    int result = 0;
    {
        TScaffoldWindow window;
        // The command line is handed to the window, which opens its files from the event loop.
        runGuarded([&] { SendCommandLine(&window, PrepareCommandLine(QCoreApplication::arguments().mid(1)), true); });
        if (window.ShowMainForm)
            window.show();
        result = app.exec();
    }
    ClearProgramIdentity();
    return result;
}
