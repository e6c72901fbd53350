#pragma once
// The settings dialog on the scaffolding window's file menu, until the main window's menus take
// it over.

class TScaffoldWindow;

void InstallScaffoldSettingsMenu(TScaffoldWindow* window);
