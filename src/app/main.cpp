// The program's entry point: `vrel [FILE]` opens the design named on the command line.

#include "app/ScaffoldWindow.h"
#include "base/ProgramIdentity.h"
#include "document/SheetObject.h"
#include "document/VrelSheetObject.h"
#include "platform/Application.h"
#include "printing/PaperType.h"

int main(int argc, char* argv[])
{
    Application app(argc, argv);
    SetProgramIdentity();
    RegisterPaperTypeClasses();
    SheetManager().SetSheetClass<TVrelSheetObject>();

    int result = 0;
    {
        TScaffoldWindow window;
        window.show();
        const QStringList args = QCoreApplication::arguments();
        if (args.size() > 1)
            runGuarded([&] { window.OpenDesign(args.at(1)); });
        result = app.exec();
    }
    ClearProgramIdentity();
    return result;
}
