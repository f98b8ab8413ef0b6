// tav-localize-tables.cpp: the compiled-in English texts (see the header),
// one pair of id name and text per line.
#include "portable/streams/tav-localize-tables.h"

// clang-format off
const char* const g_FSGUI_IDs_Strings[] = {
    "",                           "8300",
    "GFS_LANGUAGE_ENGLISH",       "",
    "GFS_LANGUAGE",               "",
    "Cmd_Cut",                    "Cut",
    "Cmd_Copy",                   "Copy",
    "",                           "8798",
    "QzConnSetup_ElevationTitle", "Quorvane will apply server settings",
    nullptr,
};

// Ids follow from position: "Str_Yes" is 2 and "Str_No" 3, then the service entry "6" makes
// "Str_TitleError" 6, leaving 4 and 5 without entries. An entry put in between two others shifts
// the ids after it up to the next service entry. Adjacent literals without a comma form one text
// and one pointer; a comma lost between a name and its text would put every later pair out of
// step.
const char* const g_Zemo_IDs_Strings[] = {
    "",                               "0",
    "GFS_LANGUAGE_ENGLISH",           "",
    "GFS_LANGUAGE",                   "English",
    "Str_Yes",                        "Yes",
    "Str_No",                         "No",
    "",                               "6",
    "Str_TitleError",                 "ZEMO Error",
    "",                               "8",
    "Msg_ConfirmSignOut",             "If you sign out, all sharing from this computer and to "
                                      "this computer will be turned off.\r\nAre you sure, you "
                                      "want to sign out?",
    "",                               "25",
    "Mounted_Quit_Question",          "You have mounted servers. Close anyway?",
    "",                               "263",
    "QuitForRestart_Title",           "Application restart required",
    "QuitForRestart_Ask",             "Some options require an app restart to take effect. "
                                      "Exit ZEMO now?",
    "",                               "281",
    "Str_ConfirmUnmountAll",          "You have mounted drives for some devices. This operation "
                                      "requires them to be unmounted. Are you sure you want to "
                                      "unmount them all?",
    "",                               "360",
    "Install_Zemo_ApplicationFolder", "ZEMO will be installed to the Application folder",
    nullptr,
};
// clang-format on

const int g_FSGUI_IDs_count = sizeof g_FSGUI_IDs_Strings / sizeof g_FSGUI_IDs_Strings[0];
// Must stand in this source, where the array's size is known; the header declares it without one.
// Here 18 pairs and the null give 37, so a walk by pairs ends before index 36.
const int g_Zemo_IDs_count = sizeof g_Zemo_IDs_Strings / sizeof g_Zemo_IDs_Strings[0];
