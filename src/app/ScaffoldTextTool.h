#pragma once
// In-place text editing in the scaffolding window: the window stands in for the application
// controller that the pop-up text editor hooks while it is open.

class TScaffoldWindow;

void InstallScaffoldTextTool(TScaffoldWindow* window);
