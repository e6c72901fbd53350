#pragma once
// Keys of the scaffolding window that open the application dialogs until the main window's
// menus do: F12 the version dialog, Ctrl+Shift+B the background dialog on the open design,
// Ctrl+Shift+V a preview of the open design's first card.

class TScaffoldWindow;

void InstallScaffoldDialogKeys(TScaffoldWindow* window);
