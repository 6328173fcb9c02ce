// Element names of the macro editor window's faces: key shortcut, mouse fire button, key fire,
// macro manager, macro selection, and the manager's two insert pages (record and delay).
#pragma once

#include <array>

namespace merovane::skin_names::macro_editor {

// One skin file per face; the lists at the end give each face's names.
inline constexpr char kShortcutFile[] = "skin_shortcut.ini";
inline constexpr char kFireButtonFile[] = "skin_fire_button.ini";
inline constexpr char kFireKeyboardFile[] = "skin_fire_keyboard.ini";
inline constexpr char kMacroManagerFile[] = "skin_macro_manager.ini";
inline constexpr char kSelectMacroFile[] = "skin_select_macro.ini";
inline constexpr char kInsertRecordFile[] = "skin_macro_insert.ini";
inline constexpr char kInsertDelayFile[] = "skin_macro_insert_delay.ini";

// Pictures the numeric edits are drawn on (all four states of the element).
inline constexpr char kRepeatEditPicture[] = "Macro_RepeatEdit.bmp";
// Bitmap file names, not element names.
inline constexpr char kDelayEditPicture[] = "Macro_DelayEdit.bmp";

// Every face.
inline constexpr char kOk[] = "Ok";
// Ok, Cancel and Exit open every list below; Caption Title is in all but the two insert pages.
inline constexpr char kCancel[] = "Cancel";
inline constexpr char kExit[] = "Exit";
inline constexpr char kCaptionTitle[] = "Caption Title";

// Key shortcut.
inline constexpr char kNone[] = "None";
// Modifier choices of the key shortcut face; "Win+" carries its plus sign as written.
inline constexpr char kCtrl[] = "Ctrl";
inline constexpr char kShift[] = "Shift";
inline constexpr char kAlt[] = "Alt";
inline constexpr char kWin[] = "Win+";
inline constexpr char kCaptionSingleKey[] = "Caption Single Key";
inline constexpr char kSingleKey[] = "Single Key";

// Fire editors.
inline constexpr char kButtonCaption[] = "Button Caption";
// Captions, hints and the three inputs of the fire editors, all in kFireAll.
inline constexpr char kSpeedCaption[] = "Speed Caption";
inline constexpr char kTimesCaption[] = "Times Caption";
inline constexpr char kSpeedHintCaption[] = "Speed Hint Caption";
inline constexpr char kTimesHintCaption[] = "Times Hint Caption";
inline constexpr char kBtn[] = "btn";
inline constexpr char kSpeed[] = "speed";
inline constexpr char kTimes[] = "times";

// Macro manager and selection.
inline constexpr char kEditMacroName[] = "Edit_Macro_Name";  // optional: without it the edit lies over the row
// The item height entry is the list's name followed by " ItemHeight".
inline constexpr char kMacroList[] = "BUTTON_List_MacroName";
inline constexpr char kMacroListItemHeight[] = "BUTTON_List_MacroName ItemHeight";
inline constexpr char kEventList[] = "BUTTON_List_key_sequence_ex";
// Column names share the event list's name as prefix.
inline constexpr char kEventListNo[] = "BUTTON_List_key_sequence_ex_No";
inline constexpr char kEventListDevice[] = "BUTTON_List_key_sequence_ex_Device";
inline constexpr char kEventListAction[] = "BUTTON_List_key_sequence_ex_Action";
inline constexpr char kEventListKey[] = "BUTTON_List_key_sequence_ex_Key";
inline constexpr char kNew[] = "BUTTON_New";
inline constexpr char kDelete[] = "BUTTON_Delete";
inline constexpr char kCopy[] = "BUTTON_Copy";
inline constexpr char kExportMacro[] = "BUTTON_ExportMacro";
inline constexpr char kImportMacro[] = "BUTTON_ImportMacro";
// kStartRecord belongs only to the insert record page; kRecordStart and kRecordStop only to the
// manager.
inline constexpr char kStartRecord[] = "BUTTON_Start_Record";
inline constexpr char kRecordStart[] = "BUTTON_Record_Start";
inline constexpr char kRecordStop[] = "BUTTON_Record_Stop";
// The four delay buttons are in both the manager's list and the insert record page's.
inline constexpr char kDelayOnOff[] = "BUTTON_Delay_ON_OFF";
inline constexpr char kDelayOn[] = "BUTTON_Delay_ON";
inline constexpr char kDelayOff[] = "BUTTON_Delay_OFF";
inline constexpr char kDelayOnFixed[] = "BUTTON_Delay_ON_FIXED";
inline constexpr char kRecordAfter[] = "Record After";
inline constexpr char kRecordBefore[] = "Record Before";
inline constexpr char kLoopTimes[] = "BUTTON_LoopTimes";
inline constexpr char kLoopUntilPress[] = "BUTTON_LoopTimes_Until_Press";
inline constexpr char kLoopUntilRelease[] = "BUTTON_LoopTimes_Until_Release";
// The repeat choices appear only on the selection face.
inline constexpr char kRepeatTimes[] = "Repeat Times";
inline constexpr char kRepeatAlways[] = "Repeat Always";
inline constexpr char kRepeatBreak[] = "Repeat Break";
inline constexpr char kMacroSelectManager[] = "Macro_Select";  // the manager's menu of names
inline constexpr char kMacroSelect[] = "Macro Select";         // the selection face's menu of names
// Item editing buttons of the manager's event list.
inline constexpr char kInsertDelay[] = "Insert_Delay";
inline constexpr char kItemDelete[] = "Macro_Item_Delete";
inline constexpr char kItemDeleteAll[] = "Macro_Item_Delete_All";
inline constexpr char kItemInsert[] = "Macro_Item_Insert";
inline constexpr char kItemUp[] = "Macro_Item_Up";
inline constexpr char kItemDown[] = "Macro_Item_Down";
// kEditTimes is shared by manager and selection; kEditFixedDelay by the manager and both insert
// pages.
inline constexpr char kEditTimes[] = "Edit_Times";
inline constexpr char kEditFixedDelay[] = "Edit_Fixed_Delay";
// kCaptionMacroSelect is used by manager and selection; the delay captions by the manager and the
// delay page.
inline constexpr char kCaptionMacroSelect[] = "Caption Macro Select";
inline constexpr char kCaptionMacroName[] = "Caption Macro Name";
inline constexpr char kCaptionInsertOption[] = "Caption Insert Option";
inline constexpr char kCaptionDelayTime[] = "Caption Delay Time";
inline constexpr char kCaptionEditDelay[] = "Caption Edit Delay";
inline constexpr char kCaptionRecordMode[] = "Caption Record Mode";
inline constexpr char kCaptionMacroData[] = "Caption Macro Data";
inline constexpr char kCaptionRepeatTimes[] = "Caption Repeat Times";
inline constexpr char kCaptionRepeatAlways[] = "Caption Repeat Always";
inline constexpr char kCaptionRepeatBreak[] = "Caption Repeat Break";
// Mode selector on both insert pages.
inline constexpr char kInsertModeSelect[] = "Insert Mode Select";
// Where the manager's insert pages are laid over the playback options.
inline constexpr char kInsertPagePos[] = "Insert Page Pos";

// Eleven names of the key shortcut face.
inline constexpr std::array kShortcutAll{kOk,   kCancel, kExit, kCaptionTitle,      kNone,     kCtrl,
                                         kShift, kAlt,   kWin,  kCaptionSingleKey, kSingleKey};
// Twelve names of both fire faces.
inline constexpr std::array kFireAll{kOk,           kCancel,       kExit,          kCaptionTitle,
                                     kButtonCaption, kSpeedCaption, kTimesCaption, kSpeedHintCaption,
                                     kTimesHintCaption, kBtn,       kSpeed,        kTimes};
// Forty-four names; kEditMacroName is not among them.
inline constexpr std::array kMacroManagerAll{
    kOk, kCancel, kExit, kCaptionTitle, kMacroList, kMacroListItemHeight, kEventList, kEventListNo,
    kEventListDevice, kEventListAction, kEventListKey, kNew, kDelete, kCopy, kExportMacro, kImportMacro,
    kRecordStart, kRecordStop, kDelayOnOff, kDelayOn, kDelayOff, kDelayOnFixed, kRecordAfter, kRecordBefore,
    kLoopTimes, kLoopUntilPress, kLoopUntilRelease, kMacroSelectManager, kInsertDelay, kItemDelete,
    kItemDeleteAll, kItemInsert, kItemUp, kItemDown, kEditTimes, kEditFixedDelay, kCaptionMacroSelect,
    kCaptionMacroName, kCaptionInsertOption, kCaptionDelayTime, kCaptionEditDelay, kCaptionRecordMode,
    kCaptionMacroData, kInsertPagePos};
// Thirteen names of the selection face.
inline constexpr std::array kSelectMacroAll{kOk,           kCancel,      kExit,         kCaptionTitle,
                                            kMacroSelect,  kRepeatTimes, kRepeatAlways, kRepeatBreak,
                                            kEditTimes,    kCaptionMacroSelect, kCaptionRepeatTimes,
                                            kCaptionRepeatAlways, kCaptionRepeatBreak};
// Eleven names of the insert record page.
inline constexpr std::array kInsertRecordAll{kOk,           kCancel,      kExit,     kInsertModeSelect,
                                             kStartRecord,  kDelayOnOff,  kDelayOn,  kDelayOff,
                                             kDelayOnFixed, kEditFixedDelay, kCaptionInsertOption};
// Eight names of the insert delay page.
inline constexpr std::array kInsertDelayAll{kOk,          kCancel,           kExit,            kInsertModeSelect,
                                            kEditFixedDelay, kCaptionInsertOption, kCaptionDelayTime,
                                            kCaptionEditDelay};

}  // namespace merovane::skin_names::macro_editor
