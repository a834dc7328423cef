#pragma once
// The desktop's default application for a kind of file, as the shell's file
// association answers it: the program that opens files of an extension. On
// this platform that is the XDG default application of the extension's MIME
// type (mimeapps.list), its desktop entry and the program its Exec line runs.
// Code above asks FileAssociations(); tests put in their own answer for a
// scope with TScopedFileAssociations.

#include <QString>
#include <QStringList>

class TFileAssociations {
public:
    virtual ~TFileAssociations() = default;
    // The full path of the program that opens files with AExtension (".pdf");
    // empty when none is registered or its program cannot be named.
    virtual QString AssociatedExecutable(const QString& AExtension) = 0;
};

// The XDG answer. The lists are read from XDG_CONFIG_HOME, XDG_CONFIG_DIRS,
// XDG_DATA_HOME and XDG_DATA_DIRS (with their standard defaults), the desktop
// entries from the applications folders of the data folders, a program named
// without a path is looked up on PATH.
class TXdgFileAssociations final : public TFileAssociations {
public:
    QString AssociatedExecutable(const QString& AExtension) override;

    // The desktop entry ids for AMimeType in the order the XDG lookup tries
    // them: the defaults of every mimeapps.list, then the added associations
    // and the desktop database's caches.
    static QStringList DesktopIdsFor(const QString& AMimeType);
    // The file of a desktop entry id ("org.example.Viewer.desktop"), or empty.
    static QString DesktopEntryFile(const QString& ADesktopId);
    // The program of a desktop entry's Exec line (its first word, quotes
    // removed), a full path when it is found; empty when the entry is hidden
    // or has no Exec line.
    static QString DesktopEntryProgram(const QString& ADesktopFile);
};

// The current answer: the XDG one unless a test put in its own. Replaced
// only while no other thread asks.
TFileAssociations& FileAssociations();

class TScopedFileAssociations {
public:
    explicit TScopedFileAssociations(TFileAssociations& AAssociations);
    ~TScopedFileAssociations();
    TScopedFileAssociations(const TScopedFileAssociations&) = delete;
    TScopedFileAssociations& operator=(const TScopedFileAssociations&) = delete;

private:
    TFileAssociations* FPrevious;
};
