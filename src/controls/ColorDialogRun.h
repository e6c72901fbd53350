#pragma once
// Runs the colour dialog for the colour controls with the custom colours of "_CUSTUM.COL".

#include <QString>
#include <QtGlobal>

#include <functional>

// The folder of "_CUSTUM.COL"; the main window sets it at start-up.
void SetCustomColorFolder(const QString& folder);
QString CustomColorFolder();
QString CustomColorFilePath();

// Loads the custom colours (none when there is no file), runs the dialog on initial, hands an
// OK colour to apply, then writes the custom colours back, also after a cancel. Answers whether
// the user pressed OK. The colour is applied before the file is written, so a failed save
// (raised as EFCreateError) does not lose the pick.
bool RunCustomColorDialog(quint32 initial, const std::function<void(quint32)>& apply);
