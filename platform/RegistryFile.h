#pragma once
// The file of one registry hive, shared by threads and processes. Readers take
// a shared lock and read the current file. A change takes the exclusive lock,
// reads the file again, applies itself, writes a temporary file beside the
// hive, syncs it and renames it over the hive; a writer that dies half-way
// leaves the old hive as it was. The lock lives on a separate file
// ("<hive>.lock") that is never replaced, so renaming never breaks it.

#include "platform/RegistryHive.h"

#include <QString>
#include <functional>

namespace reghive {

// The folder that holds the hive files: TARVISOL_REGISTRY_DIR, else a folder
// in the user's config folder.
QString RegistryFolder();

class THiveFile {
public:
    THiveFile(const QString& folder, TRootKey root);

    const QString& Path() const { return FPath; }

    // The hive as the file holds it now; empty when there is no file yet.
    // ERegistryException when the file cannot be read or is damaged.
    TRegKey Load() const;

    // Runs change on the current hive and saves the result when change returns
    // true. A damaged hive raises before change runs and stays untouched.
    void Change(const std::function<bool(TRegKey&)>& change) const;

private:
    TRegKey LoadUnlocked() const;
    void Save(const TRegKey& hive) const;

    QString FFolder;
    QString FPath;
    QString FLockPath;
    QString FTempPath;
};

} // namespace reghive
