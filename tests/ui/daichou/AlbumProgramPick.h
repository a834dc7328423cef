#pragma once
// What the user does in the album program's kouji list when the ledger asks
// for a bookshelf: picks it, and the list closes.

#include "album/UnitOstrabelControl.h"
#include "standins/OstrabelAppStandin.h"

#include "TestSupport.h"

#include <QString>

// The album program stand-in of ADataFolder's install picks ABookShelf in a
// kouji list opened anew; false when it did not.
inline bool PickBookShelfInAlbumProgram(standins::TOstrabelAppProgram& AProgram, const QString& ADataFolder,
                                        const QString& ABookShelf) {
    standins::TOstrabelAppScript script;
    script.DataFolder = ADataFolder;
    script.PickOnSelect = ABookShelf;
    AProgram.WriteScript(script);
    CloseOstrabelKoujiList();
    const bool closed = testsupport::ProcessEventsUntil([] {
        TOstrabelWindowRec rec;
        FindOstrabelKoujiListWindow(rec);
        return !rec.FExist;
    });
    if (!closed)
        return false;
    PostOstrabelKoujiSelect();
    return testsupport::ProcessEventsUntil([&] { return !AProgram.JournalOf("picked").isEmpty(); });
}
