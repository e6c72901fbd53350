#pragma once
// The object property dialog of the scaffolding window: a double click on an object (or the
// pop-up menu's edit item) opens it, until the main window takes it over.

class TScaffoldWindow;

void InstallScaffoldPropertyDialog(TScaffoldWindow* window);
