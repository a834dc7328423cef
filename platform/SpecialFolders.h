#pragma once
// The shell's special folders, mapped onto XDG locations. Each can be moved by
// an environment variable, so tests and demo runs use a temporary home.

#include <QString>

// The shell's folder ids the system asks for.
enum class TSpecialFolder {
    Desktop = 0x0000,       // CSIDL_DESKTOP         TARVISOL_DESKTOP_DIR
    Personal = 0x0005,      // CSIDL_PERSONAL        TARVISOL_DOCUMENTS_DIR
    Fonts = 0x0014,         // CSIDL_FONTS           TARVISOL_FONTS_DIR
    AppData = 0x001A,       // CSIDL_APPDATA         TARVISOL_APPDATA_DIR
    LocalAppData = 0x001C,  // CSIDL_LOCAL_APPDATA   TARVISOL_LOCAL_APPDATA_DIR
    CommonAppData = 0x0023, // CSIDL_COMMON_APPDATA  TARVISOL_COMMON_APPDATA_DIR
    MyPictures = 0x0027,    // CSIDL_MYPICTURES      TARVISOL_PICTURES_DIR
};

// The folder's path without a trailing delimiter; empty when it cannot be found.
QString SpecialFolderPath(TSpecialFolder folder);

// The system's temporary folder with a trailing delimiter (TMPDIR, else /tmp/).
QString SystemTempFolder();
