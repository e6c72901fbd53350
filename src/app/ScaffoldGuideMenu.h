#pragma once
// Menu items of the scaffolding window for the grid and guide dialogs of the open design,
// until the main window's menus take them over.

class TScaffoldWindow;

void InstallScaffoldGuideMenu(TScaffoldWindow* window);
