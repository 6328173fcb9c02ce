// Connects the editor window to the main window's seams: the profile manager of "Profile
// Management", the text dialog of the function menu, the program file dialog, the import and
// export of a profile from inside the profile manager, and the Light Sync dialog.
#pragma once

namespace merovane {

class MainWindow;
class Program;
class TFormEdit;

// Creates the editor window as a child of the main window (it lives as long as the window) and
// connects it. The window object is reused by every dialog; each dialog builds its skin anew.
TFormEdit* CreateEditWindow(MainWindow& window, Program& program);

}  // namespace merovane
